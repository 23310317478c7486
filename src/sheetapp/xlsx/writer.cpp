// Saving a book as Open XML (.xlsx) through libxlsxwriter.
//
// The library runs in constant-memory mode: each row goes to a temporary
// file as soon as the next one starts, which suits the store's row order
// and keeps memory flat however long the sheet.
//
// libxlsxwriter cannot write an error value as such; an error cell is
// written as a formula made of that error's literal ("=#N/A") with the
// literal as its cached text, so Excel and LibreOffice, which recalculate
// on load, show the error itself. #GETTING_DATA, which no file keeps, is
// written as #N/A.
//
// The library does not notice failed writes to its temporary files, so the
// finished package is read back once (writer_check.h). It prints numbers
// with 16 significant digits; a number that needs 17 is written again
// afterwards (writer_exact_numbers.h).
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "ole/automation_error.h"
#include "model/cell_address.h"
#include "workbook_files.h"
#include "xlsx/writer_check.h"
#include "xlsx/writer_exact_numbers.h"

namespace sheetapp {
namespace {

// libxlsxwriter prints numbers with the C library, which follows
// LC_NUMERIC: a decimal comma would corrupt the file. The C numeric locale
// is switched on for this thread only, for the length of the write.
[[noreturn]] void FailWriting(const std::string& path, const std::string& why) {
  throw ole::AutomationError("Ошибка записи файла \"" + path + "\": " + why);
}

class CNumericLocale {
 public:
  CNumericLocale() {
    // The other categories stay as they are; only LC_NUMERIC changes.
    locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (base != static_cast<locale_t>(0)) {
      c_ = newlocale(LC_NUMERIC_MASK, "C", base);
      if (c_ == static_cast<locale_t>(0)) freelocale(base);
    }
    if (c_ != static_cast<locale_t>(0)) old_ = uselocale(c_);
  }
  ~CNumericLocale() {
    if (c_ != static_cast<locale_t>(0)) {
      uselocale(old_);
      freelocale(c_);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;
  bool ok() const { return c_ != static_cast<locale_t>(0); }

 private:
  locale_t c_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

// libxlsxwriter prints its own "[ERROR] ..." lines on standard error before
// it returns the error we report. Those lines would break the promise of
// one line per message on the command line, so standard error points at
// /dev/null while the library runs (the converter has one thread).
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

class XlsxWriter {
 public:
  XlsxWriter(const Book& book, const std::string& path)
      : book_(book), path_(path), tmpdir_(base::FolderOf(path)) {}

  ~XlsxWriter() {
    if (wb_ != nullptr) lxw_workbook_free(wb_);
  }

  void Write() {
    QuietStderr quiet;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir_.data();
    options.use_zip64 = LXW_FALSE;
    wb_ = workbook_new_opt(path_.c_str(), &options);
    if (wb_ == nullptr) Fail("не удалось начать книгу (нехватка памяти?)");

    const auto& sheets = book_.sheets();
    for (size_t i = 0; i < sheets.size(); ++i) {
      lxw_worksheet* ws = workbook_add_worksheet(wb_, sheets[i].name().c_str());
      if (ws == nullptr) {
        Fail("недопустимое имя листа \"" + sheets[i].name() + "\"");
      }
      if (static_cast<int>(i) == book_.active_sheet) worksheet_activate(ws);
      sheet_index_ = i;
      WriteSheet(sheets[i], ws);
    }

    errno = 0;
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;  // closed or not, the workbook is freed
    if (err != LXW_NO_ERROR) {
      std::string why = lxw_strerror(err);
      if (errno != 0) why += ": " + std::string(std::strerror(errno));
      Fail(why);
    }
    std::string damage = CheckWrittenXlsx(path_);
    if (!damage.empty()) {
      Fail("файл записан не полностью (нет места на диске?): " + damage);
    }
    const std::string inexact = inexact_.Mend(path_);
    if (!inexact.empty()) {
      Fail("не удалось записать числа с полной точностью: " + inexact);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    FailWriting(path_, why);
  }

  void Check(lxw_error err, const SheetData& sheet, int row, int col) const {
    if (err == LXW_NO_ERROR) return;
    Fail("лист \"" + sheet.name() + "\", ячейка " + CellAddress(row, col) +
         ": " + lxw_strerror(err));
  }

  lxw_format* FormatFor(const std::string& code) {
    auto it = by_code_.find(code);
    if (it != by_code_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (f == nullptr) Fail("не удалось создать формат \"" + code + "\"");
    format_set_num_format(f, code.c_str());
    by_code_.emplace(code, f);
    return f;
  }

  lxw_format* CellFormat(uint16_t index) {
    if (index >= by_index_.size()) by_index_.resize(book_.formats().size(), nullptr);
    lxw_format*& f = by_index_[index];
    if (f == nullptr) f = FormatFor(book_.FormatCode(index));
    return f;
  }

  // Column widths and formats, a run of equal neighbours in one call.
  void WriteColumns(const SheetData& sheet, lxw_worksheet* ws,
                    std::vector<lxw_format*>& column_formats) {
    struct Col {
      double width = LXW_DEF_COL_WIDTH;
      lxw_format* format = nullptr;
    };
    std::map<int, Col> cols;
    for (const auto& [c, w] : sheet.column_widths()) cols[c].width = w;
    for (const auto& [c, code] : sheet.column_formats()) {
      lxw_format* f = FormatFor(code);
      cols[c].format = f;
      if (static_cast<size_t>(c) >= column_formats.size()) {
        column_formats.resize(c + 1, nullptr);
      }
      column_formats[c] = f;
    }
    for (auto it = cols.begin(); it != cols.end();) {
      auto last = it;
      auto next = std::next(it);
      while (next != cols.end() && next->first == last->first + 1 &&
             next->second.width == it->second.width &&
             next->second.format == it->second.format) {
        last = next++;
      }
      lxw_error err = worksheet_set_column(
          ws, static_cast<lxw_col_t>(it->first - 1),
          static_cast<lxw_col_t>(last->first - 1), it->second.width,
          it->second.format);
      if (err != LXW_NO_ERROR) {
        Fail("лист \"" + sheet.name() + "\", столбец " +
             ColumnLetters(it->first) + ": " + lxw_strerror(err));
      }
      it = next;
    }
  }

  void WriteSheet(const SheetData& sheet, lxw_worksheet* ws) {
    std::vector<lxw_format*> column_formats;
    WriteColumns(sheet, ws, column_formats);
    for (int r = 1; r <= sheet.MaxRow(); ++r) {
      const int length = sheet.RowLength(r);
      for (int c = 1; c <= length; ++c) {
        const uint16_t own = sheet.Format(r, c);
        lxw_format* format = own != 0 ? CellFormat(own)
                             : static_cast<size_t>(c) < column_formats.size()
                                 ? column_formats[c]
                                 : nullptr;
        Check(WriteCell(sheet, ws, r, c, own != 0, format), sheet, r, c);
      }
    }
  }

  // The cell at `r`, `c` (1-based) in `format`. An empty cell is written
  // only when it has a format of its own.
  lxw_error WriteCell(const SheetData& sheet, lxw_worksheet* ws, int r, int c,
                      bool own_format, lxw_format* format) {
    const auto row = static_cast<lxw_row_t>(r - 1);
    const auto col = static_cast<lxw_col_t>(c - 1);
    // A text goes from the store as it stands, without a copy.
    if (std::optional<std::string_view> text = sheet.Text(r, c)) {
      return worksheet_write_string(ws, row, col, text->data(), format);
    }
    const ole::Variant v = sheet.GetValue(r, c);
    switch (v.type()) {
      case ole::VarType::Empty:
        return own_format ? worksheet_write_blank(ws, row, col, format)
                          : LXW_NO_ERROR;
      case ole::VarType::Bool:
        return worksheet_write_boolean(ws, row, col, v.AsBool() ? 1 : 0,
                                       format);
      case ole::VarType::Error:
        return WriteError(ws, row, col, v.AsError(), format);
      default: {
        const double x = v.NumberValue();
        // A file cannot hold infinities or NaN; Excel shows #NUM!.
        if (!std::isfinite(x)) {
          return WriteError(ws, row, col, ole::CellError::Num, format);
        }
        inexact_.Note(sheet_index_, r, c, x);
        return worksheet_write_number(ws, row, col, x, format);
      }
    }
  }

  static lxw_error WriteError(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col,
                              ole::CellError e, lxw_format* format) {
    if (e == ole::CellError::GettingData) e = ole::CellError::NA;
    const std::string literal = ole::CellErrorText(e);
    return worksheet_write_formula_str(ws, row, col, ("=" + literal).c_str(),
                                       format, literal.c_str());
  }

  const Book& book_;
  std::string path_;
  std::string tmpdir_;
  lxw_workbook* wb_ = nullptr;
  std::map<std::string, lxw_format*> by_code_;
  std::vector<lxw_format*> by_index_;
  size_t sheet_index_ = 0;  // of the sheet being written
  // libxlsxwriter's text of these loses the last digit.
  xlsx::InexactNumbers inexact_;
};

}  // namespace

void WriteXlsx(const Book& book, const std::string& path) {
  CNumericLocale c_locale;
  if (!c_locale.ok()) FailWriting(path, "не удалось включить числовую локаль C");
  XlsxWriter(book, path).Write();
}

}  // namespace sheetapp
