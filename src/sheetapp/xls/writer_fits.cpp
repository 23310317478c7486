// What an Excel 97-2003 workbook cannot hold, refused before anything is
// written: a book without sheets, a sheet name, row, column or cell text
// past the format's bounds, a number format code longer than a FORMAT
// record holds, and more distinct formats than a workbook keeps cell
// formats for. Each refusal names the sheet and, where there is one, the
// column or cell, and says to save as .xlsx where that would fit.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
#include "model/cell_address.h"
#include "ole/automation_error.h"
#include "store/read_budget.h"
#include "workbook_files.h"
#include "xls/biff_records.h"
#include "xls/writer_styles.h"

namespace sheetapp {

namespace {

constexpr size_t kMaxSheetNameUnits = 31;
// A FORMAT record's code holds 1 to 255 characters; Excel itself takes no
// longer code.
constexpr size_t kMaxFormatCodeUnits = 255;
// The writer may add a date and a time display of its own.
constexpr size_t kWriterDateXfs = 2;

constexpr const char* kUseXlsx = " Сохраните книгу в формате .xlsx.";

// Length in the file's UTF-16 units, as the writer will convert the text.
size_t Utf16Length(std::string_view s) { return base::Utf8ToUtf16(s).size(); }

[[noreturn]] void Refuse(const std::string& text) {
  throw ole::AutomationError(text);
}

std::string QuotedSheet(const SheetData& sheet) {
  return "Лист \"" + sheet.name() + "\"";
}

void CheckSheetShape(const SheetData& sheet) {
  const std::string where = QuotedSheet(sheet);
  if (Utf16Length(sheet.name()) > kMaxSheetNameUnits) {
    Refuse(where + ": имя длиннее 31 знака не помещается в книгу Excel "
                   "97-2003 (.xls).");
  }
  if (sheet.MaxRow() > biff::kMaxRows) {
    Refuse(where +
           " не помещается в книгу Excel 97-2003 (.xls): занято строк: " +
           std::to_string(sheet.MaxRow()) + ", а формат вмещает не более " +
           std::to_string(biff::kMaxRows) + "." + kUseXlsx);
  }
  if (sheet.MaxCol() > biff::kMaxCols) {
    Refuse(where +
           " не помещается в книгу Excel 97-2003 (.xls): занято столбцов: " +
           std::to_string(sheet.MaxCol()) + ", а формат вмещает не более " +
           std::to_string(biff::kMaxCols) + "." + kUseXlsx);
  }
}

// The distinct number format codes in use, each of which needs a cell XF
// of its own; each code is checked when it is first met, and a refusal
// names the place it was met at ("Лист "X", столбец C").
class FormatCodes {
 public:
  void Add(const std::string& code, const std::string& place) {
    if (code.empty() || code == "General") return;
    if (!codes_.insert(code).second) return;
    const size_t units = Utf16Length(code);
    if (units > kMaxFormatCodeUnits) {
      Refuse(place + ": формат чисел длиной " + std::to_string(units) +
             " знаков не помещается в книгу Excel 97-2003 (.xls), где формат "
             "не длиннее " +
             std::to_string(kMaxFormatCodeUnits) + " знаков." + kUseXlsx);
    }
  }

  void CheckCount() const {
    const size_t most =
        biff::kMaxXfCount - biff::kStandardXfCount - kWriterDateXfs;
    if (codes_.size() > most) {
      Refuse("В книге " + std::to_string(codes_.size()) +
             " разных форматов ячеек, а книга Excel 97-2003 (.xls) вмещает не "
             "более " +
             std::to_string(most) + "." + kUseXlsx);
    }
  }

 private:
  std::unordered_set<std::string> codes_;
};

void CheckColumnFormats(const SheetData& sheet, FormatCodes& codes) {
  for (const auto& [col, code] : sheet.column_formats()) {
    if (col > biff::kMaxCols) continue;  // never written
    codes.Add(code, QuotedSheet(sheet) + ", столбец " + ColumnLetters(col));
  }
}

void CheckCellText(const SheetData& sheet, int row, int col,
                   std::string_view text) {
  // Each UTF-16 unit takes at least one UTF-8 byte: most texts are short
  // enough to pass without converting.
  if (text.size() <= kMaxCellTextChars) return;
  const size_t units = Utf16Length(text);
  if (units <= kMaxCellTextChars) return;
  Refuse(QuotedSheet(sheet) + ", ячейка " + CellAddress(row, col) +
         ": текст длиной " + std::to_string(units) +
         " знаков не помещается в ячейку книги Excel 97-2003 (.xls), которая "
         "вмещает не более " +
         std::to_string(kMaxCellTextChars) + "." + kUseXlsx);
}

// The cells' own formats (each checked at the first cell that has it) and
// texts.
void CheckCells(const Book& book, const SheetData& sheet,
                std::vector<bool>& format_seen, FormatCodes& codes) {
  for (int r = 1; r <= sheet.MaxRow(); ++r) {
    const int length = sheet.RowLength(r);
    for (int c = 1; c <= length; ++c) {
      const uint16_t format = sheet.Format(r, c);
      if (format != 0 && !format_seen[format]) {
        format_seen[format] = true;
        codes.Add(book.FormatCode(format),
                  QuotedSheet(sheet) + ", ячейка " + CellAddress(r, c));
      }
      if (std::optional<std::string_view> text = sheet.Text(r, c)) {
        CheckCellText(sheet, r, c, *text);
      }
    }
  }
}

}  // namespace

void CheckFitsXls(const Book& book) {
  if (book.sheets().empty()) {
    Refuse(
        "В книге нет ни одного листа, а книга Excel 97-2003 (.xls) должна "
        "содержать хотя бы один.");
  }
  FormatCodes codes;
  std::vector<bool> format_seen(book.formats().size(), false);
  for (const SheetData& sheet : book.sheets()) {
    CheckSheetShape(sheet);
    CheckColumnFormats(sheet, codes);
    CheckCells(book, sheet, format_seen, codes);
  }
  codes.CheckCount();
}

}  // namespace sheetapp
