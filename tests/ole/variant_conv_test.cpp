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
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "ole/testing/number_format_scope.h"

namespace {

using ole::CellError;
using ole::Variant;
using testing_support::CFormat;
using testing_support::NumberFormatScope;
using ::testing::HasSubstr;

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Variant R8(double x) { return Variant::R8(x); }
Variant S(const char* s) { return Variant::Str(s); }
Variant Err(CellError e) { return Variant::Error(e); }
Variant Arr() { return ole::VarArrayCreate(1, 3); }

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
    case ole::VarType::Array: return s;
    default:
      std::snprintf(buf, sizeof buf, " %.17g", v.NumberValue());
      return s + buf;
  }
}

// One row of a table: a value, and what the reading gives, or a part of the
// text of the error it raises.
template <typename T>
struct Case {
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

TEST(WholeNumberReading, Int32Table) {
  NumberFormatScope scope(CFormat());
  const char* range = "вне допустимого диапазона";
  using C = Case<int32_t>;
  const std::vector<C> cases = {
      Ok(Variant(), 0),
      Ok(Variant::Bool(true), -1),
      Ok(Variant::Bool(false), 0),
      // Halves go to the even neighbour, either sign.
      Ok(R8(0.5), 0),
      Ok(R8(1.5), 2),
      Ok(R8(2.5), 2),
      Ok(R8(3.5), 4),
      Ok(R8(-0.5), 0),
      Ok(R8(-1.5), -2),
      Ok(R8(-2.5), -2),
      Ok(R8(0.49999999999999994), 0),
      Ok(R8(2.5000000000000004), 3),
      Ok(R8(-2.5000000000000004), -3),
      Ok(R8(1e-300), 0),
      Ok(R8(12), 12),
      // Dates are their day numbers.
      Ok(Variant::Date(42136.5), 42136),
      Ok(Variant::Date(42137.5), 42138),
      Ok(Variant::Date(42136.354166666664), 42136),
      Ok(Variant::Date(42136.75), 42137),
      // The whole-number kinds, and the 32-bit edges.
      Ok(Variant::UI1(255), 255),
      Ok(Variant::I2(-32768), -32768),
      Ok(Variant::I4(kI32Min), kI32Min),
      Ok(Variant::UI4(2147483647u), kI32Max),
      Fails<int32_t>(Variant::UI4(2147483648u), "2147483648"),
      Fails<int32_t>(Variant::UI4(4294967295u), range),
      Fails<int32_t>(Variant::I8(-2147483649LL), "-2147483649"),
      Ok(Variant::I8(-2147483648LL), kI32Min),
      Ok(R8(2147483647.0), kI32Max),
      Ok(R8(2147483647.4999998), kI32Max),
      Fails<int32_t>(R8(2147483647.5), range),
      Fails<int32_t>(R8(2147483648.0), range),
      Ok(R8(-2147483648.5), kI32Min),
      Fails<int32_t>(R8(-2147483648.5000005), range),
      Fails<int32_t>(R8(1e20), "1E20"),
      Fails<int32_t>(R8(kNaN), "не является числом"),
      Fails<int32_t>(R8(kInf), range),
      Fails<int32_t>(R8(-kInf), range),
      // Numbers typed as text.
      Ok(S("12"), 12),
      Ok(S(" 12 "), 12),
      Ok(S("\xC2\xA0"
           "12\t"),
         12),
      Ok(S("+12"), 12),
      Ok(S("-12"), -12),
      Ok(S("00012"), 12),
      Ok(S("2.5"), 2),
      Ok(S("3.5"), 4),
      Ok(S("-2.5"), -2),
      Ok(S("2.5000000000000000000001"), 3),
      Ok(S("2.4999999999999999999999"), 2),
      Ok(S("1e3"), 1000),
      Ok(S("1.5E1"), 15),
      Ok(S(".5"), 0),
      Ok(S("5."), 5),
      Ok(S("0.5e1"), 5),
      Ok(S("250e-2"), 2),
      Ok(S("1e-400"), 0),
      Ok(S("2147483647"), kI32Max),
      Fails<int32_t>(S("2147483647.5"), range),
      Fails<int32_t>(S("2147483648"), "\"2147483648\""),
      Ok(S("-2147483648"), kI32Min),
      Ok(S("-2147483648.5"), kI32Min),
      Fails<int32_t>(S("-2147483649"), range),
      Fails<int32_t>(S("1e400"), range),
      // Texts that are no number.
      Fails<int32_t>(S("abc"),
                     "Не удалось преобразовать текст \"abc\" в число"),
      Fails<int32_t>(S(""), "\"\""),
      Fails<int32_t>(S("   "), "текст"),
      Fails<int32_t>(S("12 шт"), "12 шт"),
      Fails<int32_t>(S("1,5"), "1,5"),
      Fails<int32_t>(S("- 5"), "текст"),
      Fails<int32_t>(S("1e"), "текст"),
      Fails<int32_t>(S("e5"), "текст"),
      Fails<int32_t>(S("."), "текст"),
      Fails<int32_t>(S("0x10"), "текст"),
      Fails<int32_t>(S("inf"), "текст"),
      Fails<int32_t>(S("nan"), "текст"),
      Fails<int32_t>(S("1 234"), "текст"),
      Fails<int32_t>(S("--1"), "текст"),
      Fails<int32_t>(S("1.2.3"), "текст"),
      Fails<int32_t>(S("12%"), "текст"),
      Fails<int32_t>(S("(12)"), "текст"),
      Fails<int32_t>(S("１２"), "текст"),  // full-width digits
      // Error values and arrays.
      Fails<int32_t>(Err(CellError::NA), "значение ошибки #N/A"),
      Fails<int32_t>(Err(CellError::Div0), "#DIV/0!"),
      Fails<int32_t>(Arr(), "массив"),
  };
  CheckTable(cases, [](const Variant& v) { return ole::VarToInt32(v); });
}

TEST(WholeNumberReading, Int64EdgesAreExact) {
  NumberFormatScope scope(CFormat());
  const char* range = "вне допустимого диапазона";
  const double twoTo63 = 9223372036854775808.0;
  const std::vector<Case<int64_t>> cases = {
      Ok(R8(std::nextafter(twoTo63, 0.0)), int64_t{9223372036854774784}),
      Fails<int64_t>(R8(twoTo63), range),
      Ok(R8(-twoTo63), kI64Min),
      Fails<int64_t>(R8(std::nextafter(-twoTo63, -kInf)), range),
      Ok(Variant::I8(kI64Max), kI64Max),
      Ok(Variant::I8(kI64Min), kI64Min),
      Ok(Variant::UI4(4294967295u), int64_t{4294967295}),
      Ok(S("9223372036854775807"), kI64Max),
      Fails<int64_t>(S("9223372036854775808"), "\"9223372036854775808\""),
      Ok(S("-9223372036854775808"), kI64Min),
      Fails<int64_t>(S("-9223372036854775809"), range),
      Ok(S("9223372036854775806.5"), int64_t{9223372036854775806}),
      Ok(S("9223372036854775807.4999"), kI64Max),
      Fails<int64_t>(S("9223372036854775807.5"), range),
      Ok(S("-9223372036854775808.5"), kI64Min),
      Fails<int64_t>(S("-9223372036854775808.50001"), range),
      Ok(S("1e18"), int64_t{1000000000000000000}),
      Ok(S("9.223372036854775807e18"), kI64Max),
      Fails<int64_t>(S("1e19"), range),
      Fails<int64_t>(S("99999999999999999999999"), range),
      Ok(S("9999999999999"), int64_t{9999999999999}),
      Ok(R8(4503599627370495.5), int64_t{4503599627370496}),
      Ok(R8(4503599627370494.5), int64_t{4503599627370494}),
      Ok(R8(1e13), int64_t{10000000000000}),
      Ok(R8(9999999999999.0), int64_t{9999999999999}),
      Ok(Variant::Date(73051.0), int64_t{73051}),
      Fails<int64_t>(Err(CellError::Value), "#VALUE!"),
  };
  CheckTable(cases, [](const Variant& v) { return ole::VarToInt64(v); });
}

// Against the C library's own rounding of a double (round to nearest even,
// the default mode), over halves and random values of the 32-bit range.
TEST(WholeNumberReading, AgreesWithRintOverHalvesAndRandomValues) {
  std::mt19937_64 rng(347);
  std::uniform_real_distribution<double> any(-2147483648.0, 2147483647.0);
  std::uniform_int_distribution<int32_t> whole(-2147483647, 2147483646);
  for (int i = 0; i < 200000; ++i) {
    const double x = (i % 2 == 0) ? any(rng) : whole(rng) + 0.5;
    ASSERT_EQ(ole::VarToInt32(R8(x)), static_cast<int32_t>(std::rint(x)))
        << std::to_string(x);
    ASSERT_EQ(ole::VarToInt64(R8(x * 4096.0)),
              static_cast<int64_t>(std::rint(x * 4096.0)));
  }
}

// ---------------------------------------------------------------------------
// Scaled reading

struct ScaledCase {
  int factor;
  Variant in;
  std::optional<int64_t> want;
  std::string errorPart;
};

TEST(ScaledReading, Table) {
  NumberFormatScope scope(CFormat());
  const char* range = "вне допустимого диапазона";
  const std::vector<ScaledCase> cases = {
      {1000, R8(0.0005), 0, ""},
      {1000, R8(0.0015), 2, ""},
      {1000, R8(1.2345), 1234, ""},
      {1000, R8(2.0025), 2002, ""},
      {1000, R8(4294967.0005), 4294967000, ""},
      {1000, R8(4294967.0006), 4294967001, ""},
      {1000, R8(4294967.0), 4294967000, ""},
      {1000, R8(1234.567), 1234567, ""},
      {100, R8(99.995), 10000, ""},
      {100, R8(99.994), 9999, ""},
      {100, R8(99.99), 9999, ""},
      {100, R8(0.015), 2, ""},
      {100, R8(0.005), 0, ""},
      {100, R8(10.5), 1050, ""},
      {100, R8(42949672.0), 4294967200, ""},
      {100, R8(42949672.01), 4294967201, ""},
      {100, R8(-0.01), -1, ""},
      {1000, R8(-0.001), -1, ""},
      {1000, R8(-0.0015), -2, ""},
      {1000, R8(-0.0005), 0, ""},
      // A half in the fifth decimal of the product is a half too.
      {1000, R8(0.00050005), 0, ""},
      {1000, R8(0.00050015), 1, ""},
      {1000, R8(0.00049995), 0, ""},
      {1000, R8(0.00250005), 2, ""},
      {1000, R8(0.0025000500001), 3, ""},
      {100, R8(1.23e-10), 0, ""},
      {1000, R8(0.1 + 0.2), 300, ""},
      {100, Variant::Date(1.5), 150, ""},
      {1000, Variant(), 0, ""},
      {1000, Variant::Bool(true), -1000, ""},
      {100, Variant::Bool(false), 0, ""},
      {100, Variant::UI1(7), 700, ""},
      {1000, Variant::UI4(4294967295u), 4294967295000, ""},
      {1000, Variant::I8(922337203685), 922337203685000, ""},
      {1000, Variant::I8(-922337203685), -922337203685000, ""},
      {1000, Variant::I8(922337203686), std::nullopt, "922337203686"},
      {100, Variant::I8(kI64Max), std::nullopt, range},
      {100, Variant::I8(kI64Min), std::nullopt, range},
      // Texts, and the edges of the fixed-point amount.
      {1000, S("1.2345"), 1234, ""},
      {1000, S("0.0015"), 2, ""},
      {100, S(" -0.01 "), -1, ""},
      {100, S("9223372036854.77"), 922337203685477, ""},
      {100, S("9223372036854.7758"), 922337203685478, ""},
      {100, S("9223372036854.77581"), std::nullopt, "произведение на 100"},
      {100, S("-9223372036854.775808"), -922337203685478, ""},
      {100, S("-9223372036854.7758085"), -922337203685478, ""},
      {100, S("-9223372036854.775809"), std::nullopt, range},
      {1000, R8(1e15), std::nullopt, "Число 1E15"},
      {1000, R8(kNaN), std::nullopt, "не является числом"},
      {1000, R8(kInf), std::nullopt, range},
      {1000, S("abc"), std::nullopt, "\"abc\""},
      {1000, S("1,5"), std::nullopt, "\"1,5\""},
      {1000, Err(CellError::NA), std::nullopt, "#N/A"},
      {100, Arr(), std::nullopt, "массив"},
  };
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(Label(c.in) + " x" + std::to_string(c.factor));
    if (c.want.has_value()) {
      try {
        EXPECT_EQ(ole::VarToScaled(c.in, c.factor), *c.want);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "raised: " << e.what();
      }
    } else {
      try {
        const int64_t got = ole::VarToScaled(c.in, c.factor);
        ADD_FAILURE() << "read as " << got << " instead of failing";
      } catch (const ole::ConversionError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.errorPart));
      }
    }
  }
}

