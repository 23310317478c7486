// The readings of a cell value: tables of values and what each reading
// makes of them, the exact halves of the scaled reading, dense round trips
// of the amounts the sheets hold, and the user's number format.
#include "ole/variant_conv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "ole/testing/date_format_scope.h"
#include "ole/testing/number_format_scope.h"

namespace {

using ole::CellError;
using ole::Variant;
using testing_support::CFormat;
using testing_support::DateFormatScope;
using testing_support::NumberFormatScope;
using ::testing::HasSubstr;

// Edges of the signed 64- and 32-bit ranges, used in the tables below.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
// NaN and the infinities test how the readings refuse numbers that are not finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Short builders that keep each table row on one line.
Variant R8(double x) { return Variant::R8(x); }
Variant S(const char* s) { return Variant::Str(s); }
Variant Err(CellError e) { return Variant::Error(e); }
// An array value, which every reading below refuses.
Variant Arr() { return ole::VarArrayCreate(1, 3); }

// Builds the trace label from the type name and the value. %.17g prints enough digits to tell
// neighbouring doubles apart, so 0.1 + 0.2 shows as 0.30000000000000004.
std::string Label(const Variant& v) {
  std::string s = ole::VarTypeName(v.type());
  char buf[64];
  switch (v.type()) {
    case ole::VarType::R8:
    case ole::VarType::Date:
      std::snprintf(buf, sizeof buf, " %.17g", v.NumberValue());
      return s + buf;
    case ole::VarType::Str: return s + " \"" + v.AsStr() + "\"";
    case ole::VarType::Bool: return s + (v.AsBool() ? " true" : " false");
    case ole::VarType::I8: return s + " " + std::to_string(v.AsI8());
    case ole::VarType::Error: return s + " " + ole::CellErrorText(v.AsError());
    case ole::VarType::Empty:
    // Empty and Array are labelled by their type name alone.
    case ole::VarType::Array: return s;
    // The remaining numeric kinds are printed through NumberValue, like doubles.
    default:
      std::snprintf(buf, sizeof buf, " %.17g", v.NumberValue());
      return s + buf;
  }
}

// One row of a table: a value, and what the reading gives, or a part of the
// text of the error it raises.
template <typename T>
struct Case {
  // When want is set, the reading must return it. When want is empty, the reading must raise
  // ConversionError whose text contains errorPart.
  Variant in;
  std::optional<T> want;
  std::string errorPart;
};

template <typename T>
Case<T> Ok(Variant in, T want) {
  return Case<T>{std::move(in), want, ""};
}
template <typename T>
Case<T> Fails(Variant in, std::string errorPart) {
  return Case<T>{std::move(in), std::nullopt, std::move(errorPart)};
}

// Runs the reading on each case under the trace of its label. Any exception in a case that should
// succeed is reported with its text. A failing case that returns has its value printed through <<,
// which is why Whole has operator<<.
template <typename T, typename Read>
void CheckTable(const std::vector<Case<T>>& cases, Read read) {
  for (const Case<T>& c : cases) {
    SCOPED_TRACE(Label(c.in));
    if (c.want.has_value()) {
      try {
        EXPECT_EQ(read(c.in), *c.want);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "raised: " << e.what();
      }
    } else {
      try {
        const T got = read(c.in);
        ADD_FAILURE() << "read as " << got << " instead of failing";
      } catch (const ole::ConversionError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.errorPart));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Whole-number reading

// What a whole-number reading gives: the number, or a fraction it refuses.
struct Whole {
  // whole is false for a refused fraction. value is then 0, so every refusal compares equal to
  // kFraction.
  bool whole = true;
  int64_t value = 0;
  friend bool operator==(const Whole&, const Whole&) = default;
};
std::ostream& operator<<(std::ostream& os, const Whole& w) {
  if (w.whole) return os << w.value;
  return os << "a fraction";
}
Whole W(int64_t value) { return Whole{true, value}; }
const Whole kFraction{false, 0};

// out starts at 77 as a mark. VarToWhole returns false for a fraction and must then leave out
// untouched. Range, text and error-value failures throw instead and reach CheckTable's catch.
template <class Int>
Whole ReadWhole(const Variant& v, bool percent) {
  Int out = 77;
  if (ole::VarToWhole(v, percent, out)) return W(out);
  EXPECT_EQ(out, 77) << "a fraction must leave the result as it was";
  return kFraction;
}

TEST(WholeNumberReading, Int32Table) {
  // CFormat has a decimal point and no grouping, so "1,5" and "1 234" are not numbers in this
  // table.
  NumberFormatScope scope(CFormat());
  const char* range = "вне допустимого диапазона";
  using C = Case<Whole>;
  // A fraction is refused however small or close to whole, never rounded. For example,
  // 0.49999999999999994 and 2.0000000000000004 are both fractions. true reads as -1. Texts may
  // carry a sign, leading zeros, a trailing point and an exponent whose result is whole ("0.5e1"
  // is 5). "1e-400" counts as a fraction, not zero, while "1e400" is out of range. Hex, inf, nan,
  // inner spaces and percent signs are refused as text.
  const std::vector<C> cases = {
      Ok(Variant(), W(0)),
      Ok(Variant::Bool(true), W(-1)),
      Ok(Variant::Bool(false), W(0)),
      // A fraction is never rounded away, however small, either sign.
      Ok(R8(0.5), kFraction),
      Ok(R8(1.5), kFraction),
      Ok(R8(2.5), kFraction),
      Ok(R8(-2.5), kFraction),
      Ok(R8(0.49999999999999994), kFraction),
      Ok(R8(2.0000000000000004), kFraction),
      Ok(R8(1e-300), kFraction),
      Ok(R8(12), W(12)),
      Ok(R8(-0.0), W(0)),
      // Dates are their day numbers; a time of day is a fraction.
      Ok(Variant::Date(42136.0), W(42136)),
      Ok(Variant::Date(42136.5), kFraction),
      // The whole-number kinds, and the 32-bit edges.
      Ok(Variant::UI1(255), W(255)),
      Ok(Variant::I2(-32768), W(-32768)),
      Ok(Variant::I4(kI32Min), W(kI32Min)),
      Ok(Variant::UI4(2147483647u), W(kI32Max)),
      Fails<Whole>(Variant::UI4(2147483648u), "2147483648"),
      Fails<Whole>(Variant::UI4(4294967295u), range),
      Fails<Whole>(Variant::I8(-2147483649LL), "-2147483649"),
      Ok(Variant::I8(-2147483648LL), W(kI32Min)),
      Ok(R8(2147483647.0), W(kI32Max)),
      Ok(R8(2147483647.4999998), kFraction),
      Fails<Whole>(R8(2147483648.0), "Число 2147483648 " + std::string(range)),
      Ok(R8(-2147483648.0), W(kI32Min)),
      Fails<Whole>(R8(-2147483649.0), range),
      Fails<Whole>(R8(1e20), "1E20"),
      Fails<Whole>(R8(kNaN), "не является числом"),
      Fails<Whole>(R8(kInf), range),
      Fails<Whole>(R8(-kInf), range),
      // Numbers typed as text.
      Ok(S("12"), W(12)),
      Ok(S(" 12 "), W(12)),
      Ok(S("\xC2\xA0"
           "12\t"),
         W(12)),
      Ok(S("+12"), W(12)),
      Ok(S("-12"), W(-12)),
      Ok(S("00012"), W(12)),
      Ok(S("3.0"), W(3)),
      Ok(S("3.000"), W(3)),
      Ok(S("2.5"), kFraction),
      Ok(S("2.50"), kFraction),
      Ok(S("2.5000000000000000000001"), kFraction),
      Ok(S("1e3"), W(1000)),
      Ok(S("1.5E1"), W(15)),
      Ok(S(".5"), kFraction),
      Ok(S("5."), W(5)),
      Ok(S("0.5e1"), W(5)),
      Ok(S("250e-2"), kFraction),
      Ok(S("1e-400"), kFraction),
      Ok(S("2147483647"), W(kI32Max)),
      Ok(S("2147483647.5"), kFraction),
      Fails<Whole>(S("2147483648"), "\"2147483648\""),
      Ok(S("-2147483648"), W(kI32Min)),
      Fails<Whole>(S("-2147483649"), range),
      Fails<Whole>(S("1e400"), range),
      // Texts that are no number.
      Fails<Whole>(S("abc"), "Не удалось преобразовать текст \"abc\" в число"),
      Fails<Whole>(S(""), "\"\""),
      Fails<Whole>(S("   "), "текст"),
      Fails<Whole>(S("12 шт"), "12 шт"),
      Fails<Whole>(S("1,5"), "1,5"),
      Fails<Whole>(S("- 5"), "текст"),
      Fails<Whole>(S("1e"), "текст"),
      Fails<Whole>(S("e5"), "текст"),
      Fails<Whole>(S("."), "текст"),
      Fails<Whole>(S("0x10"), "текст"),
      Fails<Whole>(S("inf"), "текст"),
      Fails<Whole>(S("nan"), "текст"),
      Fails<Whole>(S("1 234"), "текст"),
      Fails<Whole>(S("--1"), "текст"),
      Fails<Whole>(S("1.2.3"), "текст"),
      Fails<Whole>(S("12%"), "текст"),
      Fails<Whole>(S("(12)"), "текст"),
      Fails<Whole>(S("１２"), "текст"),  // full-width digits
      // Error values and arrays.
      Fails<Whole>(Err(CellError::NA), "значение ошибки #N/A"),
      Fails<Whole>(Err(CellError::Div0), "#DIV/0!"),
      Fails<Whole>(Arr(), "массив"),
  };
  // Reads into int32_t without percent, so 2147483648 is out of range while -2147483648 reads.
  CheckTable(cases, [](const Variant& v) { return ReadWhole<int32_t>(v, false); });
}

// Under a percent format a number is the hundredfold the sheet shows,
// worked out in decimal; a text is read as it stands.
TEST(WholeNumberReading, PercentIsTheHundredfoldShown) {
  NumberFormatScope scope(CFormat());
  // 0.29 expects 29 although 0.29 x 100 is 28.999999999999996 in binary. 0.075 gives 7.5, a
  // fraction. 21474836.47 gives 2147483647, while .48 is out of range and the message shows
  // "2147483648%". The text "0.07" stays 0.07, a fraction, not 7.
  const std::vector<Case<Whole>> cases = {
      Ok(R8(0.07), W(7)),
      Ok(R8(0.1), W(10)),
      Ok(R8(1.0), W(100)),
      Ok(R8(0.29), W(29)),  // 0.29 x 100 is 28.999999999999996 in binary
      Ok(R8(0.075), kFraction),
      Ok(R8(-0.03), W(-3)),
      Ok(R8(21474836.47), W(kI32Max)),
      Fails<Whole>(R8(21474836.48), "2147483648%"),
      Ok(Variant::UI1(1), W(100)),
      Ok(Variant::I8(-5), W(-500)),
      Ok(Variant::Bool(true), W(-100)),
      Ok(Variant(), W(0)),
      Ok(S("7"), W(7)),
      Ok(S("0.07"), kFraction),
  };
  CheckTable(cases, [](const Variant& v) { return ReadWhole<int32_t>(v, true); });
}

TEST(WholeNumberReading, Int64EdgesAreExact) {
  NumberFormatScope scope(CFormat());
  const char* range = "вне допустимого диапазона";
  // 2^63 as a double, one above kI64Max, so it is refused. -2^63 equals kI64Min, yet it is refused
  // too: its shortest decimal, -9.223372036854776E18, lies below kI64Min.
  const double twoTo63 = 9223372036854775808.0;
  const std::vector<Case<Whole>> cases = {
      // A double this large is the shortest decimal that reads back as it,
      // which is what the sheet shows: 9.223372036854775E18.
      Ok(R8(std::nextafter(twoTo63, 0.0)), W(9223372036854775000)),
      Fails<Whole>(R8(twoTo63), range),
      Fails<Whole>(R8(-twoTo63), range),
      Ok(Variant::I8(kI64Max), W(kI64Max)),
      Ok(Variant::I8(kI64Min), W(kI64Min)),
      Ok(Variant::UI4(4294967295u), W(4294967295)),
      Ok(S("9223372036854775807"), W(kI64Max)),
      Fails<Whole>(S("9223372036854775808"), "\"9223372036854775808\""),
      Ok(S("-9223372036854775808"), W(kI64Min)),
      Fails<Whole>(S("-9223372036854775809"), range),
      Ok(S("9223372036854775806.5"), kFraction),
      Ok(S("-9223372036854775808.0"), W(kI64Min)),
      Ok(S("1e18"), W(1000000000000000000)),
      Ok(S("9.223372036854775807e18"), W(kI64Max)),
      Fails<Whole>(S("1e19"), range),
      Fails<Whole>(S("99999999999999999999999"), range),
      Ok(S("9999999999999"), W(9999999999999)),
      Ok(R8(4503599627370495.5), kFraction),
      Ok(R8(4503599627370496.0), W(4503599627370496)),
      Ok(R8(1e13), W(10000000000000)),
      Ok(R8(9999999999999.0), W(9999999999999)),
      Ok(R8(9999999999999.5), kFraction),
      Ok(R8(4820000000001.0), W(4820000000001)),
      Ok(Variant::Date(73051.0), W(73051)),
      Fails<Whole>(Err(CellError::Value), "#VALUE!"),
  };
  // Reads into int64_t, so the 64-bit edges and large texts apply.
  CheckTable(cases, [](const Variant& v) { return ReadWhole<int64_t>(v, false); });
}

// Whole doubles read as themselves and fractions never read, over random
// values of the 32-bit range and whole values of the doubles' exact range.
TEST(WholeNumberReading, WholeDoublesReadAndFractionsNever) {
  // A fixed seed makes any failure repeat on the next run.
  std::mt19937_64 rng(347);
  std::uniform_int_distribution<int32_t> whole32(kI32Min, kI32Max);
  // Every integer from -2^53 to 2^53 is exactly a double, so the cast below loses nothing.
  std::uniform_int_distribution<int64_t> whole53(-(int64_t{1} << 53),
                                                 int64_t{1} << 53);
  std::uniform_real_distribution<double> part(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const int32_t w = whole32(rng);
    ASSERT_EQ(ReadWhole<int32_t>(R8(w), false), W(w));
    const int64_t big = whole53(rng);
    ASSERT_EQ(ReadWhole<int64_t>(R8(static_cast<double>(big)), false), W(big));
    const double x = static_cast<double>(w) + part(rng);
    // Adding the random part can round x back to a whole double, for example when the part is
    // close to 1. Such values are skipped. The fraction is read as int64_t, so no range error can
    // hide a wrong answer.
    if (x != std::trunc(x)) {
      ASSERT_EQ(ReadWhole<int64_t>(R8(x), false), kFraction) << x;
    }
  }
}

// ---------------------------------------------------------------------------
// Scaled reading

struct ScaledCase {
  // decimals is the number of places kept; want, errorPart and percent work as in Case.
  int decimals;
  Variant in;
  std::optional<int64_t> want;
  bool rounded;  // more places than `decimals`
  std::string errorPart;
  bool percent = false;
};

TEST(ScaledReading, Table) {
  NumberFormatScope scope(CFormat());
  const char* large = "слишком велико по абсолютной величине";
  // One rounding, half away from zero, applied to the digits the sheet shows. The double 2.0025
  // lies just below 2.0025 yet gives 2003. 29.295 gives 2930, while 29.294999999999998, a
  // different double, gives 2929. 0.1 + 0.2 gives 300 and is flagged rounded because of its binary
  // tail. I8 9223372036854776 times 1000 passes kI64Max and is refused. "92233720368547758.075"
  // rounds up past kI64Max and is refused.
  const std::vector<ScaledCase> cases = {
      // One rounding, an exact half away from zero, as the sheet shows it.
      {3, R8(0.0005), 1, true, ""},
      {3, R8(0.0015), 2, true, ""},
      {3, R8(0.00049999), 0, true, ""},
      {3, R8(1.2345), 1235, true, ""},
      {3, R8(2.0025), 2003, true, ""},
      {3, R8(4294967.0005), 4294967001, true, ""},
      {3, R8(4294967.0006), 4294967001, true, ""},
      {3, R8(4294967.0), 4294967000, false, ""},
      {3, R8(1234.567), 1234567, false, ""},
      {3, R8(1.5), 1500, false, ""},
      {2, R8(12.345), 1235, true, ""},
      {2, R8(29.294999999999998), 2929, true, ""},
      {2, R8(29.295), 2930, true, ""},
      {2, R8(99.995), 10000, true, ""},
      {2, R8(99.994), 9999, true, ""},
      {2, R8(99.99), 9999, false, ""},
      {2, R8(0.015), 2, true, ""},
      {2, R8(0.005), 1, true, ""},
      {2, R8(10.5), 1050, false, ""},
      {2, R8(42949672.0), 4294967200, false, ""},
      {2, R8(42949672.01), 4294967201, false, ""},
      {2, R8(-0.01), -1, false, ""},
      {3, R8(-0.001), -1, false, ""},
      {3, R8(-0.0015), -2, true, ""},
      {3, R8(-0.0005), -1, true, ""},
      {3, R8(-0.0004), 0, true, ""},
      {3, R8(0.00050005), 1, true, ""},
      {3, R8(0.00049995), 0, true, ""},
      {3, R8(0.00250005), 3, true, ""},
      {2, R8(1.23e-10), 0, true, ""},
      // The sum of two doubles shows its binary tail among its digits.
      {3, R8(0.1 + 0.2), 300, true, ""},
      {2, Variant::Date(1.5), 150, false, ""},
      {3, Variant(), 0, false, ""},
      {3, Variant::Bool(true), -1000, false, ""},
      {2, Variant::Bool(false), 0, false, ""},
      {2, Variant::UI1(7), 700, false, ""},
      {3, Variant::UI4(4294967295u), 4294967295000, false, ""},
      {3, Variant::I8(9223372036854775), 9223372036854775000, false, ""},
      {3, Variant::I8(9223372036854776), std::nullopt, false, large},
      {2, Variant::I8(kI64Max), std::nullopt, false, large},
      {2, Variant::I8(kI64Min), std::nullopt, false, large},
      {0, R8(2.5), 3, true, ""},
      {0, R8(-2.5), -3, true, ""},
      // Texts, and the edges of the signed 64-bit count.
      {3, S("1.2345"), 1235, true, ""},
      {3, S("0.0015"), 2, true, ""},
      {2, S(" -0.01 "), -1, false, ""},
      {2, S("12.3400"), 1234, false, ""},
      {2, S("92233720368547758.07"), kI64Max, false, ""},
      {2, S("92233720368547758.074"), kI64Max, true, ""},
      {2, S("92233720368547758.075"), std::nullopt, false, large},
      {2, S("-92233720368547758.08"), kI64Min, false, ""},
      {2, S("-92233720368547758.085"), std::nullopt, false, large},
      {3, R8(1e15), 1000000000000000000, false, ""},
      {3, R8(1e17), std::nullopt, false, "Число 1E17 " + std::string(large)},
      {3, R8(kNaN), std::nullopt, false, "не является числом"},
      {3, R8(kInf), std::nullopt, false, large},
      {3, S("abc"), std::nullopt, false, "\"abc\""},
      {3, S("1,5"), std::nullopt, false, "\"1,5\""},
      {3, Err(CellError::NA), std::nullopt, false, "#N/A"},
      {2, Arr(), std::nullopt, false, "массив"},
      // Percentages: the hundredfold shown, in decimal.
      {2, R8(0.1), 1000, false, "", true},
      {2, R8(0.075), 750, false, "", true},
      {2, R8(0.07), 700, false, "", true},
      {2, R8(0.12345), 1235, true, "", true},
      {2, R8(0.0012345), 12, true, "", true},
      {3, R8(0.1), 10000, false, "", true},
      {2, Variant::UI1(1), 10000, false, "", true},
      {2, S("10"), 1000, false, "", true},
      {2, S("0.1"), 10, false, "", true},
  };
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(Label(c.in) + " to " + std::to_string(c.decimals) +
                 " places" + (c.percent ? " as a percentage" : ""));
    // Starts rounded at the opposite of the expected flag, so the check proves that VarToScaled
    // writes it.
    bool rounded = !c.rounded;
    if (c.want.has_value()) {
      try {
        EXPECT_EQ(ole::VarToScaled(c.in, c.decimals, c.percent, rounded),
                  *c.want);
        EXPECT_EQ(rounded, c.rounded);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "raised: " << e.what();
      }
    } else {
      try {
        const int64_t got = ole::VarToScaled(c.in, c.decimals, c.percent, rounded);
        ADD_FAILURE() << "read as " << got << " instead of failing";
      } catch (const ole::ConversionError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.errorPart));
      }
    }
  }
}

