// Dates and times typed as text.
//
// A text is a date, a date and a time, or a time of day alone:
// - a date in the user's order with the user's mark between its parts
//   ("25.12.2026" under uk_UA, "12/25/2026" under en_US), the day and
//   month of one or two digits, the year of two or four;
// - or a date as ISO 8601 writes it, "2026-12-25", in any locale;
// - a time as "10:30" or "10:30:15" (hours of one or two digits), after a
//   date one or more blanks before it, or "T" after an ISO date; "24:00"
//   is the end of the day;
// - blanks around the whole are ignored.
// A day that does not exist (31.04, 29.02 of a common year) is no date:
// reading it as another day would put a date in the register that nobody
// typed.
#include "date_text.h"

#include <langinfo.h>
#include <locale.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include <cstdlib>
#include <string_view>

namespace ole {
namespace {

DateFormat FormatOfEnvironment() {
  // The order in which the C library itself picks the time locale.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return DateFormatOfLocale(value);
  }
  return DateFormat{};
}

DateFormat& TheDateFormat() {
  static DateFormat format = FormatOfEnvironment();
  return format;
}

// A strftime date format ("%d.%m.%y") as an order and a mark; false when
// it does not name a day, a month and a year in numbers.
bool FormatOfPattern(std::string_view pattern, DateFormat& out) {
  if (pattern == "%F") {
    out = DateFormat{DateOrder::YearMonthDay, '-'};
    return true;
  }
  if (pattern == "%D") {
    out = DateFormat{DateOrder::MonthDayYear, '/'};
    return true;
  }
  char fields[3];
  int count = 0;
  char separator = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      if (separator == 0 && pattern[i] != ' ') separator = pattern[i];
      continue;
    }
    if (++i >= pattern.size()) return false;
    char field = 0;
    switch (pattern[i]) {
      case 'd':
      case 'e': field = 'd'; break;
      case 'm': field = 'm'; break;
      case 'y':
      case 'Y': field = 'y'; break;
      default: return false;  // a month's name, a weekday: not typed here
    }
    if (count == 3) return false;
    fields[count++] = field;
  }
  if (count != 3 || separator == 0 ||
      static_cast<unsigned char>(separator) >= 0x80) {
    return false;
  }
  const std::string_view order(fields, 3);
  if (order == "dmy") {
    out.order = DateOrder::DayMonthYear;
  } else if (order == "mdy") {
    out.order = DateOrder::MonthDayYear;
  } else if (order == "ymd") {
    out.order = DateOrder::YearMonthDay;
  } else {
    return false;
  }
  out.separator = separator;
  return true;
}

bool IsBlank(std::string_view t, size_t i, size_t& length) {
  if (t[i] == ' ' || t[i] == '\t') {
    length = 1;
    return true;
  }
  if (t.substr(i).starts_with("\xC2\xA0")) {  // no-break space
    length = 2;
    return true;
  }
  return false;
}

std::string_view Trimmed(std::string_view t) {
  size_t length = 0;
  while (!t.empty() && IsBlank(t, 0, length)) t.remove_prefix(length);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) {
    t.remove_suffix(1);
  }
  while (t.ends_with("\xC2\xA0")) t.remove_suffix(2);
  return t;
}

// 1 to `most` digits at t[i]; their count, 0 when there are none or more.
int Number(std::string_view t, size_t& i, int most, int& value) {
  int count = 0;
  value = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (++count > most) return 0;
    value = value * 10 + (t[i] - '0');
    ++i;
  }
  return count;
}

bool Mark(std::string_view t, size_t& i, char mark) {
  if (i >= t.size() || t[i] != mark) return false;
  ++i;
  return true;
}

struct Day {
  int year = 0, month = 0, day = 0;
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool Exists(const Day& d) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12) return false;
  const int last = kDays[d.month - 1] + (d.month == 2 && IsLeap(d.year));
  return d.day >= 1 && d.day <= last;
}

// A year of two digits as spreadsheets take it: 00 to 29 this century,
// 30 to 99 the last.
int FullYear(int value, int digits) {
  if (digits == 4) return value;
  return value < 30 ? 2000 + value : 1900 + value;
}

bool IsoDate(std::string_view t, size_t& i, Day& d) {
  size_t at = i;
  if (Number(t, at, 4, d.year) != 4 || !Mark(t, at, '-') ||
      Number(t, at, 2, d.month) == 0 || !Mark(t, at, '-') ||
      Number(t, at, 2, d.day) == 0) {
    return false;
  }
  i = at;
  return true;
}

bool UserDate(std::string_view t, size_t& i, const DateFormat& f, Day& d) {
  int* parts[3];
  switch (f.order) {
    case DateOrder::DayMonthYear: parts[0] = &d.day, parts[1] = &d.month, parts[2] = &d.year; break;
    case DateOrder::MonthDayYear: parts[0] = &d.month, parts[1] = &d.day, parts[2] = &d.year; break;
    case DateOrder::YearMonthDay: parts[0] = &d.year, parts[1] = &d.month, parts[2] = &d.day; break;
  }
  size_t at = i;
  int year_digits = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && !Mark(t, at, f.separator)) return false;
    const bool year = parts[k] == &d.year;
    const int digits = Number(t, at, year ? 4 : 2, *parts[k]);
    if (year ? digits != 2 && digits != 4 : digits == 0) return false;
    if (year) year_digits = digits;
  }
  d.year = FullYear(d.year, year_digits);
  i = at;
  return true;
}

