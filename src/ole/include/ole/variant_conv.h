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

// Whole-number reading: empty 0, true -1, false 0; numbers and dates
// rounded to the nearest whole number, halves to even; a text read as a
// number under the user's settings and rounded the same way. Fails on a
// text that is no number and on a number outside the target's range.
int32_t VarToInt32(const Variant& v);
int64_t VarToInt64(const Variant& v);

// Scaled reading by `factor` (100 or 1000): the value taken as a number as
// above, times the factor in fixed point with four decimals (rounded to the
// nearest 1/10000, halves to even), then rounded to a whole number (halves
// to even). Fails where the fixed-point amount exceeds 922337203685477 in
// size (precisely: leaves the range of a signed 64-bit count of
// ten-thousandths, +-922337203685477.5807). `factor` is a power of ten;
// any other is a programming error (std::invalid_argument).
int64_t VarToScaled(const Variant& v, int factor);

// Date-time reading: days since 1899-12-30 as a double. A date or a number
// gives itself, empty 0, true -1, false 0, a number typed as text its value;
// any other text fails.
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

}  // namespace ole
