// Number formats as Excel knows them: the built-in formats a file names by
// number alone, which codes show dates and times, and the 1904 date
// system. Both workbook readers and the .xls writer go by what is here, so
// a format means the same whatever kind of file it comes from or goes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sheetapp {

// One of Excel's built-in number formats. Excel defines ids 0 to 49; those
// listed have one code in every file format. Ids 5 to 8 and 41 to 44
// (currencies) and 23 to 36 (East Asian dates) take their code from the
// locale, so they have no entry: a file that names one reads as General.
struct BuiltinFormat {
  uint16_t id;
  // The invariant form, as Open XML and BIFF8 readers list it; 47 is
  // "mm:ss.0" (minutes, seconds and tenths), which is what Excel shows.
  std::string_view code;
  // Whether Excel shows the code as it stands in every locale, so that a
  // writer may name the format by its id alone. Dates, times with AM/PM
  // and the bracketed negatives (37 to 40) are shown in the user's own
  // order and symbols, so a writer spells those out instead.
  bool same_everywhere;
};

// Every built-in format with a fixed code, by ascending id.
std::span<const BuiltinFormat> BuiltinFormats();

// The code of built-in format `id`; empty for an id without a fixed code.
std::string_view BuiltinFormatCode(uint32_t id);

// The built-in id a writer may store instead of `code` (see
// BuiltinFormat::same_everywhere); none for any other code.
std::optional<uint16_t> SameEverywhereBuiltinId(std::string_view code);

// Whether built-in format `id` shows a date or a time (14 to 22, 45 to
// 47), whatever code a file gives it.
bool IsBuiltinDateFormat(uint32_t id);

// Ids from here up are the file's own formats, never built-in ones.
inline constexpr uint16_t kFirstCustomFormatId = 164;

// Excel keeps some 250 custom formats in a workbook; a reader refuses a
// file that defines more than this, so a hostile file cannot fill the
// book's format table (which is searched by code).
inline constexpr size_t kMaxCustomFormats = 4096;

// Whether a number format code shows a date or a time, so that a number
// under it reads as a date-and-time value. Only the code's text counts
// (built-in ids are IsBuiltinDateFormat's): a d, m, y, h or s in the first
// section, outside quotes, escapes and brackets, or an elapsed-time
// bracket. "[h]:mm" and "dd.mm.yyyy" count; "0.00", "[Red]0" and
// "0;[h]" do not.
bool IsDateFormat(std::string_view code);

// Whether a number format code shows a number as a percentage: the number
// times 100 followed by "%" (Excel's built-in 9 and 10, "0%" and "0.00%",
// LibreOffice's percentage styles). A "%" outside quotes, escapes and
// brackets in the first section counts, as for dates; one in quotes
// ("0\"%\"") is a mere sign and does not scale.
bool IsPercentFormat(std::string_view code);

// The formats the engine gives a date or a time set on a cell without a
// format of its own. The codes are written into files as they stand;
// readers and LibreOffice show them with the user's own separators.
inline constexpr const char* kDateTimeFormat = "dd.mm.yyyy hh:mm:ss";
inline constexpr const char* kTimeFormat = "hh:mm:ss";

// Whether a date serial is a time of day alone: a value in [0, 1), which
// names no day.
inline bool IsTimeOfDay(double serial) { return serial >= 0 && serial < 1; }

// kTimeFormat for a time of day alone, else kDateTimeFormat.
inline const char* DefaultDateFormat(double serial) {
  return IsTimeOfDay(serial) ? kTimeFormat : kDateTimeFormat;
}

// Days from 1904-01-01 (day 0 of the 1904 date system) back to 1899-12-30
// (day 0 of the 1900 system).
inline constexpr double kDays1904To1900 = 1462;

// A date serial of a workbook in the 1904 system (when `date1904`) as the
// engine keeps it, in the 1900 system. A time of day alone (IsTimeOfDay)
// is shown as that time in either system, so it stays as it is; any other
// value names a day and moves by kDays1904To1900.
double SerialIn1900System(double serial, bool date1904);

}  // namespace sheetapp