TEST(ScaledReading, PlacesAreZeroToNine) {
  bool rounded = false;
  for (int decimals : {-1, 10, 100}) {
    // Places outside 0..9 raise std::invalid_argument, a different exception from the
    // ConversionError that bad values raise.
    EXPECT_THROW(ole::VarToScaled(R8(1.0), decimals, false, rounded),
                 std::invalid_argument)
        << decimals;
  }
}

// Computes 10^n by repeated multiplication. It fits uint64_t up to n = 19, and n of zero or below
// gives 1.
uint64_t Pow10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The amount a decimal text stands for, worked out on its digits: the
// number n / 10^fractionDigits times 10^scale, rounded once to a whole
// number, an exact half away from zero.
int64_t ExpectedScaled(bool negative, uint64_t n, int fractionDigits,
                       int scale) {
  uint64_t amount = 0;
  // Example: "1.2345" at three places has n = 12345 and fractionDigits = 4. shift is -1 and d is
  // 10, so amount is 1234. The remainder 5 doubles to 10, which is at least d, so the result is
  // 1235.
  const int shift = scale - fractionDigits;
  if (shift >= 0) {
    amount = n * Pow10(shift);
  } else {
    const uint64_t d = Pow10(-shift);
    amount = n / d;
    if (2 * (n % d) >= d) ++amount;
  }
  return negative ? -static_cast<int64_t>(amount) : static_cast<int64_t>(amount);
}

