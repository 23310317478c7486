// A rectangle of cells on one sheet: values, widths and number formats.
#include <algorithm>
#include <utility>
#include <vector>

#include "formats/column_width.h"
#include "model/cell_address.h"
#include "model/engine.h"

namespace sheetapp::engine {
namespace {

bool IsGeneral(const std::string& code) {
  if (code.empty()) return true;
  std::string lower;
  for (char ch : code) {
    lower.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a')
                                           : ch);
  }
  return lower == "general";
}

class EngineRange : public ole::Range {
 public:
  EngineRange(std::shared_ptr<AppState> app, std::shared_ptr<BookState> book,
              uint64_t id, int r1, int c1, int r2, int c2)
      : app_(std::move(app)), book_(std::move(book)), id_(id),
        r1_(r1), c1_(c1), r2_(r2), c2_(c2) {}

  std::shared_ptr<ole::Range> Columns(int n) override {
    SheetData& sheet = Sheet();
    if (n < 1 || n > kMaxCols - c1_ + 1) {
      throw ole::AutomationError(
          "Столбец " + std::to_string(n) + " диапазона " + Address() +
          " лежит за пределами листа \"" + sheet.name() +
          "\" (столбцы A–XFD)");
    }
    int col = c1_ + n - 1;
    return MakeRange(app_, book_, id_, r1_, col, r2_, col);
  }

  void SetColumnWidth(double width) override {
    SheetData& sheet = WholeSheet();
    if (!(width >= 0 && width <= kMaxColumnWidth)) {
      throw ole::AutomationError(
          "Недопустимая ширина столбца " + std::to_string(width) +
          " (лист \"" + sheet.name() + "\", диапазон " + Address() +
          "): допустимо от 0 до " + std::to_string(kMaxColumnWidth));
    }
    for (int c = c1_; c <= c2_; ++c) sheet.column_widths()[c] = width;
  }

