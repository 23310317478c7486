#include "formats/iso_dates.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "base/float_chars.h"

namespace sheetapp {

namespace {

constexpr double kSecondsPerDay = 86400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text: each step takes what it reads, or says no (the
// caller then gives up on the whole text).
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  bool Peek(char c) const { return !AtEnd() && text_[at_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++at_;
    return true;
  }
  // Exactly `count` digits.
  bool Digits(size_t count, int& out) {
    if (at_ + count > text_.size()) return false;
    int v = 0;
    for (size_t i = at_; i < at_ + count; ++i) {
      if (!IsDigit(text_[i])) return false;
      v = v * 10 + (text_[i] - '0');
    }
    out = v;
    at_ += count;
    return true;
  }
  // A year: four digits or more, at most nine, so it fits a long.
  bool Year(long& out) {
    const size_t end = DigitsEnd(at_);
    if (end - at_ < 4 || end - at_ > 9) return false;
    out = 0;
    for (; at_ < end; ++at_) out = out * 10 + (text_[at_] - '0');
    return true;
  }
  // Digits with an optional fraction ("12", "0.25"); `whole_digits` gets
  // the count of digits before the point.
  bool Decimal(double& out, size_t& whole_digits) {
    size_t end = DigitsEnd(at_);
    whole_digits = end - at_;
    if (end == at_) return false;
    if (end < text_.size() && text_[end] == '.') end = DigitsEnd(end + 1);
    auto [stop, ec] =
        base::FromChars(text_.data() + at_, text_.data() + end, out);
    if (ec != std::errc() || stop != text_.data() + end) return false;
    at_ = end;
    return true;
  }

 private:
  size_t DigitsEnd(size_t from) const {
    while (from < text_.size() && IsDigit(text_[from])) ++from;
    return from;
  }

  std::string_view text_;
  size_t at_ = 0;
};

int DaysInMonth(long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "hh:mm:ss[.fff]" as the fraction of a day; 24:00:00 is the day's end.
bool TimeOfDay(Cursor& in, double& days) {
  int h = 0, m = 0;
  double s = 0;
  size_t second_digits = 0;
  if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, m) || !in.Take(':') ||
      !in.Decimal(s, second_digits) || second_digits != 2) {
    return false;
  }
  if (h > 24 || m > 59 || s >= 60 || (h == 24 && (m != 0 || s != 0))) {
    return false;
  }
  days = (h * 3600.0 + m * 60.0 + s) / kSecondsPerDay;
  return true;
}

// A zone suffix, "Z" or "+hh:mm" / "-hh:mm", read and dropped.
bool SkipZone(Cursor& in) {
  if (in.Take('Z')) return true;
  if (!in.Take('+') && !in.Take('-')) return true;
  int h = 0, m = 0;
  return in.Digits(2, h) && in.Take(':') && in.Digits(2, m) && h <= 14 &&
         m <= 59;
}

// "nX" components of a duration in the order given by `units` ("D" or
// "HMS"), each at most once; `seen` tells whether any came.
bool DurationPart(Cursor& in, std::string_view units, const double* seconds,
                  double& total, bool& seen) {
  for (size_t u = 0; u < units.size(); ++u) {
    Cursor probe = in;
    double value = 0;
    size_t digits = 0;
    if (!probe.Decimal(value, digits)) return true;
    size_t k = u;
    while (k < units.size() && !probe.Take(units[k])) ++k;
    if (k == units.size()) return false;
    total += value * seconds[k];
    seen = true;
    in = probe;
    u = k;
  }
  return true;
}

// Days from 1970-01-01 to the civil date.
long DaysFromCivil(long year, int month, int day) {
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yoe = year - era * 400;
  const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

long CivilDateSerial(long year, int month, int day) {
  return DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
}

std::optional<double> IsoDateSerial(std::string_view text) {
  Cursor in(text);
  const bool before_year_one = in.Take('-');
  long year = 0;
  int month = 0, day = 0;
  if (!in.Year(year) || !in.Take('-') || !in.Digits(2, month) ||
      !in.Take('-') || !in.Digits(2, day)) {
    return std::nullopt;
  }
  if (before_year_one) year = -year;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  double serial = static_cast<double>(CivilDateSerial(year, month, day));
  double time = 0;
  if (in.Take('T') && !TimeOfDay(in, time)) return std::nullopt;
  if (!SkipZone(in) || !in.AtEnd()) return std::nullopt;
  return serial + time;
}

std::optional<double> IsoDurationDays(std::string_view text) {
  static constexpr double kDaySeconds[] = {kSecondsPerDay};
  static constexpr double kTimeSeconds[] = {3600, 60, 1};
  Cursor in(text);
  const bool negative = in.Take('-');
  if (!in.Take('P')) return std::nullopt;
  double seconds = 0;
  bool seen = false;
  if (!DurationPart(in, "D", kDaySeconds, seconds, seen)) return std::nullopt;
  if (in.Take('T')) {
    bool seen_time = false;
    if (!DurationPart(in, "HMS", kTimeSeconds, seconds, seen_time) ||
        !seen_time) {
      return std::nullopt;
    }
    seen = true;
  }
  if (!seen || !in.AtEnd() || !std::isfinite(seconds)) return std::nullopt;
  const double days = seconds / kSecondsPerDay;
  return negative ? -days : days;
}

}  // namespace sheetapp
