// Dates and times between the database file and the sheets.
//
// The file counts date-times as unsigned 32-bit seconds since 2001-01-01
// 00:00:00 and daily times as minutes after midnight; the sheets use a
// double counting days since 1899-12-30 00:00, the fraction being the time
// of day (2001-01-01 is day 36892). Both directions undo one another for
// every count of seconds and every minute 0..1439.
//
// The conversions accept any double, NaN and the infinities included, and
// never trap; for values a sheet would not accept the result is some number
// of the result type (such a row is never written).
#pragma once

#include <cstdint>

namespace dbfile {

// 36892 + S div 86400, plus (S mod 86400) times the double nearest 1/86400.
double SecondsToDateTime(uint32_t S);

// Whole days and the seconds of the day rounded to the nearest second (86400
// within half a second of the next midnight), counted from day 36892,
// modulo 2^32.
uint32_t DateTimeToSeconds(double X);

// (M mod 1440) times the double nearest 1/1440: values past the day wrap.
double MinutesToTime(uint16_t M);

// X in minutes rounded half up, modulo 1440: 24:00 (the value 1) gives 0.
uint16_t TimeToMinutes(double X);

}  // namespace dbfile
