// Worksheets of a workbook: the collection, one sheet, and its cells.
#include <algorithm>
#include <utility>

#include "model/cell_address.h"
#include "model/engine.h"
#include "base/utf8.h"

namespace sheetapp::engine {
namespace {

// Excel compares sheet names without regard to letter case; Latin and
// Cyrillic letters are the ones our sheet names use.
char32_t FoldCase(char32_t c) {
  // Maps capitals to small letters only. ASCII and А..Я move by 0x20 (U+0410 becomes U+0430), and
  // Ѐ..Џ move by 0x50 (Ё U+0401 becomes ё U+0451). In 0x0490..0x04BF each capital sits at an even
  // code point with its small letter right after it. Every other character passes through
  // unchanged.
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;   // А..Я
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;   // Ѐ..Џ (Ё, Є, І, Ї ...)
  if (c >= 0x0490 && c <= 0x04BF && c % 2 == 0) return c + 1;  // Ґ ...
  return c;
}

std::u32string Folded(const std::string& name) {
  std::u32string cps;
  // A name that is not valid UTF-8 folds to an empty string.
  if (!base::DecodeUtf8(name, cps)) return {};
  for (char32_t& c : cps) c = FoldCase(c);
  return cps;
}

class EngineCells : public ole::Cells {
 public:
  EngineCells(std::shared_ptr<AppState> app, std::shared_ptr<BookState> book,
              uint64_t id)
      : app_(std::move(app)), book_(std::move(book)), id_(id) {}

  std::shared_ptr<ole::Range> Item(int row, int col) override {
    app_->CheckAlive();
    // Looked up before the bounds check, so a removed sheet raises its own error first, and a live
    // sheet supplies its name for the out-of-grid message.
    const SheetData& sheet = book_->book.sheets()[book_->IndexOf(id_)];
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) {
      throw ole::AutomationError(
          "Ячейка " + CellAddress(row, col) + " (строка " +
          std::to_string(row) + ", столбец " + std::to_string(col) +
          ") лежит за пределами листа \"" + sheet.name() +
          "\": строки 1–1048576, столбцы 1–16384");
    }
    return MakeRange(app_, book_, id_, row, col, row, col);
  }

 private:
  std::shared_ptr<AppState> app_;
  std::shared_ptr<BookState> book_;
  uint64_t id_;
};

class EngineWorksheet : public ole::Worksheet {
 public:
  EngineWorksheet(std::shared_ptr<AppState> app,
                  std::shared_ptr<BookState> book, uint64_t id)
      : app_(std::move(app)), book_(std::move(book)), id_(id) {}

  std::string Name() override { return Sheet().name(); }

  void SetName(const std::string& name) override {
    SheetData& sheet = Sheet();
    // Passing the sheet's own index lets a sheet keep its name, or change only its letter case
    // (for example "Sheet1" to "SHEET1"), without clashing with itself.
    ValidateSheetName(*book_, name, book_->IndexOf(id_));
    sheet.set_name(name);
  }

  void Select() override {
    app_->CheckAlive();
    book_->book.active_sheet = book_->IndexOf(id_);
  }

  std::shared_ptr<ole::Range> Columns() override {
    app_->CheckAlive();
    // Called only for its throw: a removed sheet raises here instead of yielding a range that
    // fails later.
    book_->IndexOf(id_);
    return MakeRange(app_, book_, id_, 1, 1, kMaxRows, kMaxCols);
  }

  std::shared_ptr<ole::Range> GetRange(const std::string& cell1,
                                       const std::string& cell2) override {
    SheetData& sheet = Sheet();
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    Parse(sheet, cell1, r1, c1);
    Parse(sheet, cell2, r2, c2);
    // The corners are put in order, so GetRange("C5", "A1") gives the same range as GetRange("A1",
    // "C5").
    return MakeRange(app_, book_, id_, std::min(r1, r2), std::min(c1, c2),
                     std::max(r1, r2), std::max(c1, c2));
  }

  std::shared_ptr<ole::Cells> Cells() override {
    app_->CheckAlive();
    book_->IndexOf(id_);
    return std::make_shared<EngineCells>(app_, book_, id_);
  }

  // From A1 (Excel starts at the first used cell; what callers want is
  // where the data ends) to the last row and column that hold a value or a
  // format of their own.
  std::shared_ptr<ole::Range> UsedRange() override {
    app_->CheckAlive();
    // WholeSheet reads a streaming sheet to its end, so MaxRow and MaxCol are final. max(1, …)
    // makes an empty sheet give A1 alone.
    const SheetData& sheet = book_->WholeSheet(id_);
    return MakeRange(app_, book_, id_, 1, 1, std::max(1, sheet.MaxRow()),
                     std::max(1, sheet.MaxCol()));
  }

  bool HasUsedRowsAfter(int row) override {
    SheetData& sheet = Sheet();
    // No row can follow the last row of the grid. A negative row is treated as 0, which asks
    // whether any row at all is used.
    if (row >= kMaxRows) return false;
    return sheet.HasUsedRowsAfter(book_->book, std::max(0, row));
  }

  // Compares the identity of the shared BookState, not the contents, so a worksheet from another
  // workbook never matches even when the books look alike.
  bool BelongsTo(const BookState& book) const { return book_.get() == &book; }
  uint64_t id() const { return id_; }

 private:
  SheetData& Sheet() {
    app_->CheckAlive();
    return book_->book.sheets()[book_->IndexOf(id_)];
  }

  static void Parse(const SheetData& sheet, const std::string& text, int& row,
                    int& col) {
    if (!ParseCellAddress(text, row, col)) {
      throw ole::AutomationError(
          "Недопустимый адрес ячейки \"" + text + "\" на листе \"" +
          sheet.name() +
          "\": ожидается адрес вида A2 в пределах листа (строки 1–1048576, "
          "столбцы A–XFD)");
    }
  }