std::string DecimalText(bool negative, uint64_t n, int fractionDigits) {
  std::string digits = std::to_string(n);
  // Pads with zeros so that at least one digit stands before the point. For example, n = 5 with 3
  // digits becomes "0005" and then "0.005". With 0 digits no point is added.
  if (static_cast<int>(digits.size()) <= fractionDigits) {
    digits.insert(0, static_cast<size_t>(fractionDigits) + 1 - digits.size(),
                  '0');
  }
  if (fractionDigits > 0) {
    digits.insert(digits.size() - static_cast<size_t>(fractionDigits), ".");
  }
  return (negative ? "-" : "") + digits;
}

// Random decimals of up to fifteen digits: half of them plain, half built so
// that the digits after the column's places sit at or next to a half (5,
// 49, 50, 51, 4999 ...). The text, and the double it reads as, give the
// amount the digits stand for, and say whether places were dropped.
TEST(ScaledReading, DecimalTextsAndTheirDoublesMatchTheirDigits) {
  NumberFormatScope scope(CFormat());
  std::mt19937_64 rng(2025);
  // Returns a uniform value from 0 to n - 1; n must be at least 1.
  auto below = [&](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
  };
  const char* const nearHalf[] = {"5", "49", "50", "51", "4999", "5001", "0", "9"};
  for (int i = 0; i < 200000; ++i) {
    // Every fifth text is negative, and every third is read at two places instead of three.
    const bool negative = i % 5 == 0;
    const int scale = i % 3 == 0 ? 2 : 3;
    uint64_t n = 0;
    int fractionDigits = 0;
    if (i % 2 == 0) {
      // The amount's digits, then the tail the rounding drops.
      const uint64_t amount = below(4) == 0 ? below(100) : below(1000000000);
      const std::string tail = nearHalf[below(8)];
      n = amount * Pow10(static_cast<int>(tail.size())) + std::stoull(tail);
      fractionDigits = scale + static_cast<int>(tail.size());
    } else {
      // Plain texts have up to seven fraction digits and an integer part below 10^7.
      fractionDigits = static_cast<int>(below(8));
      n = below(10000000) * Pow10(fractionDigits) + below(Pow10(fractionDigits));
    }
    const std::string text = DecimalText(negative, n, fractionDigits);
    const int64_t want = ExpectedScaled(negative, n, fractionDigits, scale);
    // Places count as dropped only when a digit beyond the scale is not zero, so "1.2300" at two
    // places is not rounded.
    const bool dropped =
        fractionDigits > scale && n % Pow10(fractionDigits - scale) != 0;
    bool rounded = !dropped;
    ASSERT_EQ(ole::VarToScaled(Variant::Str(text), scale, false, rounded), want)
        << text << " to " << scale << " places";
    ASSERT_EQ(rounded, dropped) << text;
    rounded = !dropped;
    // The same text read by strtod in the C locale must give the same amount and flag, so the
    // scaled reading of a double follows its decimal digits.
    ASSERT_EQ(ole::VarToScaled(R8(std::strtod(text.c_str(), nullptr)), scale,
                               false, rounded),
              want)
        << text << " as a double to " << scale << " places";
    ASSERT_EQ(rounded, dropped) << text << " as a double";
  }
}