TEST(ScaledReading, FactorMustBeAPowerOfTen) {
  for (int factor : {0, -100, 7, 250}) {
    EXPECT_THROW(ole::VarToScaled(R8(1.0), factor), std::invalid_argument)
        << factor;
  }
}

// The amount a decimal text stands for, worked out on its digits: the
// whole and fraction parts as integers, times 10^(scale + 4), rounded to a
// whole number of ten-thousandths and then to a whole number, halves to
// even both times.
int64_t ExpectedScaled(bool negative, uint64_t whole, uint64_t fraction,
                       int fractionDigits, int scale) {
  auto pow10 = [](int n) {
    uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
  };
  const uint64_t n = whole * pow10(fractionDigits) + fraction;
  uint64_t amount = 0;
  const int shift = scale + 4 - fractionDigits;
  if (shift >= 0) {
    amount = n * pow10(shift);
  } else {
    const uint64_t d = pow10(-shift);
    amount = n / d;
    const uint64_t r = n % d;
    if (2 * r > d || (2 * r == d && amount % 2 == 1)) ++amount;
  }
  uint64_t result = amount / 10000;
  const uint64_t r = amount % 10000;
  if (r > 5000 || (r == 5000 && result % 2 == 1)) ++result;
  return negative ? -static_cast<int64_t>(result)
                  : static_cast<int64_t>(result);
}