// "hh:mm" or "hh:mm:ss" at t[i] as a fraction of a day (1 for 24:00).
bool Time(std::string_view t, size_t& i, double& fraction) {
  int h = 0, m = 0, s = 0;
  size_t at = i;
  if (Number(t, at, 2, h) == 0 || !Mark(t, at, ':') ||
      Number(t, at, 2, m) != 2) {
    return false;
  }
  if (Mark(t, at, ':') && Number(t, at, 2, s) != 2) return false;
  if (m > 59 || s > 59 || h > 24 || (h == 24 && (m != 0 || s != 0))) {
    return false;
  }
  fraction = (h * 3600 + m * 60 + s) / 86400.0;
  i = at;
  return true;
}

// Days from 1899-12-30 (Howard Hinnant's days_from_civil, moved).
int64_t Serial(const Day& d) {
  const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (d.month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

}  // namespace

const DateFormat& UserDateFormat() { return TheDateFormat(); }

DateFormat SetUserDateFormat(const DateFormat& format) {
  DateFormat old = TheDateFormat();
  TheDateFormat() = format;
  return old;
}

#if defined(__EMSCRIPTEN__)

// WebAssembly's C library has no locale data, while the browser (and Node)
// know each language's dates by its tag: "uk_UA.UTF-8" is "uk-UA". Writes
// the language's numeric date as a strftime pattern ("%d.%m.%Y") into
// `out`; nothing for a language without data.
// clang-format off
EM_JS(void, IntlDatePattern, (const char* locale_name, char* out, int size), {
  const tag = UTF8ToString(locale_name).split(/[.@]/)[0].replace(/_/g, "-");
  let pattern = "";
  try {
    if (Intl.DateTimeFormat.supportedLocalesOf([tag]).length > 0) {
      const options = {year: "numeric", month: "2-digit", day: "2-digit"};
      const parts = new Intl.DateTimeFormat(tag, options)
                        .formatToParts(new Date(2026, 11, 25));
      for (const part of parts) {
        if (part.type === "day") pattern += "%d";
        else if (part.type === "month") pattern += "%m";
        else if (part.type === "year") pattern += "%Y";
        else if (part.type === "literal") pattern += part.value.trim();
      }
    }
  } catch (e) {
    // Not a language tag ("C", "POSIX"): the C format.
  }
  stringToUTF8(pattern, out, size);
});
// clang-format on

DateFormat DateFormatOfLocale(const std::string& locale_name) {
  DateFormat format;
  char pattern[64];
  IntlDatePattern(locale_name.c_str(), pattern, sizeof pattern);
  DateFormat found;
  if (FormatOfPattern(pattern, found)) format = found;
  return format;
}

#else

DateFormat DateFormatOfLocale(const std::string& locale_name) {
  DateFormat format;
  locale_t loc = newlocale(LC_TIME_MASK, locale_name.c_str(),
                           static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return format;
  const char* pattern = nl_langinfo_l(D_FMT, loc);
  DateFormat found;
  if (pattern != nullptr && FormatOfPattern(pattern, found)) format = found;
  freelocale(loc);
  return format;
}

#endif  // __EMSCRIPTEN__

namespace date_text {

bool Parse(std::string_view text, const DateFormat& format, double& serial) {
  const std::string_view t = Trimmed(text);
  size_t i = 0;
  double fraction = 0;
  Day day;
  const bool iso = IsoDate(t, i, day);
  if (!iso && !UserDate(t, i, format, day)) {
    i = 0;
    if (!Time(t, i, fraction) || i != t.size()) return false;
    serial = fraction;
    return true;
  }
  if (!Exists(day)) return false;
  if (i < t.size()) {
    size_t blank = 0;
    if (iso && t[i] == 'T') {
      ++i;
    } else if (IsBlank(t, i, blank)) {
      while (i < t.size() && IsBlank(t, i, blank)) i += blank;
    } else {
      return false;
    }
    if (!Time(t, i, fraction) || i != t.size()) return false;
  }
  serial = static_cast<double>(Serial(day)) + fraction;
  return true;
}

std::string Pattern(const DateFormat& format) {
  const std::string mark(1, format.separator);
  switch (format.order) {
    case DateOrder::DayMonthYear: return "ДД" + mark + "ММ" + mark + "ГГГГ чч:мм";
    case DateOrder::MonthDayYear: return "ММ" + mark + "ДД" + mark + "ГГГГ чч:мм";
    case DateOrder::YearMonthDay: return "ГГГГ" + mark + "ММ" + mark + "ДД чч:мм";
  }
  return {};
}

}  // namespace date_text
}  // namespace ole