// Every amount written as amount / divisor, worked out in extended
// precision and stored as a double, reads back as that amount.
double Written(uint32_t amount, int divisor) {
  // Divides in long double and then rounds the quotient to a double.
  return static_cast<double>(static_cast<long double>(amount) / divisor);
}

int64_t ReadBack(double x, int decimals) {
  // Starts at true; an amount written exactly must come back unrounded.
  bool rounded = true;
  const int64_t got = ole::VarToScaled(R8(x), decimals, false, rounded);
  EXPECT_FALSE(rounded) << x;
  return got;
}

TEST(ScaledReading, EveryPercentReadsBack) {
  // Covers every hundredth from 0.00 to 100.00. As a percentage, 1234 is stored as 0.1234, shown
  // as 12.34%, and must read back as 1234.
  for (uint32_t percent = 0; percent <= 10000; ++percent) {
    ASSERT_EQ(ReadBack(Written(percent, 100), 2), percent);
    // And typed as a percentage: the fraction that shows it.
    bool rounded = true;
    ASSERT_EQ(ole::VarToScaled(R8(percent / 10000.0), 2, true, rounded),
              percent);
    ASSERT_FALSE(rounded) << percent;
  }
}

void ExpectStockAndPriceReadBack(uint32_t amount) {
  // Each amount is read as a stock with three places and as a price with two.
  ASSERT_EQ(ReadBack(Written(amount, 1000), 3), amount);
  ASSERT_EQ(ReadBack(Written(amount, 100), 2), amount);
}