  void SetNumberFormat(const std::string& code) override {
    SheetData& sheet = WholeSheet();
    if (code.size() > 255) {
      throw ole::AutomationError(
          "Формат числа длиннее 255 символов (лист \"" + sheet.name() +
          "\", диапазон " + Address() + ")");
    }
    if (WholeColumns()) {
      // The column's format now applies to every cell in it, including
      // those that had one of their own.
      for (int c = c1_; c <= c2_; ++c) {
        if (IsGeneral(code)) {
          sheet.column_formats().erase(c);
        } else {
          sheet.column_formats()[c] = code;
        }
      }
      for (int r = 1; r <= sheet.MaxRow(); ++r) {
        int last = std::min(c2_, sheet.RowLength(r));
        for (int c = c1_; c <= last; ++c) sheet.SetFormat(r, c, 0);
      }
      return;
    }
    CheckCellCount(sheet);
    uint16_t index = book_->book.FormatIndex(IsGeneral(code) ? "" : code);
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) sheet.SetFormat(r, c, index);
    }
  }

  ole::Variant Value() override {
    if (r1_ == r2_ && c1_ == c2_) return ReadCell(Rows(), r1_, c1_);
    CheckCellCount(Sheet());
    const SheetData& sheet = Rows();
    ole::Variant result = ole::VarArrayCreate(r2_ - r1_ + 1, c2_ - c1_ + 1);
    ole::VarArray& arr = *result.AsArray();
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        ReadCell(sheet, r, c, arr.at(r - r1_ + 1, c - c1_ + 1));
      }
    }
    return result;
  }

  void ShownAsPercent(std::vector<bool>& percent) override {
    CheckCellCount(Sheet());
    const SheetData& sheet = Rows();
    percent.assign(static_cast<size_t>(r2_ - r1_ + 1) *
                       static_cast<size_t>(c2_ - c1_ + 1),
                   false);
    size_t i = 0;
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        percent[i++] = ShownAsPercent(sheet, sheet.Format(r, c), c);
      }
    }
  }

  void SetValue(const ole::Variant& value) override {
    CheckCellCount(Sheet());
    SheetData& sheet = WholeSheet();
    if (value.type() != ole::VarType::Array) {
      for (int r = r1_; r <= r2_; ++r) {
        for (int c = c1_; c <= c2_; ++c) WriteCell(sheet, r, c, value);
      }
      return;
    }
    // As Excel does: an array with one row (or one column) is repeated
    // down (or across) the range; cells beyond a larger array's extent get
    // #N/A; elements beyond the range are ignored.
    const ole::VarArray& arr = *value.AsArray();
    // Refuse before writing anything, so a bad array changes no cell.
    for (int i = 1; i <= arr.rows(); ++i) {
      for (int j = 1; j <= arr.cols(); ++j) {
        if (arr.at(i, j).type() == ole::VarType::Array) {
          throw ole::AutomationError(
              "Элемент [" + std::to_string(i) + ", " + std::to_string(j) +
              "] массива значений для диапазона " + Address() + " листа \"" +
              sheet.name() + "\" сам является массивом: в ячейку его "
              "записать нельзя");
        }
      }
    }
    const ole::Variant na = ole::Variant::Error(ole::CellError::NA);
    for (int r = r1_; r <= r2_; ++r) {
      int i = arr.rows() == 1 ? 1 : r - r1_ + 1;
      // Last cell first, so a new row is sized once.
      for (int c = c2_; c >= c1_; --c) {
        int j = arr.cols() == 1 ? 1 : c - c1_ + 1;
        bool inside = i <= arr.rows() && j <= arr.cols();
        WriteCell(sheet, r, c, inside ? arr.at(i, j) : na);
      }
    }
  }

  int Row() override {
    Sheet();
    return r1_;
  }
  int Column() override {
    Sheet();
    return c1_;
  }
  int RowCount() override {
    Sheet();
    return r2_ - r1_ + 1;
  }
  int ColumnCount() override {
    Sheet();
    return c2_ - c1_ + 1;
  }

 private:
  // The sheet as it stands, for its name; Rows and WholeSheet first read
  // what a reading or a change needs from a sheet still being read.
  SheetData& Sheet() {
    app_->CheckAlive();
    return book_->book.sheets()[book_->IndexOf(id_)];
  }
  SheetData& Rows() {
    app_->CheckAlive();
    return book_->SheetRows(id_, r1_, r2_);
  }
  SheetData& WholeSheet() {
    app_->CheckAlive();
    return book_->WholeSheet(id_);
  }

  bool WholeColumns() const { return r1_ == 1 && r2_ == kMaxRows; }

  std::string Address() const {
    if (WholeColumns()) return ColumnLetters(c1_) + ":" + ColumnLetters(c2_);
    std::string first = CellAddress(r1_, c1_);
    if (r1_ == r2_ && c1_ == c2_) return first;
    return first + ":" + CellAddress(r2_, c2_);
  }

  void CheckCellCount(const SheetData& sheet) const {
    int64_t cells = int64_t{r2_ - r1_ + 1} * (c2_ - c1_ + 1);
    if (cells > kMaxCellsPerCall) {
      throw ole::AutomationError(
          "Диапазон " + Address() + " листа \"" + sheet.name() +
          "\" слишком велик для одного обращения (" + std::to_string(cells) +
          " ячеек, допустимо не более " + std::to_string(kMaxCellsPerCall) +
          ")");
    }
  }

  // The format that shows the cell: its own, else its column's.
  bool ShownAsDate(const SheetData& sheet, uint16_t own, int col) const {
    if (own != 0) return book_->IsDateFormatIndex(own);
    auto it = sheet.column_formats().find(col);
    return it != sheet.column_formats().end() && IsDateFormat(it->second);
  }

  bool ShownAsPercent(const SheetData& sheet, uint16_t own, int col) const {
    if (own != 0) return book_->IsPercentFormatIndex(own);
    auto it = sheet.column_formats().find(col);
    return it != sheet.column_formats().end() && IsPercentFormat(it->second);
  }

  bool HasExplicitFormat(const SheetData& sheet, int row, int col) const {
    if (sheet.Format(row, col) != 0) return true;
    auto it = sheet.column_formats().find(col);
    return it != sheet.column_formats().end() && !IsGeneral(it->second);
  }

  // A number under a date display reads as a date-and-time, as in Excel,
  // and a date under a number display as a plain number.
  ole::Variant ReadCell(const SheetData& sheet, int row, int col) const {
    ole::Variant v;
    ReadCell(sheet, row, col, v);
    return v;
  }
  void ReadCell(const SheetData& sheet, int row, int col, ole::Variant& v) const {
    const SheetData::CellLook cell = sheet.Read(row, col, v);
    if (cell.uncomputed) {
      throw ole::AutomationError(
          "Ячейка " + CellAddress(row, col) + " листа \"" + sheet.name() +
          "\" содержит формулу, сохранённую без вычисленного значения: "
          "откройте книгу в Excel, пересчитайте и сохраните её");
    }
    if (!v.IsNumeric()) return;
    bool date = ShownAsDate(sheet, cell.format, col);
    if (date && v.type() != ole::VarType::Date) {
      v = ole::Variant::Date(v.NumberValue());
    } else if (!date && v.type() == ole::VarType::Date) {
      v = ole::Variant::R8(v.AsDate());
    }
  }

  void WriteCell(SheetData& sheet, int row, int col, const ole::Variant& v) {
    if (v.type() == ole::VarType::Array) {
      throw ole::AutomationError(
          "В ячейку " + CellAddress(row, col) + " листа \"" + sheet.name() +
          "\" нельзя записать массив: элемент массива значений сам является "
          "массивом");
    }
    // An empty text empties the cell, as in Excel.
    if (v.type() == ole::VarType::Str && v.AsStr().empty()) {
      sheet.SetValue(row, col, ole::Variant());
      return;
    }
    sheet.SetValue(row, col, v);
    // Excel gives a date a date display, and a time of day (below one day)
    // a time display, unless the cell is already formatted.
    if (v.type() == ole::VarType::Date && !HasExplicitFormat(sheet, row, col)) {
      double days = v.AsDate();
      const char* code = DefaultDateFormat(days);
      sheet.SetFormat(row, col, book_->book.FormatIndex(code));
    }
  }

  std::shared_ptr<AppState> app_;
  std::shared_ptr<BookState> book_;
  uint64_t id_;
  int r1_, c1_, r2_, c2_;
};

}  // namespace

std::shared_ptr<ole::Range> MakeRange(std::shared_ptr<AppState> app,
                                      std::shared_ptr<BookState> book,
                                      uint64_t id, int r1, int c1, int r2,
                                      int c2) {
  return std::make_shared<EngineRange>(std::move(app), std::move(book), id, r1,
                                       c1, r2, c2);
}

}  // namespace sheetapp::engine
