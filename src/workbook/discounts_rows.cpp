// One row of the discounts sheet: a discount group with its card range,
// dates, daily time span and weekdays.
#include <string>

#include "ole/variant_conv.h"
#include "messages/message_dlg.h"
#include "cell_readings.h"
#include "workbook/excel_book.h"
#include "excel_book_state.h"

namespace workbook {

using namespace detail;

namespace {

constexpr int64_t kMaxCard = 9999999999999;  // thirteen digits
constexpr double kFirstDate = 36892;         // 2001-01-01 00:00
constexpr double kLastDate = 73051;          // 2100-01-01 00:00

// Written the negative way round so that a value that is not a number
// (NaN) is never accepted.
bool Within(double value, double low, double high) {
  return value >= low && value <= high;
}

}  // namespace

// Fills the cached DiscountsRow array cell by cell and writes the whole row with one range call.
// Any exception, including OpenSheet's when no workbook is open, becomes an error box and a false
// result.
bool SaveDiscountToExcelBook(uint32_t Row, uint8_t Group, uint16_t Percent,
                             int64_t MinCard, int64_t MaxCard, uint8_t ByDates,
                             uint8_t ByTime, uint8_t ByWeekdays,
                             double StartDateTime, double EndDateTime,
                             double TimeFrom, double TimeTo, uint8_t Monday,
                             uint8_t Tuesday, uint8_t Wednesday,
                             uint8_t Thursday, uint8_t Friday,
                             uint8_t Saturday, uint8_t Sunday) {
  try {
    ole::Worksheet& sheet = OpenSheet(DiscountsSheet);
    ole::VarArray& cells = ArrayToFill(DiscountsRow, kDiscountsColumns);
    // Stored 1-based: the load side reads column 1 with shown_from 1, so group 0 is written as 1
    // and comes back as 0.
    cells.at(1, 1) = ole::Variant::UI4(Group + 1u);
    // Column 2 is read back by TakeScaled with two decimals, so a percent shown as 12.5 returns as
    // 1250 hundredths.
    cells.at(1, 2) = ole::Variant::R8(Quotient(Percent, 100));
    cells.at(1, 3) = ole::Variant::I8(MinCard);
    cells.at(1, 4) = ole::Variant::I8(MaxCard);
    cells.at(1, 5) = ole::Variant::UI1(ByDates);
    cells.at(1, 6) = ole::Variant::UI1(ByTime);
    cells.at(1, 7) = ole::Variant::UI1(ByWeekdays);
    cells.at(1, 8) = ole::Variant::Date(StartDateTime);
    cells.at(1, 9) = ole::Variant::Date(EndDateTime);
    cells.at(1, 10) = ole::Variant::Date(TimeFrom);
    cells.at(1, 11) = ole::Variant::Date(TimeTo);
    const uint8_t days[7] = {Monday,   Tuesday,  Wednesday, Thursday,
                             Friday,   Saturday, Sunday};
    // Weekday flags take columns 12 to 18, Monday first, matching the order the load side reads
    // them in.
    for (int d = 0; d < 7; ++d) cells.at(1, 12 + d) = ole::Variant::UI1(days[d]);
    // DiscountsRow is the variant that `cells` refers into, so the values just set are the ones
    // written.
    sheet.GetRange(CellName(Row, 1), CellName(Row, kDiscountsColumns))
        ->SetValue(DiscountsRow);
    return true;
  } catch (...) {
    messages::MessageDlg("Ошибка записи данных скидок: " + CurrentErrorText(),
                   messages::MsgKind::Error);
    return false;
  }
}

// Status starts as kRowValid, and RowCheck overwrites it for each bad column, so a later bad
// column replaces an earlier one. A reading that throws still lets the other columns be read, and
// then the call returns false through ReportFailure.
bool LoadDiscountFromExcelBook(
    uint32_t Row, uint32_t& Status, uint8_t& Group, uint16_t& Percent,
    int64_t& MinCard, int64_t& MaxCard, uint8_t& ByDates, uint8_t& ByTime,
    uint8_t& ByWeekdays, double& StartDateTime, double& EndDateTime,
    double& TimeFrom, double& TimeTo, uint8_t& Monday, uint8_t& Tuesday,
    uint8_t& Wednesday, uint8_t& Thursday, uint8_t& Friday,
    uint8_t& Saturday, uint8_t& Sunday) {
  try {
    Status = kRowValid;
    ole::Worksheet& sheet = OpenSheet(DiscountsSheet);
    const ole::VarArray& cells =
        ReadRow(sheet, Row, kDiscountsColumns, DiscountsRow);
    RowCheck row(SheetKind::Discounts, Row, cells, Status);
    using ole::Variant;
    // A reading that threw has already been noted by Take, so only a value that was actually read
    // gets the range test.
    const auto date_time = [&](int c, double& out, double low, double high) {
      if (!row.Take(c, [&](const Variant& v) {
            out = ole::VarToDateTime(v);
            // A number under a percent format is the hundredfold it shows.
            if (row.Percent(c) && v.type() != ole::VarType::Str) out *= 100;
          })) {
        return;
      }
      if (!Within(out, low, high)) row.Bad(c);
    };

    // The sheet shows groups 1 to 20, and Group receives the shown value less one.
    row.TakeWhole<int32_t>(1, 1, 20, Group, 1);
    // The range is in hundredths, so the highest accepted percent is 99.99.
    row.TakeScaled<int32_t>(2, 2, 0, 9999, Percent);
    row.TakeWhole<int64_t>(3, 0, kMaxCard, MinCard);
    row.TakeWhole<int64_t>(4, 0, kMaxCard, MaxCard);
    row.TakeFlag(5, ByDates);
    row.TakeFlag(6, ByTime);
    row.TakeFlag(7, ByWeekdays);
    date_time(8, StartDateTime, kFirstDate, kLastDate);
    date_time(9, EndDateTime, kFirstDate, kLastDate);
    // The daily times are fractions of a day, from 0 to 1 inclusive.
    date_time(10, TimeFrom, 0, 1);
    date_time(11, TimeTo, 0, 1);
    uint8_t* const days[] = {&Monday,   &Tuesday,  &Wednesday, &Thursday,
                             &Friday,   &Saturday, &Sunday};
    for (int d = 0; d < 7; ++d) row.TakeFlag(12 + d, *days[d]);
    if (row.Failed()) {
      return row.ReportFailure("Ошибка чтения данных скидок, строка ");
    }

    // The emptiness of column 1 is asked only after every column has passed, so a malformed row
    // never reads as the table's end.
    if (CellIsEmpty(sheet, Row, 1)) Status = kRowEmpty;
    return true;
  } catch (...) {
    const std::string text = CurrentErrorText();
    // A file found damaged on the way gets the box of one that did not
    // open, in place of this one.
    if (!ExcelBookIsWhole()) return false;
    messages::MessageDlg("Ошибка чтения данных скидок, строка " +
                       std::to_string(Row) + ": " + text,
                   messages::MsgKind::Error);
    return false;
  }
}

}  // namespace workbook