TEST(ScaledReading, StockAndPriceReadBackDensely) {
  // The largest 32-bit unsigned amount.
  constexpr uint64_t kTop = 4294967295u;
  // Both ends of the range whole, a stride through it, and random values.
  for (uint64_t a = 0; a < 300000; ++a) {
    ExpectStockAndPriceReadBack(static_cast<uint32_t>(a));
    ExpectStockAndPriceReadBack(static_cast<uint32_t>(kTop - a));
  }
  for (uint64_t a = 300000; a < kTop; a += 4093) {
    ExpectStockAndPriceReadBack(static_cast<uint32_t>(a));
  }
  std::mt19937 rng(4294967);
  for (int i = 0; i < 500000; ++i) {
    ExpectStockAndPriceReadBack(static_cast<uint32_t>(rng()));
  }
}

// ---------------------------------------------------------------------------
// A number as a message shows it

TEST(ShownNumberText, AllItsDigitsWithTheUsersSeparator) {
  // Each case holds the value, the percent flag, and the expected text under a point format and
  // under a comma format with a grouping mark. All the digits of the double are shown, not
  // fifteen. No grouping is inserted, and the exponent form starts past fifteen integer digits. A
  // text or an empty value shows nothing.
  const struct {
    Variant in;
    bool percent;
    const char* point;
    const char* comma;
  } cases[] = {
      {R8(29.294999999999998), false, "29.294999999999998", "29,294999999999998"},
      {R8(12.345), false, "12.345", "12,345"},
      {R8(0.1 + 0.2), false, "0.30000000000000004", "0,30000000000000004"},
      {R8(100.0), false, "100", "100"},
      {R8(-0.5), false, "-0.5", "-0,5"},
      {R8(0.0), false, "0", "0"},
      {R8(0.000012), false, "0.000012", "0,000012"},
      {R8(1.5e-7), false, "1.5E-7", "1,5E-7"},
      {R8(1e20), false, "1E20", "1E20"},
      {R8(123456789012345.0), false, "123456789012345", "123456789012345"},
      {R8(1234567890123456.0), false, "1.234567890123456E15", "1,234567890123456E15"},
      {Variant::Date(540.0), false, "540", "540"},
      {Variant::I8(-7), false, "-7", "-7"},
      {R8(0.075), true, "7.5%", "7,5%"},
      {R8(0.1), true, "10%", "10%"},
      {R8(1.0), true, "100%", "100%"},
      {Variant::UI1(3), true, "300%", "300%"},
      {R8(kNaN), false, "NAN", "NAN"},
      {S("1.5"), false, "", ""},
      {Variant(), false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Label(c.in));
    {
      // This scope ends before the comma scope below, so the point format is restored first.
      NumberFormatScope scope(CFormat());
      EXPECT_EQ(ole::ShownNumberText(c.in, c.percent), c.point);
    }
    NumberFormatScope scope(ole::NumberFormat{",", "\xE2\x80\xAF"});
    EXPECT_EQ(ole::ShownNumberText(c.in, c.percent), c.comma);
  }
}

// ---------------------------------------------------------------------------
// Date-time reading

