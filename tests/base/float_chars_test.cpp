// Doubles to text and back: known texts in every build, and where the
// standard library has floating-point to_chars and from_chars, the
// fallback against them: the same characters for every form the converter
// uses, in any locale.
#include <gtest/gtest.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/bit_cast.h"
#include "base/float_chars.h"

namespace {

// What every build writes and reads, whichever implementation it uses.
TEST(FloatCharsTest, KnownNumbersHaveTheirTexts) {
  // Each case gives a double and three expected texts: the shortest without a format, the shortest
  // in scientific form, and scientific form with 14 digits after the point.
  struct Case {
    double x;
    const char* plain;
    const char* scientific;
    const char* scientific_14;
  };
  // The plain form takes whichever of fixed and scientific is shorter: 100 gives "100" rather than
  // "1e+02", but 1e5 gives "1e+05" (5 chars) rather than "100000" (6), and 0.0001 gives "1e-04"
  // rather than "0.0001"; 9007199254740993.0 already rounds to ...992 in the source, and 5e-324
  // with 14 digits shows its exact value 4.94065645841247e-324.
  const Case kCases[] = {
      {0.0, "0", "0e+00", "0.00000000000000e+00"},
      {-0.0, "-0", "-0e+00", "-0.00000000000000e+00"},
      {0.1, "0.1", "1e-01", "1.00000000000000e-01"},
      {12.34, "12.34", "1.234e+01", "1.23400000000000e+01"},
      {29.295, "29.295", "2.9295e+01", "2.92950000000000e+01"},
      {0.30000000000000004, "0.30000000000000004", "3.0000000000000004e-01",
       "3.00000000000000e-01"},
      {1.0 / 3, "0.3333333333333333", "3.333333333333333e-01",
       "3.33333333333333e-01"},
      {100.0, "100", "1e+02", "1.00000000000000e+02"},
      {1e5, "1e+05", "1e+05", "1.00000000000000e+05"},
      {123456.0, "123456", "1.23456e+05", "1.23456000000000e+05"},
      {0.0001, "1e-04", "1e-04", "1.00000000000000e-04"},
      {1.5e-5, "1.5e-05", "1.5e-05", "1.50000000000000e-05"},
      {123456789012345680000.0, "123456789012345683968",
       "1.2345678901234568e+20", "1.23456789012346e+20"},
      {1e23, "1e+23", "1e+23", "1.00000000000000e+23"},
      {9007199254740993.0, "9007199254740992", "9.007199254740992e+15",
       "9.00719925474099e+15"},
      {5e-324, "5e-324", "5e-324", "4.94065645841247e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308",
       "1.7976931348623157e+308", "1.79769313486232e+308"},
      {45000.999988425923, "45000.99998842592", "4.500099998842592e+04",
       "4.50009999884259e+04"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.plain);
    char text[64];
    auto r = base::ToChars(text, text + sizeof text, c.x);
    EXPECT_EQ(std::string(text, r.ptr), c.plain);
    r = base::ToChars(text, text + sizeof text, c.x,
                      std::chars_format::scientific);
    EXPECT_EQ(std::string(text, r.ptr), c.scientific);
    r = base::ToChars(text, text + sizeof text, c.x,
                      std::chars_format::scientific, 14);
    EXPECT_EQ(std::string(text, r.ptr), c.scientific_14);
    // Only the two shortest forms are read back, because the 14-digit form drops digits and would
    // not return the same bits.
    for (const char* written : {c.plain, c.scientific}) {
      double back = 42;
      const char* end = written + std::strlen(written);
      const auto read = base::FromChars(written, end, back);
      EXPECT_EQ(read.ec, std::errc());
      EXPECT_EQ(read.ptr, end);
      EXPECT_EQ(base::BitCast<uint64_t>(back), base::BitCast<uint64_t>(c.x));
    }
  }
}

// Where reading stops, and what it refuses.
TEST(FloatCharsTest, KnownTextsAreReadOrRefused) {
  // Each case gives a text, the error expected, how many characters are consumed, and the value
  // afterwards.
  struct Case {
    const char* text;
    std::errc ec;
    int used;
    double value;  // 42 where the value is left as it was
  };
  // Reading takes the longest valid prefix: "1e" and "1e+" stop after "1" because the exponent has
  // no digits, "12,5" stops at the comma, and "0x10" takes only the "0"; out-of-range texts are
  // consumed whole but leave the value at 42, and a leading "+" or space is refused outright.
  const Case kCases[] = {
      {"1.", std::errc(), 2, 1.0},
      {".5", std::errc(), 2, 0.5},
      {"1e", std::errc(), 1, 1.0},
      {"1e+", std::errc(), 1, 1.0},
      {"12,5", std::errc(), 2, 12.0},
      {"0x10", std::errc(), 1, 0.0},
      {"-INF", std::errc(), 4, -std::numeric_limits<double>::infinity()},
      {"infinityx", std::errc(), 8, std::numeric_limits<double>::infinity()},
      {"2e-320", std::errc(), 6, 2e-320},
      {"1e400", std::errc::result_out_of_range, 5, 42},
      {"1e-400", std::errc::result_out_of_range, 6, 42},
      {"+1", std::errc::invalid_argument, 0, 42},
      {" 1", std::errc::invalid_argument, 0, 42},
      {"", std::errc::invalid_argument, 0, 42},
      {"-", std::errc::invalid_argument, 0, 42},
      {".", std::errc::invalid_argument, 0, 42},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    double value = 42;
    const auto r = base::FromChars(c.text, c.text + std::strlen(c.text), value);
    EXPECT_EQ(r.ec, c.ec);
    EXPECT_EQ(r.ptr - c.text, c.used);
    EXPECT_EQ(value, c.value);
  }
}

// The forms compared: the shortest with and without a format, and printf's
// with a precision.
struct Form {
  const char* name;
  // When false, the overload without a format is called, since its result can differ from the one
  // with chars_format::general.
  bool has_format;
  std::chars_format format;
  // A precision of 0 or more picks the overload that takes one.
  int precision;  // below 0: shortest
};

// The tests below pick forms by position: 0 is plain, 4 is scientific with 14 digits, 5 is fixed
// with 2.
const Form kForms[] = {
    {"plain", false, std::chars_format::general, -1},
    {"scientific", true, std::chars_format::scientific, -1},
    {"fixed", true, std::chars_format::fixed, -1},
    {"general", true, std::chars_format::general, -1},
    {"scientific 14", true, std::chars_format::scientific, 14},
    {"fixed 2", true, std::chars_format::fixed, 2},
    {"general 15", true, std::chars_format::general, 15},
};

template <typename Fn>
std::string Written(Fn to_chars) {
  // 1200 characters leave room for the fixed forms of the largest and smallest doubles, which run
  // to a few hundred characters.
  char text[1200];
  const auto r = to_chars(text, text + sizeof text);
  // An error from either converter counts as a failure here, so both sides must fit their output
  // in the buffer.
  EXPECT_EQ(r.ec, std::errc());
  return std::string(text, r.ptr);
}

// Calls the same three overloads as Standard, so each Form compares like with like.
std::string Fallback(double x, const Form& f) {
  return Written([&](char* a, char* b) {
    if (!f.has_format) return base::fallback::ToChars(a, b, x);
    if (f.precision < 0) return base::fallback::ToChars(a, b, x, f.format);
    return base::fallback::ToChars(a, b, x, f.format, f.precision);
  });
}

#if defined(__cpp_lib_to_chars)

std::string Standard(double x, const Form& f) {
  return Written([&](char* a, char* b) {
    if (!f.has_format) return std::to_chars(a, b, x);
    if (f.precision < 0) return std::to_chars(a, b, x, f.format);
    return std::to_chars(a, b, x, f.format, f.precision);
  });
}

// Writes `x` in every form both ways; returns how many differed.
int CompareAllForms(double x) {
  int differing = 0;
  for (const Form& f : kForms) {
    const std::string expected = Standard(x, f);
    const std::string got = Fallback(x, f);
    if (got != expected) {
      ++differing;
      // The bits of x are printed as an integer so that the exact double can be rebuilt from the
      // failure message.
      ADD_FAILURE() << f.name << " of " << base::BitCast<uint64_t>(x)
                    << ": fallback " << got << ", standard " << expected;
    }
  }
  // The count lets the sweeping tests stop after a few mismatches instead of flooding the output.
  return differing;
}

// Values that include both zeros, the smallest subnormal, DBL_MIN, DBL_MAX, 2^53 and its
// unrepresentable neighbour, 2^32-1, and infinities and NaN.
const double kEdges[] = {
    0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 12.34, 29.295,
    100.0, 1e5, 123456.0, 1234567.0, 1e15, 1e16, 1e17, 1.5e17,
    123456789012345680000.0, 1e21, 1e22, 1e23, 0.0001, 0.00001, 1.5e-5,
    5e-324, 1e-323, 7.95382336469449e-310, 2.2250738585072014e-308, 2.2250738585072009e-308,
    1.7976931348623157e308, 9007199254740992.0, 9007199254740993.0,
    12345678901234567890.0, 0.30000000000000004, 1.0000000000000002,
    0.9999999999999999, 36892.5, 45000.999988425923, 4294967295.0,
    // Powers of two, where the gap below is half the gap above.
    8.0, 1024.0, 9.5367431640625e-07, 1.8014398509481984e16,
    5.764607523034235e17, 2.305843009213694e18, 1.152921504606847e18,
    std::ldexp(1.0, 1000), std::ldexp(1.0, -1000), std::ldexp(1.0, 60),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN()};

TEST(FloatCharsTest, EdgesAreWrittenAsTheStandardLibraryWritesThem) {
  for (double x : kEdges) {
    SCOPED_TRACE(x);
    CompareAllForms(x);
  }
}

TEST(FloatCharsTest, EveryPowerOfTwoIsWrittenAsTheStandardLibraryWritesIt) {
  int differing = 0;
  // The exponents run from -1074, the smallest subnormal, to 1023, the largest; the loop stops
  // once 5 forms have differed.
  for (int e = -1074; e <= 1023 && differing < 5; ++e) {
    differing += CompareAllForms(std::ldexp(1.0, e));
  }
}

TEST(FloatCharsTest, RandomDoublesAreWrittenAsTheStandardLibraryWritesThem) {
  // A fixed seed gives the same doubles on every run, so a failure can be repeated.
  std::mt19937_64 random(20240531);
  int differing = 0;
  for (int i = 0; i < 20'000 && differing < 5; ++i) {
    double x = base::BitCast<double>(random());
    // Random bits also make infinities and NaNs; only finite values are compared here.
    if (!std::isfinite(x)) continue;
    differing += CompareAllForms(x);
  }
}

// What registers and sheets hold: amounts in hundredths and thousandths,
// dates with times, and such values after sums and markups.
TEST(FloatCharsTest, EverydayNumbersAreWrittenAsTheStandardLibraryWritesThem) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> amount(-100'000'000, 100'000'000);
  int differing = 0;
  for (int i = 0; i < 10'000 && differing < 5; ++i) {
    // Up to ±100,000,000, so n / 100 reaches ±1,000,000.00 in hundredths and n / 1000 ±100,000.000
    // in thousandths.
    const double n = static_cast<double>(amount(random));
    differing += CompareAllForms(n / 100);
    differing += CompareAllForms(n / 1000);
    differing += CompareAllForms(n / 100 * 1.05);
    // n / 86400000 is n milliseconds as a fraction of a day, added to a whole day number.
    differing += CompareAllForms(36892 + n / 86400000);
  }
}

