#include "dbfile/time_conv.h"

#include <cmath>

#include "dbfile/db_format.h"

namespace dbfile {
namespace {

constexpr double kOneSecond = 1.0 / kSecondsPerDay;
constexpr double kOneMinute = 1.0 / kMinutesPerDay;

// A whole-valued double that fits int64 converts without UB; 2^63 itself
// does not fit, -2^63 does.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo32 = 4294967296.0;

bool FitsInt64(double whole_value) {
  return whole_value >= -kTwoTo63 && whole_value < kTwoTo63;
}

}  // namespace

double SecondsToDateTime(uint32_t S) {
  const double Day = static_cast<double>(kSecondsEpochDay + S / kSecondsPerDay);
  const double Time = static_cast<double>(S % kSecondsPerDay) * kOneSecond;
  return Day + Time;
}

uint32_t DateTimeToSeconds(double X) {
  if (!std::isfinite(X)) return 0;
  const double D = std::trunc(X);
  const double F = X - D;
  // |F| < 1, so T lies within -86400..86400.
  const auto T = static_cast<int64_t>(std::trunc(F * kSecondsPerDay + 0.5));
  // Only D modulo 2^32 matters to a result taken modulo 2^32; fmod is exact
  // and keeps the product below 2^63.
  const auto DaysMod = static_cast<int64_t>(std::fmod(D, kTwoTo32));
  const int64_t Seconds =
      (DaysMod - int64_t{kSecondsEpochDay}) * int64_t{kSecondsPerDay} + T;
  return static_cast<uint32_t>(static_cast<uint64_t>(Seconds));
}

double MinutesToTime(uint16_t M) {
  return static_cast<double>(M % kMinutesPerDay) * kOneMinute;
}

uint16_t TimeToMinutes(double X) {
  const double Minutes = std::trunc(X * 60.0 * 24.0 + 0.5);
  if (!std::isfinite(Minutes)) return 0;
  if (FitsInt64(Minutes)) {
    const auto N = static_cast<uint64_t>(static_cast<int64_t>(Minutes));
    return static_cast<uint16_t>(N % kMinutesPerDay);
  }
  // Far outside any day: some minute of the day is all that is owed.
  const double Rest = std::fabs(std::fmod(Minutes, double{kMinutesPerDay}));
  return static_cast<uint16_t>(Rest);
}

}  // namespace dbfile