TEST(DateTimeReading, Table) {
  NumberFormatScope scope(CFormat());
  DateFormatScope dates(ole::DateFormat{ole::DateOrder::DayMonthYear, '.'});
  // true reads as -1. "1e-400" underflows to 0 while "1e400" is out of range. "12.05.2015 8.30" is
  // refused because a time needs a colon, and the message lists the shapes that are accepted.
  const std::vector<Case<double>> cases = {
      Ok(Variant::Date(42136.354166666664), 42136.354166666664),
      Ok(R8(0.5), 0.5),
      Ok(R8(-3.25), -3.25),
      Ok(Variant(), 0.0),
      Ok(Variant::Bool(true), -1.0),
      Ok(Variant::Bool(false), 0.0),
      Ok(Variant::I4(36892), 36892.0),
      Ok(Variant::UI1(1), 1.0),
      Ok(Variant::I8(73051), 73051.0),
      Ok(S("42136.5"), 42136.5),
      Ok(S(" -1 "), -1.0),
      Ok(S("0.35416666666666669"), 0.35416666666666669),
      Ok(S("1e-400"), 0.0),
      Fails<double>(S("1e400"), "вне допустимого диапазона"),
      // Dates and times typed as text, as they show.
      Ok(S("12.05.2015 08:30"), 42136.354166666664),
      Ok(S("12.05.2015"), 42136.0),
      Ok(S("08:30"), 0.35416666666666669),
      Fails<double>(S("12.05.2015 8.30"),
                    "Не удалось прочитать текст \"12.05.2015 8.30\" как дату "
                    "и время: ожидается дата и время (ДД.ММ.ГГГГ чч:мм или "
                    "ГГГГ-ММ-ДД чч:мм), время (чч:мм) или число дней"),
      Fails<double>(S("abc"), "\"abc\""),
      Fails<double>(Err(CellError::Value), "#VALUE!"),
      Fails<double>(Err(CellError::Ref), "#REF!"),
      Fails<double>(Arr(), "массив"),
  };
  // Dates and times read as their day numbers, a time of day being the fraction of a day.
  CheckTable(cases, [](const Variant& v) { return ole::VarToDateTime(v); });
  // Not a number stays so, for the range test after it to refuse.
  EXPECT_TRUE(std::isnan(ole::VarToDateTime(R8(kNaN))));
}

