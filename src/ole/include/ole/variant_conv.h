// The readings that turn a cell's value into what a column needs. Each
// returns the value or raises ConversionError with a text for the user
// (it ends up after ": " in the row operations' messages).
//
// Numbers typed as text are read under the user's regional settings: the
// decimal separator (and digit grouping) of the numeric locale named by the
// environment (LC_ALL, then LC_NUMERIC, then LANG), looked up once, without
// changing the process-wide C locale. The exact rules are written down in
// variant_conv.cpp's header comment and in UserNumberFormat below.
#pragma once

#include <cstdint>
#include <string>

#include "ole/variant.h"

namespace ole {

// The way back takes a number as the sheet shows it. Its value is the
// shortest decimal that reads back as the cell's double, which is what
// was typed and what the sheet shows (29.294999999999998 stays that, 0.1
// is 0.1); a whole-number kind is its value, a text is read under the
// user's settings, empty is 0, true -1 and false 0. `percent` says the
// cell's number format shows a number as a percentage: such a number
// reads as its hundredfold, as the sheet shows it (0.075 under "0.0%" is
// 7.5), worked out in decimal. A text is read as it stands, whatever its
// format. An error value or an array fails every reading, naming it.

// Whole-number reading. True with the number in `out`; false when the
// number has a fraction, which a whole-number column never rounds away
// (2.5 shown as "3" is neither 2 nor 3), `out` then untouched. Raises on a
// text that is no number, on a number that is not a number (NaN) and on
// one outside Int's range.
bool VarToWhole(const Variant& v, bool percent, int32_t& out);
bool VarToWhole(const Variant& v, bool percent, int64_t& out);

// Scaled reading to `decimals` places (2: hundredths, 3: thousandths; 0 to
// 9): the number times 10^decimals, rounded once, an exact half away from
// zero, as a spreadsheet shows a number to that many places (12.345 as
// 1235 hundredths, 29.294999999999998 as 2929, -0.005 as -1). `rounded`
// tells whether the number had more places, so that what the register
// gets differs from what the sheet holds. Raises on a text that is no
// number, on NaN and where the result leaves the signed 64-bit range.
int64_t VarToScaled(const Variant& v, int decimals, bool percent,
                    bool& rounded);

// A number as a message quotes it: its shortest decimal with the user's
// decimal separator and no grouping (29,294999999999998 under uk_UA; a
// percentage as its hundredfold and "%", "7,5%"; "1E20" beyond fifteen
// whole digits). Empty for anything but a number.
std::string ShownNumberText(const Variant& v, bool percent);

// Date-time reading: days since 1899-12-30 as a double. A date or a number
// gives itself, empty 0, true -1, false 0. A text is read as the date or
// time it shows: a number of days under the user's number settings, a date
// in the user's own order and separator (UserDateFormat: "25.12.2026" under
// uk_UA, "12/25/2026" under en_US) or as ISO 8601 ("2026-12-25"), either
// with a time after a blank ("25.12.2026 10:30", "2026-12-25T10:30:00"),
// or a time of day alone ("10:30", "24:00" for the day's end). Two-digit
// years are 2000 to 2029 for 00 to 29 and 1930 to 1999 for 30 to 99, as
// spreadsheets take them. Any other text fails, quoting it.
double VarToDateTime(const Variant& v);

// Text reading (UTF-8): a text as it is, empty as "", a number as its
// decimal text with up to 15 significant digits, no trailing zeros and the
// user's decimal separator; true and false as the words.
std::string VarToText(const Variant& v);

// An error value or an array fails every reading, naming it.

// The user's number format as the readings use it.
struct NumberFormat {
  std::string decimal = ".";  // UTF-8, one character
  std::string grouping;       // UTF-8; empty when the locale has none
};
const NumberFormat& UserNumberFormat();
// For tests: replaces the format read from the environment; returns the old.
NumberFormat SetUserNumberFormat(const NumberFormat& format);
// Looks the format of a locale name up ("uk_UA.UTF-8", "C"); a locale the
// system does not have gives the C format.
NumberFormat NumberFormatOfLocale(const std::string& locale_name);

// The order in which the user writes a date, from their locale's date
// format (LC_ALL, then LC_TIME, then LANG; the C locale's "%m/%d/%y" is
// month first), and the mark between its parts.
enum class DateOrder : uint8_t { DayMonthYear, MonthDayYear, YearMonthDay };
struct DateFormat {
  DateOrder order = DateOrder::MonthDayYear;
  char separator = '/';
};
const DateFormat& UserDateFormat();
// For tests: replaces the format read from the environment; returns the old.
DateFormat SetUserDateFormat(const DateFormat& format);
// Looks the format of a locale name up; a locale the system does not have,
// or whose date format names no day, month and year, gives the C format.
DateFormat DateFormatOfLocale(const std::string& locale_name);

}  // namespace ole
