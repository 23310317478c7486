// Seconds and minutes of the file against the sheets' day counts.
#include "dbfile/time_conv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dbfile {
namespace {

using namespace std::chrono;

// Day count from 1899-12-30, worked out by the calendar, not by the code
// under test.
double DayOf(year_month_day Date) {
  return static_cast<double>(
      (sys_days{Date} - sys_days{1899y / December / 30}).count());
}

// A date and time as a spreadsheet holds it when typed to the second.
double Typed(year_month_day Date, int H, int M, int S) {
  return DayOf(Date) + (H * 3600.0 + M * 60.0 + S) / 86400.0;
}

TEST(TimeConv, EpochIsDay36892) {
  EXPECT_EQ(DayOf(2001y / January / 1), 36892.0);
  EXPECT_EQ(SecondsToDateTime(0), DayOf(2001y / January / 1));
  EXPECT_EQ(DateTimeToSeconds(DayOf(2001y / January / 1)), 0u);
}

struct TypedCase {
  const char* Label;
  double Value;
  uint32_t Seconds;
};

TEST(TimeConv, DateTimesTypedInASheet) {
  const TypedCase cases[] = {
      {"2001-01-01 23:59:59", Typed(2001y / January / 1, 23, 59, 59), 86399},
      {"2015-01-01 00:00:00", Typed(2015y / January / 1, 0, 0, 0), 441763200},
      {"2015-01-01 10:00:00", Typed(2015y / January / 1, 10, 0, 0), 441799200},
      {"2015-12-31 23:59:59", Typed(2015y / December / 31, 23, 59, 59),
       473299199},
      {"2100-01-01 00:00:00", 73051.0, 3124137600u},
      // Within half a second of midnight counts as the next day.
      {"23:59:59.6", DayOf(2001y / January / 1) + 86399.6 / 86400.0, 86400},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(DateTimeToSeconds(c.Value), c.Seconds);
  }
  EXPECT_EQ(DayOf(2100y / January / 1), 73051.0);
}

TEST(TimeConv, LastSecondOfTheFirstDay) {
  const double v = SecondsToDateTime(86399);
  EXPECT_EQ(std::trunc(v), 36892.0);
  EXPECT_EQ(std::lround((v - 36892.0) * 86400.0), 86399);
}

TEST(TimeConv, SecondsRoundTripAcrossTheWhole32BitRange) {
  // A prime stride gives about a million counts that fall on every second
  // of the day in turn; both ends are taken as well.
  constexpr uint64_t kStride = 4093;
  uint64_t checked = 0;
  auto check = [&](uint32_t s) {
    ++checked;
    const uint32_t back = DateTimeToSeconds(SecondsToDateTime(s));
    if (back != s) {
      ADD_FAILURE() << s << " came back as " << back;
      return false;
    }
    return true;
  };
  for (uint64_t s = 0; s <= 0xFFFFFFFFu; s += kStride) {
    if (!check(static_cast<uint32_t>(s))) break;
  }
  for (uint32_t s : {0u, 1u, 86399u, 86400u, 3124137600u, 0xFFFFFFFEu,
                     0xFFFFFFFFu}) {
    check(s);
  }
  EXPECT_GT(checked, 1000000u);
}

TEST(TimeConv, TypedSecondsOfTheSheetRangeGiveThatSecond) {
  // Typed values come from a division rather than the multiplication
  // SecondsToDateTime uses; every second must still come out exactly.
  constexpr uint32_t kLast = 3124137600u;
  for (uint64_t s = 0; s <= kLast; s += 7919) {
    const auto sec = static_cast<uint32_t>(s);
    const double typed = 36892.0 + sec / 86400 + (sec % 86400) / 86400.0;
    ASSERT_EQ(DateTimeToSeconds(typed), sec);
  }
}

TEST(TimeConv, ResultIsTakenModulo2To32) {
  // Days that differ by a multiple of 2^32 give the same count, since
  // 86400 * 2^32 vanishes modulo 2^32.
  const double two32 = 4294967296.0;
  for (double day : {36892.0, 40000.5, 73051.25}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(DateTimeToSeconds(day + two32), DateTimeToSeconds(day));
    EXPECT_EQ(DateTimeToSeconds(day + 1024 * two32), DateTimeToSeconds(day));
  }
  // Before the epoch the count wraps below zero.
  EXPECT_EQ(DateTimeToSeconds(36891.0), 0u - 86400u);
  // Values far beyond any 64-bit count still follow the rule: 2^80 is a
  // multiple of 2^32 days, like day 0.
  EXPECT_EQ(DateTimeToSeconds(std::ldexp(1.0, 80)), DateTimeToSeconds(0.0));
}

struct MinuteCase {
  const char* Label;
  double Value;
  uint16_t Minutes;
};

TEST(TimeConv, TimesOfDay) {
  const MinuteCase cases[] = {
      {"00:00", 0.0, 0},
      {"08:30", 8.5 / 24.0, 510},
      {"08:30 typed", (8 * 3600 + 30 * 60) / 86400.0, 510},
      {"23:59", (23 * 60 + 59) / 1440.0, 1439},
      {"23:59:50", (23 * 3600 + 59 * 60 + 50) / 86400.0, 0},
      {"24:00", 1.0, 0},
  };
  for (const MinuteCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(TimeToMinutes(c.Value), c.Minutes);
  }
}

TEST(TimeConv, StoredMinutesWrapIntoTheDay) {
  EXPECT_EQ(MinutesToTime(1500), MinutesToTime(60));
  EXPECT_EQ(MinutesToTime(1440), 0.0);
  EXPECT_EQ(MinutesToTime(65535), MinutesToTime(65535 % 1440));
  EXPECT_EQ(TimeToMinutes(MinutesToTime(1500)), 60);
}

TEST(TimeConv, EveryMinuteRoundTrips) {
  for (uint16_t m = 0; m < 1440; ++m) {
    ASSERT_EQ(TimeToMinutes(MinutesToTime(m)), m);
    ASSERT_EQ(TimeToMinutes(m / 1440.0), m) << "typed";
    ASSERT_EQ(TimeToMinutes((m * 60.0) / 86400.0), m) << "typed in seconds";
  }
}

TEST(TimeConv, AnyDoubleIsAccepted) {
  // Not-a-number, infinities and huge values must neither trap nor fall
  // outside the result's range (sanitizers watch the conversions).
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::lowest(),
                        9.3e18,
                        -9.3e18,
                        -0.75,
                        std::numeric_limits<double>::denorm_min()};
  for (double x : odd) {
    SCOPED_TRACE(x);
    EXPECT_LT(TimeToMinutes(x), 1440);
    (void)DateTimeToSeconds(x);
  }
  EXPECT_EQ(TimeToMinutes(std::numeric_limits<double>::denorm_min()), 0);
  EXPECT_EQ(DateTimeToSeconds(std::numeric_limits<double>::denorm_min()),
            DateTimeToSeconds(0.0));
}

}  // namespace
}  // namespace dbfile
