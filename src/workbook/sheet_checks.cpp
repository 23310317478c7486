// What the way back checks beyond each cell's value: the sheets' headers,
// where each sheet's data ends, and the words that name a cell and its
// value in the messages.
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ole/variant_conv.h"
#include "messages/message_dlg.h"
#include "cell_readings.h"
#include "base/cp1251.h"
#include "sheet_layout.h"
#include "workbook/excel_book.h"
#include "excel_book_state.h"

namespace workbook {

using namespace detail;

namespace detail {

// The one report every Load operation fills: each RowCheck constructor clears it, and
// LastRowReport hands it out until the next Load.
RowReport TheRowReport;
// Set by SetReadErrorBoxes; ReportFailure reads it.
bool ReadErrorBoxes = true;

// A value outside the three kinds falls through the switch to the goods layout.
const layout::Sheet& LayoutOf(SheetKind sheet) {
  switch (sheet) {
    case SheetKind::Goods: return layout::kGoods;
    case SheetKind::Groups: return layout::kGroups;
    case SheetKind::Discounts: return layout::kDiscounts;
  }
  return layout::kGoods;
}

// Clears the shared report and sets has_data when any layout column is not Empty, so a cell
// holding an empty text counts. Status is held by reference, so Bad writes the caller's status
// directly.
RowCheck::RowCheck(SheetKind sheet, uint32_t row, const ole::VarArray& cells,
                   uint32_t& status)
    : sheet_(sheet), row_(row), cells_(cells), status_(status) {
  TheRowReport.Clear();
  const int count = LayoutOf(sheet).count;
  for (int c = 1; c <= count; ++c) {
    if (!cells.at(1, c).IsEmpty()) TheRowReport.has_data = true;
  }
}

void RowCheck::TakeFlag(int c, uint8_t& out) {
  // A flag is a whole number from 0 to 1.
  TakeWhole<int32_t>(c, 0, 1, out);
}

void RowCheck::TakeListed(int c, const std::string* upper,
                          std::initializer_list<uint8_t> order, uint8_t& out) {
  bool matched = false;
  // Bad is called only when Take returns true and the text matched none of the listed names; when
  // Take returns false nothing more is noted here.
  if (Take(c, [&](const ole::Variant& v) {
        matched = MatchText(v, upper, order, out);
      }) &&
      !matched) {
    Bad(c);
  }
}

void RowCheck::TakeName(int c, char* name, uint32_t size) {
  Take(c, [&](const ole::Variant& v) {
    // A text cell is kept as the sheet holds it; any other type goes through VarToText, so a
    // number typed as a name is kept as its text.
    TheRowReport.name =
        v.type() == ole::VarType::Str ? v.AsStr() : ole::VarToText(v);
    CopyName(v, name, size);
  });
}

void RowCheck::Bad(int c) {
  // Each bad column overwrites the status, so when columns are taken from left to right the
  // highest one stays.
  status_ = kRowBadColumn + static_cast<uint32_t>(c);
  Note(c, false, "");
}

void RowCheck::NoteUnreadable(int c, const char* error) {
  // Only the first unreadable cell's error goes into the box; every one is still noted in the
  // report's problems.
  if (first_error_.empty()) {
    first_error_ = error;
    first_error_column_ = c;
  }
  Note(c, true, error);
}

void RowCheck::NoteRounded(int c, int decimals, int64_t amount) {
  // The amount as a number of `decimals` places, with the user's separator.
  const bool negative = amount < 0;
  // The magnitude goes through uint64_t, so the most negative amount does not overflow. With 3
  // decimals and a comma separator, 1500 gives "1,500"; 5 is padded to "0005" and gives "0,005".
  std::string digits = std::to_string(negative ? 0 - static_cast<uint64_t>(amount)
                                               : static_cast<uint64_t>(amount));
  if (digits.size() <= static_cast<size_t>(decimals)) {
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - static_cast<size_t>(decimals),
                ole::UserNumberFormat().decimal);
  TheRowReport.changes.push_back(CellProblem{
      static_cast<uint32_t>(c), false,
      CellPlace(sheet_, row_, static_cast<uint32_t>(c)) + ": в таблице " +
          DescribeValue(cells_.at(1, c), Percent(c)) + ", в базу записано " +
          (negative ? "-" : "") + digits + " (округлено до " +
          (decimals == 3 ? "тысячных" : "сотых") + ")"});
}

void RowCheck::Note(int c, bool unreadable, const std::string& error) {
  // c is 1-based and must lie within the layout's columns.
  const layout::Column& column = LayoutOf(sheet_).columns[c - 1];
  std::string text = CellPlace(sheet_, row_, static_cast<uint32_t>(c)) +
                     ": найдено " + DescribeValue(cells_.at(1, c), Percent(c));
  // A column that takes anything, such as a name, gets no accepted-values part.
  if (column.accepted != nullptr) {
    text += ", допустимо: ";
    text += column.accepted;
  }
  if (unreadable) text += " (" + error + ")";
  TheRowReport.problems.push_back(
      CellProblem{static_cast<uint32_t>(c), unreadable, std::move(text)});
}

// Always returns false, so a Load operation can return its result directly. With boxes on, the box
// holds the first error and the problem line of its column; with boxes off the caller reads
// LastRowReport.
bool RowCheck::ReportFailure(const char* box_prefix) const {
  if (ReadErrorBoxes) {
    // A file found damaged on the way gets the box of one that did not
    // open, in place of this one.
    if (!ExcelBookIsWhole()) return false;
    std::string text = box_prefix + std::to_string(row_) + ": " + first_error_;
    for (const CellProblem& p : TheRowReport.problems) {
      if (p.unreadable && p.column == static_cast<uint32_t>(first_error_column_)) {
        text += "\n" + p.text;
        break;
      }
    }
    messages::MessageDlg(text, messages::MsgKind::Error);
  }
  return false;
}

// Builds the key CheckHeaders compares: apostrophe variants become a grave accent, the text is
// converted to Windows-1251 upper case and trimmed of blanks including the no-break space. Thus
// "П'ятниця " matches the layout's "П`ятниця"; an all-blank text gives an empty key.
std::string LooseKey(const std::string& utf8) {
  std::string text = utf8;
  for (const char* apostrophe : {"\u2019", "\u02BC", "'"}) {
    for (size_t at = text.find(apostrophe); at != std::string::npos;
         at = text.find(apostrophe, at + 1)) {
      // A multi-byte mark shrinks to one byte, so the next search starts just past the inserted
      // accent.
      text.replace(at, std::char_traits<char>::length(apostrophe), "`");
    }
  }
  std::string key = base::cp1251::ToUpper(base::cp1251::FromUtf8(text));
  // U+00A0 is 0xA0 in Windows-1251.
  const size_t first = key.find_first_not_of(" \t\r\n\xA0");
  if (first == std::string::npos) return {};
  const size_t last = key.find_last_not_of(" \t\r\n\xA0");
  return key.substr(first, last - first + 1);
}

}  // namespace detail

namespace {

// Days since 1899-12-30 as a calendar date (proleptic Gregorian).
void CivilFromSerial(int64_t serial, int& year, int& month, int& day) {
  // Days from 1970-01-01, then Howard Hinnant's civil_from_days.
  int64_t z = serial - 25569 + 719468;
  // Floor division, so days before the epoch fall in the earlier 400-year era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // The computed year starts in March: mp 10 and 11 are January and February, which belong to the
  // next calendar year. Serial 25569 gives doy 306, mp 10, hence 1 January 1970.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// 1 January 1920: a date-and-time before it is a number typed into a date
// cell, shown as that number.
constexpr double kFirstShownDate = 7306;

// A value from 0 up to 1 is a time of day alone; one from kFirstShownDate below 2958466 is a date
// with time; anything else, negatives included, is shown as a number.
std::string DescribeDate(double days) {
  // NaN fails every comparison and is shown as a number too.
  if (!(days >= 0 &&
        (days < 1 || (days >= kFirstShownDate && days < 2958466)))) {
    return ole::ShownNumberText(ole::Variant::R8(days), false);
  }
  // Rounded to whole seconds before splitting into day and time of day.
  const int64_t seconds = std::llround(days * 86400.0);
  const int64_t whole = seconds / 86400;
  const int64_t rest = seconds % 86400;
  char text[40];
  if (whole == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d",
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
  }
  int year = 0, month = 0, day = 0;
  CivilFromSerial(whole, year, month, day);
  // 36892.5 gives 3187468800 seconds, so whole 36892 and rest 43200, shown as 01.01.2001 12:00:00.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month,
                year, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

// A long text is shown by its start: the message names the cell anyway.
std::string Quoted(const std::string& text) {
  constexpr size_t kShown = 60;
  size_t count = 0, cut = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    // Counts UTF-8 characters by their lead bytes, so the cut after 60 characters never splits
    // one; a text of exactly 60 characters is shown whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == kShown) {
        cut = i;
        break;
      }
      ++count;
    }
  }
  if (cut < text.size()) return "«" + text.substr(0, cut) + "…»";
  return "«" + text + "»";
}

}  // namespace

