// The value texts of an .ods file's cells (ods/writer_parts.h).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/float_chars.h"
#include "ods/writer_parts.h"

namespace sheetapp::ods {
namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000;
// Day 1 of year 1 and the day after 31 December 9999, as serials.
constexpr double kFirstSerial = -693593;
constexpr double kEndSerial = 2958466;
constexpr double kLongestTimeDays = 1e7;

// The whole days and the microseconds into the last of them, rounded to
// the nearest microsecond; `days` is finite and within a few billion.
struct DayAndTime {
  int64_t day;
  int64_t micros;
};

DayAndTime Split(double days) {
  const double whole = std::floor(days);
  // The fraction is exact, and small enough that scaling it loses nothing
  // a serial holds.
  DayAndTime r{static_cast<int64_t>(whole),
               std::llround((days - whole) * static_cast<double>(kMicrosPerDay))};
  if (r.micros == kMicrosPerDay) {
    ++r.day;
    r.micros = 0;
  }
  return r;
}

// Seconds with their fraction: "05", "05.5", "05.000001".
std::string Seconds(int64_t micros_in_minute) {
  char text[16];
  const int64_t whole = micros_in_minute / 1'000'000;
  int64_t fraction = micros_in_minute % 1'000'000;
  int n = std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(whole));
  if (fraction != 0) {
    int digits = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%0*lld",
                  digits, static_cast<long long>(fraction));
  }
  return text;
}

// Year, month and day of a count of days since 1 January 1970 (the
// proleptic Gregorian calendar's civil-from-days).
void CivilFromDays(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string FloatText(double x) {
  char text[32];
  const auto r = base::ToChars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

std::string DateText(double serial) {
  if (!(serial >= kFirstSerial && serial < kEndSerial)) return {};
  const DayAndTime t = Split(serial);
  constexpr int64_t kUnixDayAsSerial = 25569;  // 1970-01-01
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(t.day - kUnixDayAsSerial, year, month, day);
  if (year > 9999) return {};
  const int64_t minutes = t.micros / 60'000'000;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:",
                static_cast<long long>(year), month, day,
                static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text + Seconds(t.micros % 60'000'000);
}

std::string TimeText(double days) {
  if (!(std::fabs(days) <= kLongestTimeDays)) return {};
  const DayAndTime t = Split(std::fabs(days));
  const int64_t micros = t.day * kMicrosPerDay + t.micros;
  const int64_t minutes = micros / 60'000'000;
  char text[48];
  std::snprintf(text, sizeof text, "%sPT%02lldH%02lldM", days < 0 ? "-" : "",
                static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text + Seconds(micros % 60'000'000) + "S";
}

}  // namespace sheetapp::ods