  std::shared_ptr<AppState> app_;
  std::shared_ptr<BookState> book_;
  uint64_t id_;
};

class EngineWorksheets : public ole::Worksheets {
 public:
  EngineWorksheets(std::shared_ptr<AppState> app,
                   std::shared_ptr<BookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}

  int Count() override {
    app_->CheckAlive();
    return static_cast<int>(book_->book.sheets().size());
  }

  std::shared_ptr<ole::Worksheet> Add(
      const std::shared_ptr<ole::Worksheet>& after) override {
    app_->CheckAlive();
    // Without `after` Excel inserts before the active sheet.
    int index = book_->book.active_sheet;
    if (after) {
      uint64_t after_id = SheetIdOf(*after, *book_);
      if (after_id == 0) {
        throw ole::AutomationError(
            "Новый лист можно вставить только после листа этой же книги");
      }
      // After a sheet at position p the new sheet goes to p + 1, which appends it when `after` is
      // the last sheet.
      index = book_->IndexOf(after_id) + 1;
    }
    uint64_t id = book_->InsertSheet(index, FreshName());
    // As in Excel, the new sheet becomes the active one.
    book_->book.active_sheet = index;
    return MakeWorksheet(app_, book_, id);
  }

  std::shared_ptr<ole::Worksheet> Item(int index) override {
    app_->CheckAlive();
    int count = static_cast<int>(book_->sheet_ids.size());
    if (index < 1 || index > count) {
      throw ole::AutomationError(
          "В книге нет листа с номером " + std::to_string(index) +
          " (листов в книге: " + std::to_string(count) + ")");
    }
    // sheet_ids is parallel to the sheets, so position index - 1 gives the id of the index-th
    // sheet.
    return MakeWorksheet(app_, book_, book_->sheet_ids[index - 1]);
  }

 private:
  // Tries Sheet1, Sheet2, … and returns the first name that no existing name matches after case
  // folding. With "Sheet1" and "sheet2" present, it returns "Sheet3". The loop ends because a book
  // holds only finitely many names.
  std::string FreshName() const {
    for (int n = 1;; ++n) {
      std::string name = "Sheet" + std::to_string(n);
      std::u32string folded = Folded(name);
      bool taken = false;
      for (const SheetData& s : book_->book.sheets()) {
        if (Folded(s.name()) == folded) taken = true;
      }
      if (!taken) return name;
    }
  }

  std::shared_ptr<AppState> app_;
  std::shared_ptr<BookState> book_;
};

}  // namespace

void ValidateSheetName(const BookState& book, const std::string& name,
                       int self) {
  std::u32string cps;
  // Decoded first, because the checks that follow and the length count all work on code points.
  if (!base::DecodeUtf8(name, cps)) {
    throw ole::AutomationError("Имя листа содержит недопустимые байты (не UTF-8)");
  }
  const std::string quoted = "Имя листа \"" + name + "\"";
  if (cps.empty()) {
    throw ole::AutomationError("Имя листа не может быть пустым");
  }
  size_t units = 0;  // Excel counts UTF-16 units
  // A character beyond U+FFFF counts twice, so 30 letters plus one such character make 32 units
  // and are refused.
  for (char32_t c : cps) units += c > 0xFFFF ? 2 : 1;
  if (units > 31) {
    throw ole::AutomationError(quoted + " длиннее 31 символа");
  }
  for (char32_t c : cps) {
    if (c == U':' || c == U'\\' || c == U'/' || c == U'?' || c == U'*' ||
        c == U'[' || c == U']') {
      throw ole::AutomationError(
          quoted + " содержит недопустимый символ \"" +
          std::string(1, static_cast<char>(c)) +
          "\" (в имени листа нельзя : \\ / ? * [ ])");
    }
    if (c < 0x20) {
      throw ole::AutomationError(quoted + " содержит управляющий символ");
    }
  }
  // cps is known to be non-empty here, so front and back both exist.
  if (cps.front() == U'\'' || cps.back() == U'\'') {
    throw ole::AutomationError(quoted +
                               " не может начинаться или заканчиваться апострофом");
  }
  std::u32string folded = Folded(name);
  // Because of folding, "HISTORY" and "history" are refused as well.
  if (folded == Folded("History")) {
    throw ole::AutomationError(quoted + " зарезервировано Excel");
  }
  const auto& sheets = book.book.sheets();
  for (size_t i = 0; i < sheets.size(); ++i) {
    // A `self` of -1 never equals an index, so a new sheet is compared with every existing one.
    if (static_cast<int>(i) != self && Folded(sheets[i].name()) == folded) {
      throw ole::AutomationError("В книге уже есть лист с именем \"" +
                                 sheets[i].name() + "\"");
    }
  }
}

std::shared_ptr<ole::Worksheet> MakeWorksheet(std::shared_ptr<AppState> app,
                                              std::shared_ptr<BookState> book,
                                              uint64_t id) {
  return std::make_shared<EngineWorksheet>(std::move(app), std::move(book), id);
}

std::shared_ptr<ole::Worksheets> MakeWorksheets(
    std::shared_ptr<AppState> app, std::shared_ptr<BookState> book) {
  return std::make_shared<EngineWorksheets>(std::move(app), std::move(book));
}

uint64_t SheetIdOf(const ole::Worksheet& sheet, const BookState& book) {
  // Worksheets from another engine fail the cast and give 0, which is never a real id because
  // next_id starts at 1.
  auto* own = dynamic_cast<const EngineWorksheet*>(&sheet);
  if (own == nullptr || !own->BelongsTo(book)) return 0;
  return own->id();
}

}  // namespace sheetapp::engine
