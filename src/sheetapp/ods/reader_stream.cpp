// A table of content.xml read as its sheet's rows are asked for: the part
// is inflated again and the bytes before the table passed over, so each
// sheet costs one parse of its own table, not of the tables before it.
#include <algorithm>
#include <exception>
#include <optional>

#include "io/file_error.h"
#include "ods/reader_parts.h"
#include "ods/reader_table.h"
#include "ole/automation_error.h"

namespace sheetapp::ods {

namespace {

using io::ZipArchive;

constexpr std::string_view kPart = "content.xml";

// The parse of the part's root start tag and then of one table: the root
// is only passed over, and the table's end ends it.
class TableHandler : public XmlHandler {
 public:
  TableHandler(const TableContext& ctx, uint64_t table_line)
      : table_(ctx), table_line_(table_line) {}

  TableReader& table() { return table_; }

  void Bind(SheetData& sheet, Book& book, io::PausableXmlParser& parser,
            const ReadGoal& goal) {
    parser_ = &parser;
    table_.Bind(sheet, book, &parser, goal);
  }

  void StartElement(std::string_view name, const char** attrs) override {
    if (!in_root_) {
      in_root_ = true;
      return;
    }
    if (!in_table_) {
      // The lines left out with the bytes passed over still count in
      // what the messages say.
      in_table_ = true;
      parser_->ShiftLines(static_cast<int64_t>(table_line_) -
                          static_cast<int64_t>(parser_->EventLine()));
    }
    table_.Start(name, attrs);
  }
  void EndElement(std::string_view) override {
    if (table_.End()) parser_->Pause();
  }
  void Characters(const char* text, size_t length) override {
    if (in_table_) table_.Characters(text, length);
  }

 private:
  TableReader table_;
  uint64_t table_line_;
  io::PausableXmlParser* parser_ = nullptr;
  bool in_root_ = false;
  bool in_table_ = false;
};

class TableSource : public RowSource {
 public:
  TableSource(std::shared_ptr<OpenPackage> package, const TablePlace& place)
      : package_(std::move(package)), place_(place) {}

  void ReadOn(SheetData& sheet, Book& book, const ReadGoal& goal) override {
    if (ended_ && !failure_) return;
    ReadKeepingFailure(
        failure_,
        [&] {
          try {
            if (!parser_) Start();
            handler_->Bind(sheet, book, *parser_, goal);
            TableReader& table = handler_->table();
            if (table.StoreWaitingRepeats()) parser_->Resume();
            if (table.ended()) {
              Finish(sheet);
            } else {
              table.ApplyColumns();
            }
          } catch (const io::FileError& e) {
            throw ole::AutomationError(e.what());
          }
        },
        [this] { Drop(); });
  }

  void Restart() override {
    const uint64_t counted =
        handler_ ? handler_->table().cells_counted() : 0;
    const uint64_t columns = handler_ ? handler_->table().column_bytes() : 0;
    package_->budget.ForgetSheet(counted, finished_bytes_ + columns);
    finished_bytes_ = 0;
    Drop();
    handler_.reset();
    ended_ = false;
  }

  int complete_through() const override {
    if (ended_) return kMaxRows;
    return handler_ ? handler_->table().complete_through() : 0;
  }
  bool ended() const override { return ended_; }
  bool in_order() const override {
    return !handler_ || handler_->table().in_order();
  }

 private:
  void Start() {
    const TableContext ctx{package_->styles, package_->budget,
                           package_->zip.path(), place_.null_date};
    handler_ = std::make_unique<TableHandler>(ctx, place_.line);
    TakeInflater();
    fed_ = 0;
    parser_ = std::make_unique<io::PausableXmlParser>(
        [this](char* buffer, size_t capacity) {
          return ReadPart(buffer, capacity);
        },
        *handler_, package_->budget.elements(), package_->zip.path(),
        "часть " + std::string(kPart));
  }