const char* SheetNameOf(SheetKind sheet) { return LayoutOf(sheet).name; }

std::string HeaderOf(SheetKind sheet, uint32_t column) {
  const layout::Sheet& table = LayoutOf(sheet);
  // A column outside the layout gives an empty header, which CellPlace shows as «».
  if (column < 1 || column > static_cast<uint32_t>(table.count)) return {};
  return table.columns[column - 1].header;
}

std::string CellPlace(SheetKind sheet, uint32_t row, uint32_t column) {
  return std::string(SheetNameOf(sheet)) + ", " + CellName(row, column) +
         " («" + HeaderOf(sheet, column) + "»)";
}

std::string DescribeValue(const ole::Variant& value, bool percent) {
  switch (value.type()) {
    case ole::VarType::Empty: return "пустая ячейка";
    case ole::VarType::Str:
      // An empty text is told apart from an empty cell.
      return value.AsStr().empty() ? "пустой текст" : Quoted(value.AsStr());
    case ole::VarType::Bool: return value.AsBool() ? "ИСТИНА" : "ЛОЖЬ";
    case ole::VarType::Date: return DescribeDate(value.NumberValue());
    case ole::VarType::Error: return ole::CellErrorText(value.AsError());
    case ole::VarType::Array: return "массив";
    default: return ole::ShownNumberText(value, percent);
  }
}