TEST(FloatCharsTest, TooSmallABufferIsRefusedAsTheStandardLibraryRefuses) {
  // Too small for each value: "12345" and "0.125" need 5 characters and "-1.5e+300" needs 9.
  char text[4];
  for (double x : {12345.0, 0.125, -1.5e300}) {
    SCOPED_TRACE(x);
    const auto r = base::fallback::ToChars(text, text + sizeof text, x);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    // On overflow the pointer must be the end of the buffer, as the standard library returns it.
    EXPECT_EQ(r.ptr, text + sizeof text);
    EXPECT_EQ(std::to_chars(text, text + sizeof text, x).ec, r.ec);
  }
}

// Reading: what is taken, where it stops, and what is refused.
TEST(FloatCharsTest, TextIsReadAsTheStandardLibraryReadsIt) {
  // Besides partial reads and refusals, the texts include values just above and below half of
  // 4.9406564584124654e-324, which decide rounding between 0 and the smallest subnormal, and
  // mantissas longer than a double holds.
  const char* const kTexts[] = {
      "0", "-0", "12.34", "1.", ".5", "-.5", "1e5", "1E-5", "1e", "1e+",
      "1e-x", "1.5e+308", "1e400", "-1e400", "1e-400", "2e-320", "inf",
      "-INF", "infinity", "infinityx", "nan", "nan(abc)", "nan(", "+1",
      " 1", "", "-", ".", "e5", "0x10", "12,5", "12.5abc",
      "0.30000000000000004", "4.9406564584124654e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324",
      "1797693134862315708145274237317043567981e269",
      "00000000000000000000000000000000000000001.5",
      "1234567890123456789012345678901234567890e-30",
  };
  const std::chars_format kFormats[] = {std::chars_format::general,
                                        std::chars_format::scientific,
                                        std::chars_format::fixed};
  // Each text is read in all three formats, because scientific requires an exponent and fixed
  // accepts none, which moves where reading stops.
  for (const char* text : kTexts) {
    for (std::chars_format format : kFormats) {
      SCOPED_TRACE(std::string("\"") + text + "\" in format " +
                   std::to_string(static_cast<int>(format)));
      const char* end = text + std::strlen(text);
      double expected = 42, got = 42;
      const auto e = std::from_chars(text, end, expected, format);
      const auto g = base::fallback::FromChars(text, end, got, format);
      EXPECT_EQ(g.ec, e.ec);
      // Offsets rather than raw pointers, so that a mismatch prints as readable numbers.
      EXPECT_EQ(g.ptr - text, e.ptr - text);
      // NaN never equals itself and its payload may differ, so only that both are NaN is checked.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(base::BitCast<uint64_t>(got), base::BitCast<uint64_t>(expected));
      }
    }
  }
}