std::string DecimalText(bool negative, uint64_t n, int fractionDigits) {
  std::string digits = std::to_string(n);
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
// that their product by the factor sits at or next to a half in one of its
// two roundings (four decimals 4999, 5000 or 5001, then a 5 or a 5 and
// more). The text, and the double it reads as, give the amount the digits
// stand for.
TEST(ScaledReading, DecimalTextsAndTheirDoublesMatchTheirDigits) {
  NumberFormatScope scope(CFormat());
  std::mt19937_64 rng(2025);
  auto below = [&](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
  };
  const uint64_t nearHalf[] = {4999, 5000, 5001, 0, 9999};
  for (int i = 0; i < 200000; ++i) {
    const bool negative = i % 5 == 0;
    const int scale = i % 3 == 0 ? 2 : 3;
    const int factor = scale == 2 ? 100 : 1000;
    uint64_t n = 0;
    int fractionDigits = 0;
    if (i % 2 == 0) {
      // The product: whole part, four decimals, and a tail.
      const uint64_t whole = below(4) == 0 ? below(10) : below(10000000);
      const uint64_t four = below(3) == 0 ? below(10000) : nearHalf[below(5)];
      uint64_t tail = 0;
      int tailDigits = 0;
      switch (below(4)) {
        case 0: break;
        case 1:
          tail = 5;
          tailDigits = 1;
          break;
        case 2:
          tail = 50 + 1 + below(9);
          tailDigits = 2;
          break;
        default:
          tail = below(10);
          tailDigits = 1;
          break;
      }
      uint64_t p = 1;
      for (int k = 0; k < tailDigits; ++k) p *= 10;
      n = (whole * 10000 + four) * p + tail;
      fractionDigits = 4 + tailDigits + scale;
    } else {
      fractionDigits = static_cast<int>(below(8));
      uint64_t p = 1;
      for (int k = 0; k < fractionDigits; ++k) p *= 10;
      n = below(10000000) * p + below(p);
    }
    uint64_t p = 1;
    for (int k = 0; k < fractionDigits; ++k) p *= 10;
    const std::string text = DecimalText(negative, n, fractionDigits);
    const int64_t want =
        ExpectedScaled(negative, n / p, n % p, fractionDigits, scale);
    ASSERT_EQ(ole::VarToScaled(Variant::Str(text), factor), want)
        << text << " x" << factor;
    ASSERT_EQ(ole::VarToScaled(R8(std::strtod(text.c_str(), nullptr)), factor),
              want)
        << text << " as a double x" << factor;
  }
}

// Every amount written as amount / divisor, worked out in extended
// precision and stored as a double, reads back as that amount.
double Written(uint32_t amount, int divisor) {
  return static_cast<double>(static_cast<long double>(amount) / divisor);
}

TEST(ScaledReading, EveryPercentReadsBack) {
  for (uint32_t percent = 0; percent <= 10000; ++percent) {
    ASSERT_EQ(ole::VarToScaled(R8(Written(percent, 100)), 100), percent);
  }
}

void ExpectStockAndPriceReadBack(uint32_t amount) {
  ASSERT_EQ(ole::VarToScaled(R8(Written(amount, 1000)), 1000), amount);
  ASSERT_EQ(ole::VarToScaled(R8(Written(amount, 100)), 100), amount);
}

TEST(ScaledReading, StockAndPriceReadBackDensely) {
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
// Date-time reading

TEST(DateTimeReading, Table) {
  NumberFormatScope scope(CFormat());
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
      Fails<double>(
          S("12.05.2015 08:30"),
          "Не удалось преобразовать текст \"12.05.2015 08:30\" в дату"),
      Fails<double>(S("12.05.2015"), "12.05.2015"),
      Fails<double>(S("08:30"), "08:30"),
      Fails<double>(S("abc"), "abc"),
      Fails<double>(Err(CellError::Value), "#VALUE!"),
      Fails<double>(Err(CellError::Ref), "#REF!"),
      Fails<double>(Arr(), "массив"),
  };
  CheckTable(cases, [](const Variant& v) { return ole::VarToDateTime(v); });
  // Not a number stays so, for the range test after it to refuse.
  EXPECT_TRUE(std::isnan(ole::VarToDateTime(R8(kNaN))));
}

// ---------------------------------------------------------------------------
// Text reading

TEST(TextReading, Table) {
  NumberFormatScope scope(CFormat());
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
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 20);
  for (int i = 0; i < 20000; ++i) {
    const double x =
        (i % 2 ? -1 : 1) * mantissa(rng) * std::pow(10.0, exponent(rng));
    const std::string text = ole::VarToText(R8(x));
    const double back = ole::VarToDateTime(Variant::Str(text));
    ASSERT_NEAR(back, x, std::fabs(x) * 1e-14) << text;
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
    const std::vector<std::function<void()>> readings = {
        [&] { ole::VarToInt32(v); }, [&] { ole::VarToInt64(v); },
        [&] { ole::VarToScaled(v, 100); }, [&] { ole::VarToDateTime(v); },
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
  for (int i = 0; i < 300; ++i) text += "Ж";
  try {
    ole::VarToInt32(Variant::Str(text));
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
    ASSERT_EQ(f.decimal, ",") << "is the locale generated (scripts/setup.sh)?";
    EXPECT_THAT(f.grouping, ::testing::AnyOf("\xC2\xA0", "\xE2\x80\xAF", " "));
    NumberFormatScope scope(f);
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
    EXPECT_EQ(ole::VarToInt32(S("2,5")), 2);
    EXPECT_EQ(ole::VarToInt32(S("3,5")), 4);
    EXPECT_EQ(ole::VarToScaled(S("0,0015"), 1000), 2);
    EXPECT_EQ(ole::VarToScaled(S("1 234,567"), 1000), 1234567);
    EXPECT_EQ(ole::VarToText(R8(1.5)), "1,5");
    EXPECT_EQ(ole::VarToText(R8(1.5e-7)), "1,5E-7");
    EXPECT_EQ(ole::VarToText(R8(1234.5)), "1234,5");
  }
}

TEST(UserNumberFormat, CLocaleReadsADecimalPoint) {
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
    NumberFormatScope scope(ole::NumberFormat{".", ","});
    EXPECT_EQ(ole::VarToDateTime(S("1,234.5")), 1234.5);
    EXPECT_EQ(ole::VarToInt64(S("-9,223,372,036,854,775,808")), kI64Min);
    EXPECT_THROW(ole::VarToDateTime(S("1,23")), ole::ConversionError);
    EXPECT_THROW(ole::VarToDateTime(S("1 234.5")), ole::ConversionError);
    EXPECT_THROW(ole::VarToDateTime(S(",123")), ole::ConversionError);
  }
  {
    NumberFormatScope scope(ole::NumberFormat{",", "."});
    EXPECT_EQ(ole::VarToDateTime(S("1.234,5")), 1234.5);
    EXPECT_THROW(ole::VarToDateTime(S("1.5")), ole::ConversionError);
    EXPECT_EQ(ole::VarToText(R8(1234.5)), "1234,5");
  }
}

TEST(UserNumberFormat, SetReturnsTheFormerFormat) {
  const ole::NumberFormat uk = ole::NumberFormatOfLocale("uk_UA.UTF-8");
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
