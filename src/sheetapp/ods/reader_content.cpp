// content.xml in one pass: the automatic styles, the null date, and each
// table either read into its sheet (ods/reader_table.h) or only named and
// placed, for its sheet to be read as its rows are asked for.
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "formats/iso_dates.h"
#include "ods/reader_parts.h"
#include "ods/reader_table.h"

namespace sheetapp::ods {

namespace {

class ContentHandler : public XmlHandler {
 public:
  // Without `index` the tables are read into their sheets; with it each
  // only gets its sheet, and its place in the part goes to `index`.
  ContentHandler(ContentContext& ctx, ContentIndex* index, std::string place)
      : ctx_(ctx), containers_(ctx.styles), index_(index),
        place_(std::move(place)) {}

  void StartElement(std::string_view name, const char** attrs) override {
    if (table_) return table_->Start(name, attrs);
    depth_.Enter();
    const int d = depth_.depth();
    if (skip_depth_ != 0) {
      // A table passed over is read when its rows are asked for, and its
      // cells counted then: those with a value grant their markup now.
      if (name == "table-cell" && XmlAttr(attrs, "value-type") != nullptr) {
        ctx_.budget.PassCells(1);
      }
      return;
    }
    if (d == 1 && index_ != nullptr) {
      index_->root_end =
          index_->parser->EventOffset() + index_->parser->EventBytes();
    }
    if (containers_.Start(name, attrs, d)) return;
    if (name == "spreadsheet") {
      spreadsheet_depth_ = d;
    } else if (name == "table" && spreadsheet_depth_ != 0 &&
               d == spreadsheet_depth_ + 1) {
      BeginTable(name, attrs);
    } else if (name == "null-date" && spreadsheet_depth_ != 0) {
      NullDate(attrs);
    }
  }

  void EndElement(std::string_view name) override {
    if (table_) {
      if (!table_->End()) return;
      table_.reset();
      depth_.Leave();
      return;
    }
    const int d = depth_.depth();
    depth_.Leave();
    if (skip_depth_ != 0) {
      if (d == skip_depth_) skip_depth_ = 0;
      return;
    }
    containers_.End(name, d);
  }

  void Characters(const char* text, size_t length) override {
    if (table_) return table_->Characters(text, length);
    if (skip_depth_ == 0) containers_.Characters(text, length);
  }

 private:
  void NullDate(const char** attrs) {
    const char* date = XmlAttr(attrs, "date-value");
    if (date == nullptr) return;
    const std::optional<double> serial = IsoDateSerial(date);
    if (!serial) {
      throw XmlContentError(std::string("неверная нулевая дата \"") + date +
                            "\"");
    }
    null_date_ = std::floor(*serial);
  }

  void BeginTable(std::string_view name, const char** attrs) {
    Book& book = ctx_.book;
    if (book.sheets().size() >= kMaxBookSheets) {
      throw XmlContentError(TooManySheetsWords());
    }
    const char* sheet_name = XmlAttr(attrs, "name");
    if (sheet_name == nullptr) throw XmlContentError("у листа нет имени");
    ctx_.budget.AddBookBytes(
        KeptValueLength(sheet_name, "имя листа") + sizeof(SheetData),
        {"имён листов", place_});
    SheetData& sheet = book.sheets().emplace_back(sheet_name);
    if (index_ != nullptr) {
      const io::PausableXmlParser& parser = *index_->parser;
      index_->tables.push_back(
          {parser.EventOffset(), parser.EventLine(), null_date_});
      skip_depth_ = depth_.depth();
      return;
    }
    table_.emplace(TableContext{ctx_.styles, ctx_.budget, ctx_.file,
                                null_date_});
    table_->Bind(sheet, book, nullptr, ReadGoal::Whole());
    table_->Start(name, attrs);
  }

  ContentContext& ctx_;
  ElementDepth depth_;  // outside the table being read
  StyleContainers containers_;
  ContentIndex* index_;
  std::string place_;  // the part, as messages name it
  int skip_depth_ = 0;  // the element whose content is passed over
  int spreadsheet_depth_ = 0;
  double null_date_ = 0;  // days from 1899-12-30 to the file's day 0
  std::optional<TableReader> table_;
};

}  // namespace

void IndexContentPart(io::ZipArchive& zip, const std::string& part,
                      ContentContext& ctx, ContentIndex& index) {
  io::ZipArchive::Member member = zip.Open(part);
  const std::string place = "часть " + part;
  ctx.styles.SetPlace(place);
  ContentHandler handler(ctx, &index, place);
  io::PausableXmlParser parser(
      [&member](char* buffer, size_t capacity) {
        return member.Read(buffer, capacity);
      },
      handler, ctx.budget.elements(), zip.path(), place);
  index.parser = &parser;
  parser.Resume();
  index.parser = nullptr;
}

void ReadContentText(std::string_view xml, ContentContext& ctx) {
  const std::string place = "часть content.xml";
  ctx.styles.SetPlace(place);
  ContentHandler handler(ctx, nullptr, place);
  io::ParseXmlText(xml, handler, ctx.budget.elements(), ctx.file, place);
}

}  // namespace sheetapp::ods