#endif  // __cpp_lib_to_chars

TEST(FloatCharsTest, WrittenDoublesReadBackToTheSameBits) {
  std::mt19937_64 random(11);
  int differing = 0;
  for (int i = 0; i < 10'000 && differing < 5; ++i) {
    const double x = base::BitCast<double>(random());
    if (!std::isfinite(x)) continue;
    for (const Form& f : kForms) {
      // Forms with a precision below 17 can drop digits, so only the shortest forms are expected
      // to read back exactly.
      if (f.precision >= 0 && f.precision < 17) continue;
      const std::string text = Fallback(x, f);
      double back = 0;
      const auto r = base::fallback::FromChars(
          text.data(), text.data() + text.size(), back,
          std::chars_format::general);
      // The whole text must be consumed, not only a prefix that happens to give the same value.
      if (r.ec != std::errc() || back != x ||
          r.ptr != text.data() + text.size()) {
        ++differing;
        ADD_FAILURE() << f.name << " " << text << " read back as " << back;
      }
    }
  }
}

// A comma as the decimal point in the user's locale changes nothing.
TEST(FloatCharsTest, TheUsersLocaleChangesNothing) {
  // A locale whose decimal separator is a comma; the test is skipped where it is not installed.
  const locale_t comma = newlocale(LC_ALL_MASK, "uk_UA.UTF-8", locale_t{});
  if (comma == locale_t{}) GTEST_SKIP() << "uk_UA.UTF-8 is not installed";
  // uselocale changes only this thread's locale and returns the one in force before, which is
  // restored at the end.
  const locale_t before = uselocale(comma);
  for (double x : {12.34, 1.5e-7, 123456789.125, 1e300}) {
    SCOPED_TRACE(x);
    // The reference texts are written under the previous locale on each pass, then compared with
    // those written under the comma locale.
    uselocale(before);
    const std::string in_c[] = {Fallback(x, kForms[0]), Fallback(x, kForms[4]),
                                Fallback(x, kForms[5])};
    uselocale(comma);
    EXPECT_EQ(Fallback(x, kForms[0]), in_c[0]);
    EXPECT_EQ(Fallback(x, kForms[4]), in_c[1]);
    EXPECT_EQ(Fallback(x, kForms[5]), in_c[2]);
    double back = 0;
    const std::string text = in_c[0];
    // A reader that followed the locale would stop at the period, so 12.34 would read back as 12
    // and fail the comparison below.
    base::fallback::FromChars(text.data(), text.data() + text.size(), back,
                              std::chars_format::general);
    EXPECT_EQ(back, x);
  }
  // The previous locale is put back before the comma locale is freed, because freeing the locale a
  // thread is still using is undefined.
  uselocale(before);
  freelocale(comma);
}

}  // namespace