  // The inflater a sheet before left short of this table, else a new one.
  void TakeInflater() {
    std::optional<OpenPackage::Spare>& spare = package_->spare;
    if (spare && package_->root.size() == package_->root_end &&
        spare->at - spare->last.size() <= place_.offset) {
      member_.emplace(std::move(spare->member));
      at_ = spare->at;
      last_ = std::move(spare->last);
      spare.reset();
      return;
    }
    member_.emplace(package_->zip.Open(kPart));
    at_ = 0;
    last_.clear();
  }

  // The part's bytes as the parser is to see them: the root's start tag
  // with all before it (the declaration says the encoding), then the
  // table on; the bytes between are inflated and dropped.
  size_t ReadPart(char* buffer, size_t capacity) {
    const uint64_t root_end = package_->root_end;
    size_t got = 0;
    if (fed_ < root_end) {
      got = RootBytes(buffer, static_cast<size_t>(std::min<uint64_t>(
                                  capacity, root_end - fed_)));
    } else {
      fed_ = std::max(fed_, place_.offset);
      got = PartBytes(buffer, capacity);
    }
    fed_ += got;
    return got;
  }

  size_t RootBytes(char* buffer, size_t capacity) {
    std::string& root = package_->root;
    if (root.size() == package_->root_end) {
      root.copy(buffer, capacity, static_cast<size_t>(fed_));
      return capacity;
    }
    // A new inflater, at the part's start: the first sheet keeps the root
    // for the others.
    const size_t got = member_->Read(buffer, capacity);
    at_ += got;
    if (root.size() == fed_) root.append(buffer, got);
    return got;
  }

  // The part's bytes from fed_ on, fed_ being at or past where the
  // inflater last gave bytes from.
  size_t PartBytes(char* buffer, size_t capacity) {
    const uint64_t last_at = at_ - last_.size();
    if (fed_ < at_) {
      const size_t n = static_cast<size_t>(
          std::min<uint64_t>(capacity, at_ - fed_));
      last_.copy(buffer, n, static_cast<size_t>(fed_ - last_at));
      return n;
    }
    while (at_ < fed_) {
      const size_t got = member_->Read(
          buffer,
          static_cast<size_t>(std::min<uint64_t>(capacity, fed_ - at_)));
      if (got == 0) return 0;
      at_ += got;
    }
    const size_t got = member_->Read(buffer, capacity);
    Keep(buffer, got);
    at_ += got;
    return got;
  }

  // The bytes last inflated, at least as many as the parser reads at once:
  // the table's end is among them, and where a table after it begins.
  void Keep(const char* bytes, size_t n) {
    constexpr size_t kKeep = io::PausableXmlParser::kChunkBytes;
    last_.append(bytes, n);
    if (last_.size() > 2 * kKeep) last_.erase(0, last_.size() - kKeep);
  }

  void Finish(const SheetData& sheet) {
    ended_ = true;
    finished_bytes_ = sheet.ApproxBytes();
    parser_.reset();
    package_->spare.emplace(
        OpenPackage::Spare{std::move(*member_), at_, std::move(last_)});
    Drop();
  }

  // The parser and the inflater go as soon as they are done with.
  void Drop() {
    parser_.reset();
    member_.reset();
  }

  std::shared_ptr<OpenPackage> package_;
  TablePlace place_;
  std::optional<ZipArchive::Member> member_;  // outlives parser_
  uint64_t at_ = 0;     // bytes of the part inflated
  std::string last_;    // the bytes inflated last (Keep), ending at at_
  uint64_t fed_ = 0;    // bytes of the part the parser has had
  std::unique_ptr<TableHandler> handler_;
  std::unique_ptr<io::PausableXmlParser> parser_;
  bool ended_ = false;
  std::exception_ptr failure_;  // raised again by every later call
  uint64_t finished_bytes_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> StreamTable(std::shared_ptr<OpenPackage> package,
                                       const TablePlace& place) {
  return std::make_unique<TableSource>(std::move(package), place);
}

}  // namespace sheetapp::ods