const RowReport& LastRowReport() { return TheRowReport; }

void SetReadErrorBoxes(bool show) { ReadErrorBoxes = show; }

uint32_t LastUsedRow(SheetKind sheet) {
  std::shared_ptr<ole::Range> used = OpenSheet(SheetOf(sheet)).UsedRange();
  // Summed in 64 bits; a used range starting at row 3 with 5 rows ends at row 7.
  const int64_t last = int64_t{used->Row()} + used->RowCount() - 1;
  return last < 1 ? 1u : static_cast<uint32_t>(last);
}

bool HasUsedRowsAfter(SheetKind sheet, uint32_t row) {
  // Clamped to INT_MAX because the worksheet call takes an int.
  const int last = row > static_cast<uint32_t>(INT_MAX) ? INT_MAX
                                                         : static_cast<int>(row);
  return OpenSheet(SheetOf(sheet)).HasUsedRowsAfter(last);
}

std::vector<CellProblem> CheckHeaders(SheetKind sheet) {
  const layout::Sheet& layout = LayoutOf(sheet);
  ole::Worksheet& worksheet = OpenSheet(SheetOf(sheet));
  ole::Variant row;
  // Read into a local variant, leaving the Load operations' row arrays alone.
  const ole::VarArray& cells = ReadRow(worksheet, 1, layout.count, row);
  std::vector<CellProblem> problems;
  for (int c = 1; c <= layout.count; ++c) {
    const ole::Variant& cell = cells.at(1, c);
    std::string found;
    try {
      found = ole::VarToText(cell);
    } catch (const std::exception&) {
      // A cell that VarToText cannot turn into text is compared by its description.
      found = DescribeValue(cell);
    }
    if (LooseKey(found) == LooseKey(layout.columns[c - 1].header)) continue;
    problems.push_back(CellProblem{
        static_cast<uint32_t>(c), false,
        std::string(layout.name) + ", столбец " +
                    CellName(1, static_cast<uint32_t>(c)).substr(0, 1) +
                    ": ожидался заголовок «" + layout.columns[c - 1].header +
                    "», найден " +
                    (cell.IsEmpty() ? std::string("пустая ячейка")
                                    : Quoted(found)) +
                    ". Столбцы нельзя вставлять, удалять или переставлять "
                    "(новые можно добавлять только справа от последнего)"});
  }
  return problems;
}

}  // namespace workbook