// A date typed as text reads as the date it shows: in the user's order
// with the user's mark, or as ISO 8601 in any locale.
TEST(DateTimeReading, TextDatesInTheUsersOrderAndIso) {
  using ole::DateOrder;
  const ole::DateFormat dmy{DateOrder::DayMonthYear, '.'};
  const ole::DateFormat mdy{DateOrder::MonthDayYear, '/'};
  const ole::DateFormat ymd{DateOrder::YearMonthDay, '-'};
  const double christmas = 46381.4375;  // 25.12.2026 10:30
  const struct {
    ole::DateFormat format;
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {dmy, "25.12.2026 10:30", christmas},
      {dmy, "25.12.2026  10:30:00", christmas},
      {dmy, "\xC2\xA0" "25.12.2026 10:30 ", christmas},
      {dmy, "25.12.26 10:30", christmas},
      {dmy, "5.1.2001", 36896.0},
      {dmy, "01.01.2001 00:00", 36892.0},
      {dmy, "01.01.2100 00:00", 73051.0},
      {dmy, "31.12.2029", 47483.0},
      {dmy, "1.1.30", 10959.0},  // 1930: two digits from 30 up
      {dmy, "29.02.2024 23:59:59", 45351.99998842592},
      {dmy, "31.12.2026 24:00", 46388.0},
      {dmy, "2026-12-25 10:30", christmas},
      {dmy, "2026-12-25T10:30:00", christmas},
      {dmy, "2026-12-25", 46381.0},
      {dmy, "10:30", 0.4375},
      {dmy, "0:00", 0.0},
      {dmy, "24:00", 1.0},
      {mdy, "12/25/2026 10:30", christmas},
      {mdy, "2026-12-25 10:30", christmas},
      {ymd, "2026-12-25 10:30", christmas},
      // Days that do not exist, parts out of range, other orders and marks.
      {dmy, "31.04.2026", std::nullopt},
      {dmy, "29.02.2025", std::nullopt},
      {dmy, "00.01.2026", std::nullopt},
      {dmy, "25.13.2026", std::nullopt},
      {dmy, "25.12.2026 24:01", std::nullopt},
      {dmy, "25.12.2026 10:60", std::nullopt},
      {dmy, "25.12.2026 10:5", std::nullopt},
      {dmy, "25:61", std::nullopt},
      {dmy, "25.12.2026T10:30", std::nullopt},
      {dmy, "25/12/2026", std::nullopt},
      {dmy, "12.25.2026", std::nullopt},
      {dmy, "25.12.202", std::nullopt},
      {dmy, "25.12", std::nullopt},
      {dmy, "25.12.2026 10:30 утра", std::nullopt},
      {dmy, "2026-12-25 10", std::nullopt},
      {mdy, "25.12.2026", std::nullopt},
      {mdy, "25/12/2026", std::nullopt},
  };
  // A comma number format is in force for every case, so dotted texts such as "25.12" are not
  // decimal numbers here.
  NumberFormatScope numbers(ole::NumberFormat{",", "\xE2\x80\xAF"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case sets its own date format, which is restored at the end of the pass.
    DateFormatScope dates(c.format);
    if (c.want.has_value()) {
      EXPECT_DOUBLE_EQ(ole::VarToDateTime(S(c.text)), *c.want);
    } else {
      try {
        const double got = ole::VarToDateTime(S(c.text));
        ADD_FAILURE() << "read as " << got;
      } catch (const ole::ConversionError& e) {
        // A refusal quotes the text it could not read.
        EXPECT_THAT(e.what(), HasSubstr(std::string("\"") + c.text + "\""));
      }
    }
  }
}

// uk_UA and ru_RU give day, month and year with a dot. C and a locale that does not exist give
// month, day and year with a slash.
TEST(DateTimeReading, TheUsersOrderComesFromTheLocale) {
  using ole::DateOrder;
  const struct {
    const char* locale;
    DateOrder order;
    char separator;
  } cases[] = {
      {"uk_UA.UTF-8", DateOrder::DayMonthYear, '.'},
      {"ru_RU.UTF-8", DateOrder::DayMonthYear, '.'},
      {"C", DateOrder::MonthDayYear, '/'},
      {"xx_NOWHERE.UTF-8", DateOrder::MonthDayYear, '/'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ole::DateFormat f = ole::DateFormatOfLocale(c.locale);
    // A locale that is not installed falls back like an unknown one, so the hint points at the
    // setup.
    EXPECT_EQ(f.order, c.order) << "is the locale generated (scripts/setup.sh)?";
    EXPECT_EQ(f.separator, c.separator);
  }
}

// ---------------------------------------------------------------------------
// Text reading

TEST(TextReading, Table) {
  NumberFormatScope scope(CFormat());
  // true and false read as "True" and "False". Doubles keep fifteen significant digits, so 0.1 +
  // 0.2 reads "0.3" and 1/3 gives fifteen threes. Exponent form is used from 1E15 up and below
  // 0.00001. -0.0 reads "0", NaN "NAN", and a date its day number.
  const std::vector<Case<std::string>> cases = {
      Ok<std::string>(S("Товар"), "Товар"),
      Ok<std::string>(S(" a\tb "), " a\tb "),
      Ok<std::string>(S(""), ""),
      Ok<std::string>(Variant(), ""),
      Ok<std::string>(Variant::Bool(true), "True"),
      Ok<std::string>(Variant::Bool(false), "False"),
      Ok<std::string>(Variant::UI1(255), "255"),
      Ok<std::string>(Variant::I2(-5), "-5"),
      Ok<std::string>(Variant::I4(-7), "-7"),
      Ok<std::string>(Variant::UI4(4294967295u), "4294967295"),
      Ok<std::string>(Variant::I8(kI64Max), "9223372036854775807"),
      Ok<std::string>(Variant::I8(kI64Min), "-9223372036854775808"),
      Ok<std::string>(R8(1.5), "1.5"),
      Ok<std::string>(R8(-2.5), "-2.5"),
      Ok<std::string>(R8(100.0), "100"),
      Ok<std::string>(R8(0.0), "0"),
      Ok<std::string>(R8(-0.0), "0"),
      Ok<std::string>(R8(0.1 + 0.2), "0.3"),
      Ok<std::string>(R8(1.0 / 3), "0.333333333333333"),
      Ok<std::string>(R8(2.0 / 3), "0.666666666666667"),
      Ok<std::string>(R8(1234567.891), "1234567.891"),
      Ok<std::string>(R8(999999999999999.0), "999999999999999"),
      Ok<std::string>(R8(999999999999999.4), "999999999999999"),
      Ok<std::string>(R8(1e15), "1E15"),
      Ok<std::string>(R8(123456789012345678.0), "1.23456789012346E17"),
      Ok<std::string>(R8(1e100), "1E100"),
      Ok<std::string>(R8(0.00001), "0.00001"),
      Ok<std::string>(R8(0.0000099999999999999995), "0.00001"),
      Ok<std::string>(R8(0.000123456789012345678), "0.000123456789012346"),
      Ok<std::string>(R8(0.000001), "1E-6"),
      Ok<std::string>(R8(1.5e-7), "1.5E-7"),
      Ok<std::string>(R8(-1e-20), "-1E-20"),
      Ok<std::string>(R8(kNaN), "NAN"),
      Ok<std::string>(R8(-kInf), "-INF"),
      Ok<std::string>(Variant::Date(42136.354166666664), "42136.3541666667"),
      Fails<std::string>(Err(CellError::NA), "значение ошибки #N/A"),
      Fails<std::string>(Err(CellError::Num), "#NUM!"),
      Fails<std::string>(Err(CellError::Name), "#NAME?"),
      Fails<std::string>(Arr(), "массив"),
  };
  CheckTable(cases, [](const Variant& v) { return ole::VarToText(v); });
}

// The text of a number reads back as the number, to fifteen digits.
TEST(TextReading, NumberTextReadsBack) {
  NumberFormatScope scope(CFormat());
  // A fixed seed. Values have a mantissa from 1 to 10 times a power of ten from -12 to 20, with
  // alternating signs.
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 20);
  for (int i = 0; i < 20000; ++i) {
    const double x =
        (i % 2 ? -1 : 1) * mantissa(rng) * std::pow(10.0, exponent(rng));
    const std::string text = ole::VarToText(R8(x));
    // VarToDateTime reads plain number texts. Fifteen significant digits keep the relative error
    // below 1e-14.
    const double back = ole::VarToDateTime(Variant::Str(text));
    ASSERT_NEAR(back, x, std::fabs(x) * 1e-14) << text;
    // The number text uses only a sign, digits, a point and E, with no grouping marks and no plus
    // sign in the exponent.
    ASSERT_EQ(text.find_first_not_of("-0123456789.E"), std::string::npos)
        << text;
  }
}

// ---------------------------------------------------------------------------
// Every failing reading raises ConversionError naming what it met.

TEST(FailingReadings, EveryErrorValueIsNamedByEveryReading) {
  const CellError all[] = {CellError::Null,  CellError::Div0,
                           CellError::Value, CellError::Ref,
                           CellError::Name,  CellError::Num,
                           CellError::NA,    CellError::GettingData};
  for (CellError e : all) {
    const Variant v = Variant::Error(e);
    const std::string name = ole::CellErrorText(e);
    SCOPED_TRACE(name);
    int32_t i32 = 0;
    int64_t i64 = 0;
    bool rounded = false;
    // All five readings, whole, whole as a percentage, scaled, date-time and text, must raise
    // ConversionError naming the error value.
    const std::vector<std::function<void()>> readings = {
        [&] { ole::VarToWhole(v, false, i32); },
        [&] { ole::VarToWhole(v, true, i64); },
        [&] { ole::VarToScaled(v, 2, false, rounded); },
        [&] { ole::VarToDateTime(v); },
        [&] { ole::VarToText(v); }};
    for (const auto& read : readings) {
      try {
        read();
        ADD_FAILURE() << "no error";
      } catch (const ole::ConversionError& err) {
        EXPECT_THAT(err.what(), HasSubstr(name));
      }
    }
  }
}

TEST(FailingReadings, LongTextIsCutInTheMessage) {
  std::string text;
  // 300 letters of two bytes each in UTF-8. The message must quote the first 40 letters, 80 bytes,
  // followed by an ellipsis, and stay under 200 bytes.
  for (int i = 0; i < 300; ++i) text += "Ж";
  try {
    int32_t out = 0;
    ole::VarToWhole(Variant::Str(text), false, out);
    FAIL() << "no error";
  } catch (const ole::ConversionError& e) {
    const std::string msg = e.what();
    EXPECT_THAT(msg, HasSubstr("\"" + text.substr(0, 40 * 2) + "…\""));
    EXPECT_LT(msg.size(), 200u);
  }
}

// ---------------------------------------------------------------------------
// The user's number format

// Texts read with a decimal comma and spaces between groups of three.
TEST(UserNumberFormat, UkrainianAndRussianLocalesReadADecimalComma) {
  for (const char* name : {"uk_UA.UTF-8", "ru_RU.UTF-8"}) {
    SCOPED_TRACE(name);
    const ole::NumberFormat f = ole::NumberFormatOfLocale(name);
    // ASSERT stops this locale's checks when its lookup did not give a comma.
    ASSERT_EQ(f.decimal, ",") << "is the locale generated (scripts/setup.sh)?";
    // The grouping mark must be one of the three marks listed.
    EXPECT_THAT(f.grouping, ::testing::AnyOf("\xC2\xA0", "\xE2\x80\xAF", " "));
    NumberFormatScope scope(f);
    // After a first group of one to three digits, groups of exactly three follow, so "12 34", "1
    // 2345" and "1234 567" are refused. Grouping is not allowed after the decimal mark, a tab does
    // not group, and a point is not a decimal mark here.
    const std::vector<Case<double>> cases = {
        Ok(S("1,5"), 1.5),
        Ok(S("-1,5"), -1.5),
        Ok(S(",5"), 0.5),
        Ok(S("1,5e3"), 1500.0),
        Ok(S("1\xE2\x80\xAF"
             "234,5"),
           1234.5),
        Ok(S("1\xC2\xA0"
             "234,5"),
           1234.5),
        Ok(S("1 234,5"), 1234.5),
        Ok(S("12 345 678"), 12345678.0),
        Ok(S("\xE2\x80\xAF"
             "7,25\xE2\x80\xAF"),
           7.25),
        Fails<double>(S("1.5"), "\"1.5\""),
        Fails<double>(S("1,5,5"), "текст"),
        Fails<double>(S("12 34"), "текст"),
        Fails<double>(S("1 2345"), "текст"),
        Fails<double>(S("1234 567"), "текст"),
        Fails<double>(S("1 ,5"), "текст"),
        Fails<double>(S("1 234.5"), "текст"),
        Fails<double>(S("1 234,5 6"), "текст"),
        Fails<double>(S("1\t234"), "текст"),
    };
    CheckTable(cases, [](const Variant& v) { return ole::VarToDateTime(v); });
    // The whole-number reading also takes the comma, so "2,5" is a fraction and "3,0" is 3.
    EXPECT_EQ(ReadWhole<int32_t>(S("2,5"), false), kFraction);
    EXPECT_EQ(ReadWhole<int32_t>(S("3,0"), false), W(3));
    bool rounded = false;
    // "0,0015" at three places is 1.5 thousandths, which rounds to 2.
    EXPECT_EQ(ole::VarToScaled(S("0,0015"), 3, false, rounded), 2);
    EXPECT_TRUE(rounded);
    // rounded still holds true from the line before, so the false here shows that it is written on
    // every call.
    EXPECT_EQ(ole::VarToScaled(S("1 234,567"), 3, false, rounded), 1234567);
    EXPECT_FALSE(rounded);
    EXPECT_EQ(ole::VarToText(R8(1.5)), "1,5");
    EXPECT_EQ(ole::VarToText(R8(1.5e-7)), "1,5E-7");
    EXPECT_EQ(ole::VarToText(R8(1234.5)), "1234,5");
  }
}

TEST(UserNumberFormat, CLocaleReadsADecimalPoint) {
  // C, C.UTF-8, POSIX and an unknown locale all give a point and no grouping.
  for (const char* name : {"C", "C.UTF-8", "POSIX", "xx_NOWHERE.UTF-8"}) {
    SCOPED_TRACE(name);
    const ole::NumberFormat f = ole::NumberFormatOfLocale(name);
    EXPECT_EQ(f.decimal, ".");
    EXPECT_EQ(f.grouping, "");
    NumberFormatScope scope(f);
    EXPECT_EQ(ole::VarToDateTime(S("1.5")), 1.5);
    EXPECT_THROW(ole::VarToDateTime(S("1,5")), ole::ConversionError);
    EXPECT_EQ(ole::VarToText(R8(1.5)), "1.5");
  }
}

// Grouping by a mark other than a space: only that mark, only by three.
TEST(UserNumberFormat, GroupingByAMark) {
  {
    // Comma grouping with a decimal point. kI64Min reads through six groups. A group of two, a
    // space, and a leading mark are all refused.
    NumberFormatScope scope(ole::NumberFormat{".", ","});
    EXPECT_EQ(ole::VarToDateTime(S("1,234.5")), 1234.5);
    EXPECT_EQ(ReadWhole<int64_t>(S("-9,223,372,036,854,775,808"), false),
              W(kI64Min));
    EXPECT_THROW(ole::VarToDateTime(S("1,23")), ole::ConversionError);
    EXPECT_THROW(ole::VarToDateTime(S("1 234.5")), ole::ConversionError);
    EXPECT_THROW(ole::VarToDateTime(S(",123")), ole::ConversionError);
  }
  {
    // With a point as the grouping mark, "1.5" is refused because a group after 1 needs three
    // digits. Written numbers carry no grouping.
    NumberFormatScope scope(ole::NumberFormat{",", "."});
    EXPECT_EQ(ole::VarToDateTime(S("1.234,5")), 1234.5);
    EXPECT_THROW(ole::VarToDateTime(S("1.5")), ole::ConversionError);
    EXPECT_EQ(ole::VarToText(R8(1234.5)), "1234,5");
  }
}

TEST(UserNumberFormat, SetReturnsTheFormerFormat) {
  const ole::NumberFormat uk = ole::NumberFormatOfLocale("uk_UA.UTF-8");
  // Setting a format returns the one it replaces, so setting that one again restores the start.
  const ole::NumberFormat before = ole::SetUserNumberFormat(uk);
  EXPECT_EQ(ole::UserNumberFormat().decimal, ",");
  const ole::NumberFormat replaced = ole::SetUserNumberFormat(before);
  EXPECT_EQ(replaced.decimal, ",");
  EXPECT_EQ(replaced.grouping, uk.grouping);
  EXPECT_EQ(ole::UserNumberFormat().decimal, before.decimal);
}

// Looking formats up and reading under them leave the process's own C
// locale alone.
TEST(UserNumberFormat, ProcessLocaleStaysC) {
  // The readings here use the comma, while the C library still reports "C", a point from
  // localeconv, and a point in strtod and snprintf.
  NumberFormatScope scope(ole::NumberFormatOfLocale("uk_UA.UTF-8"));
  EXPECT_EQ(ole::VarToDateTime(S("1,5")), 1.5);
  EXPECT_EQ(ole::VarToText(R8(2.25)), "2,25");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", 2.25);
  EXPECT_STREQ(buf, "2.25");
}

}  // namespace
