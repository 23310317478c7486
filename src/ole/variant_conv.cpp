// The readings of a cell value.
//
// Numbers typed as text (whole-number, scaled and date-time readings) are
// read by these rules, under the user's number format (UserNumberFormat):
// - Blanks around the number are ignored: space, tab, line breaks and the
//   no-break, figure, thin and narrow no-break spaces (U+00A0, U+2007,
//   U+2009, U+202F).
// - An optional sign, "+" or "-", directly before the digits.
// - Digits with at most one decimal separator, the user's one: "1,5" under
//   uk_UA and ru_RU, "1.5" under C and en_US. The other mark is rejected,
//   not guessed: where the separator is a comma, "1.5" may well be a date
//   (1 May) or a slip of the keyboard, and reading it either way could turn
//   it into a wrong amount. Digits may be missing on one side of the
//   separator (",5", "5,"), not on both.
// - Digit grouping by the locale's separator, in the whole part only and
//   only in groups of three after a first group of one to three digits:
//   "1 234 567,5" under uk_UA; "12 34" or "1 2345" look like two numbers or
//   a typo and are rejected. A locale that groups with a space of some kind
//   (uk_UA and ru_RU use U+202F) accepts any of the spaces listed above,
//   since nobody can tell them apart on screen. A locale without grouping
//   (C) accepts none: there "1,234" is no number.
// - An optional exponent: "e" or "E", an optional sign, digits ("1,5e3").
// - Nothing else: no currency or percent sign, no parentheses for negative
//   amounts, no hexadecimal, no "inf" or "nan". An empty text, or one of
//   blanks only, is no number either (it is not an empty cell).
// The whole-number and scaled readings take the exact decimal value of
// such a text, so that "9223372036854775807" reads exactly; the date-time
// reading takes the double nearest to it, and reads a text that is no
// number as the date or time it shows (date_text.cpp).
//
// Numbers as the sheet shows them. Every reading of a number works in
// decimal, from the shortest decimal text that reads back as the cell's
// double (what the sheet shows and what was typed or written: 1234.567
// for the double nearest to it). Binary arithmetic gets the halves wrong
// in a way no user could predict: the double 1.2345 lies just below
// 1.2345, the double 0.0015 just above 0.0015, and a product by 1000 falls
// on, above or below a half by that representation error. In decimal
// every half the user sees is a half, and a percentage is its hundredfold
// exactly (0.075 is 7.5, where 0.075 x 100 in binary is 7.499999999999999).
// A scaled amount is rounded once, to the column's places, an exact half
// away from zero, as a spreadsheet rounds a number it shows to that many
// places; every amount stored as amount / 1000 or / 100 reads back
// unchanged. A whole number is never rounded: a fraction is the column's
// to refuse.
//
// Text reading of a number: Delphi's FloatToStr, the general format with
// fifteen significant digits: trailing zeros dropped, fixed notation unless
// the decimal exponent is below -5 or at least 15, and then "1,5E-7" or
// "1E20" (a mantissa, "E", the exponent with a minus sign only and no
// leading zeros); the user's decimal separator, no grouping. Zero is "0",
// also when negative; "NAN", "INF" and "-INF" as Delphi writes them.
// Whole-number kinds give all their digits. Booleans give "True" and
// "False", as Delphi's variant-to-text conversion does whatever the user's
// language. A date gives its day number as text: that keeps the value
// whole, whatever date format the user has.
#include "ole/variant_conv.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/float_chars.h"
#include "base/utf8.h"
#include "date_text.h"
#include "ole/automation_error.h"

namespace ole {
namespace {

// ---------------------------------------------------------------------------
// The user's number format

struct Settings {
  NumberFormat format;
  // The grouping separator is a space of some kind: any of them will do.
  bool grouping_is_blank = false;
};

bool IsBlankSeparator(std::string_view s) {
  return s == " " || s == "\xC2\xA0" || s == "\xE2\x80\x87" ||
         s == "\xE2\x80\x89" || s == "\xE2\x80\xAF";
}

Settings MakeSettings(const NumberFormat& format) {
  Settings s;
  s.format = format;
  // push_back rather than assigning a literal: GCC 12 warns falsely on that.
  if (s.format.decimal.empty()) s.format.decimal.push_back('.');
  if (s.format.grouping == s.format.decimal) s.format.grouping.clear();
  s.grouping_is_blank = IsBlankSeparator(s.format.grouping);
  return s;
}

NumberFormat NumberFormatOfEnvironment() {
  // The order in which the C library itself picks the numeric locale.
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return NumberFormatOfLocale(value);
  }
  return NumberFormat{};
}

Settings& TheSettings() {
  static Settings settings = MakeSettings(NumberFormatOfEnvironment());
  return settings;
}

// True when `s` is one UTF-8 character that can stand between digits.
bool IsOneSeparatorCharacter(std::string_view s) {
  if (s.empty() || base::Utf8SequenceLength(static_cast<unsigned char>(s[0])) != s.size()) {
    return false;
  }
  for (size_t i = 1; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
  }
  if (s.size() == 1) {
    const char c = s[0];
    return !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != 'e' &&
           c != 'E' && c >= ' ';
  }
  return true;
}

#if !defined(__EMSCRIPTEN__)  // there the browser gives UTF-8 separators

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The locale's separators come in its own character set; this program
// speaks UTF-8.
std::string ToUtf8(const char* text, const char* codeset) {
  std::string in = text != nullptr ? text : "";
  if (IsAscii(in) || codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) {
    return in;
  }
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  char out[16];
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out;
  size_t out_left = sizeof out;
  const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || in_left != 0) return std::string();
  return std::string(out, sizeof out - out_left);
}

#endif

// ---------------------------------------------------------------------------
// Messages

const char* const kInt32Range = "от -2147483648 до 2147483647";
const char* const kInt64Range =
    "от -9223372036854775808 до 9223372036854775807";

// A text as a message quotes it: in quotes, a long one cut after 40
// characters.
std::string Quoted(std::string_view text) {
  constexpr size_t kMaxChars = 40;
  size_t chars = 0;
  size_t end = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (chars == kMaxChars) break;
      ++chars;
    }
    ++end;
  }
  std::string q = "\"";
  q.append(text.substr(0, end));
  if (end < text.size()) q.append("…");
  q.append("\"");
  return q;
}

[[noreturn]] void FailText(std::string_view text, const char* target) {
  throw ConversionError("Не удалось преобразовать текст " + Quoted(text) +
                        " в " + target);
}

[[noreturn]] void FailKind(const Variant& v, const char* target) {
  if (v.type() == VarType::Error) {
    throw ConversionError(
        std::string("Не удалось преобразовать значение ошибки ") +
        CellErrorText(v.AsError()) + " в " + target);
  }
  if (v.type() == VarType::Array) {
    throw ConversionError(
        std::string("Не удалось преобразовать массив значений (") +
        VarTypeName(v.type()) + ") в " + target);
  }
  throw ConversionError(std::string("Не удалось преобразовать значение типа ") +
                        VarTypeName(v.type()) + " в " + target);
}

[[noreturn]] void FailRange(const std::string& shown, const char* range) {
  throw ConversionError("Число " + shown + " вне допустимого диапазона " +
                        range);
}

// ---------------------------------------------------------------------------
// Decimal numbers

// |value| = digits x 10^exponent. The digits carry no leading or trailing
// zeros; zero has none.
struct Decimal {
  bool negative = false;
  std::string_view digits;
  int64_t exponent = 0;
};

// Exponents are clamped far beyond any value that fits anywhere, so that
// the sums below never overflow.
constexpr int64_t kExponentClamp = 1'000'000'000;

Decimal Trimmed(bool negative, std::string_view digits, int64_t exponent) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == '0') {
    digits.remove_suffix(1);
    ++exponent;
  }
  return Decimal{negative, digits, digits.empty() ? 0 : exponent};
}

// The shortest decimal that reads back as `x` (finite). `store` holds the
// digits.
Decimal DecimalOfDouble(double x, char (&store)[32]) {
  char text[40];
  const auto r =
      base::ToChars(text, text + sizeof text, x, std::chars_format::scientific);
  // "-d.ddde+XX"
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  size_t n = 0;
  int64_t fraction_digits = 0;
  bool in_fraction = false;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    store[n++] = *p;
    if (in_fraction) ++fraction_digits;
  }
  int exponent = 0;
  if (p < r.ptr) {
    ++p;
    if (*p == '+') ++p;
    std::from_chars(p, r.ptr, exponent);
  }
  return Trimmed(negative, std::string_view(store, n),
                 exponent - fraction_digits);
}

Decimal DecimalOfInteger(bool negative, uint64_t magnitude, char (&store)[32]) {
  const auto r = std::to_chars(store, store + sizeof store, magnitude);
  return Trimmed(
      negative, std::string_view(store, static_cast<size_t>(r.ptr - store)), 0);
}

// Rounds |d| x 10^shift to a whole number, an exact half away from zero.
// False when the result exceeds `limit`.
bool RoundToWhole(const Decimal& d, int64_t shift, uint64_t limit,
                  uint64_t& out) {
  out = 0;
  if (d.digits.empty()) return true;
  const int64_t n = static_cast<int64_t>(d.digits.size());
  const int64_t e = d.exponent + shift;
  // Digits before the decimal point.
  const int64_t whole_length = n + e;
  if (whole_length > 20) return false;
  uint64_t value = 0;
  for (int64_t i = 0; i < whole_length; ++i) {
    const uint64_t digit =
        i < n ? static_cast<uint64_t>(d.digits[static_cast<size_t>(i)] - '0')
              : 0;
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (whole_length < n) {
    // The fraction's first digit decides: an exact half goes up as well.
    const int first =
        whole_length >= 0 ? d.digits[static_cast<size_t>(whole_length)] - '0' : 0;
    if (first >= 5) {
      if (value == limit) return false;
      ++value;
    }
  }
  out = value;
  return true;
}

constexpr uint64_t kInt64Max =
    static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

uint64_t LimitFor(bool negative, uint64_t positive_max) {
  return negative ? positive_max + 1 : positive_max;
}

int64_t Signed(bool negative, uint64_t magnitude) {
  // Magnitudes up to 2^63 when negative: negate in unsigned arithmetic.
  return negative ? static_cast<int64_t>(0 - magnitude)
                  : static_cast<int64_t>(magnitude);
}

// ---------------------------------------------------------------------------
// Numbers typed as text

// The length of the blank at text[i], 0 when there is none.
size_t BlankAt(std::string_view text, size_t i) {
  const char c = text[i];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("\xC2\xA0")) return 2;
  if (rest.starts_with("\xE2\x80\x87") || rest.starts_with("\xE2\x80\x89") ||
      rest.starts_with("\xE2\x80\xAF")) {
    return 3;
  }
  return 0;
}

size_t GroupSeparatorAt(std::string_view text, size_t i, const Settings& s) {
  if (s.format.grouping.empty()) return 0;
  if (s.grouping_is_blank) {
    // Any space between groups, but not a tab or a line break.
    const char c = text[i];
    return c == '\t' || c == '\r' || c == '\n' ? 0 : BlankAt(text, i);
  }
  return text.substr(i).starts_with(s.format.grouping)
             ? s.format.grouping.size()
             : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `text` without the blanks around it; trailing blanks are stepped over as
// whole UTF-8 characters.
std::string_view WithoutBlanks(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t length = BlankAt(text, begin);
    if (length == 0) break;
    begin += length;
  }
  size_t end = text.size();
  for (;;) {
    if (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                        text[end - 1] == '\r' || text[end - 1] == '\n')) {
      --end;
    } else if (end >= begin + 2 && BlankAt(text, end - 2) == 2) {
      end -= 2;
    } else if (end >= begin + 3 && BlankAt(text, end - 3) == 3) {
      end -= 3;
    } else {
      break;
    }
  }
  return text.substr(begin, end - begin);
}

// A sign at text[i], stepped over: true for "-".
bool ReadSign(std::string_view text, size_t& i) {
  if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
  return text[i++] == '-';
}

// The whole part's digits from text[i] into `store`, stepping over the
// grouping: groups of three after a first group of one to three digits.
// False when the grouping is broken.
bool ReadWholePart(std::string_view text, size_t& i, const Settings& s,
                   std::string& store) {
  size_t group_length = 0;
  bool grouped = false;
  while (i < text.size()) {
    if (IsDigit(text[i])) {
      store.push_back(text[i++]);
      ++group_length;
      continue;
    }
    const size_t separator = store.empty() ? 0 : GroupSeparatorAt(text, i, s);
    if (separator == 0) break;
    if (grouped ? group_length != 3 : group_length > 3) return false;
    grouped = true;
    group_length = 0;
    i += separator;
    if (i >= text.size() || !IsDigit(text[i])) return false;
  }
  return !grouped || group_length == 3;
}

// The decimal separator at text[i] and the digits after it, appended to
// `store`; the number of those digits (0 without a separator).
int64_t ReadFraction(std::string_view text, size_t& i, std::string_view decimal,
                     std::string& store) {
  if (!text.substr(i).starts_with(decimal)) return 0;
  i += decimal.size();
  int64_t count = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++count) {
    store.push_back(text[i]);
  }
  return count;
}

// An exponent at text[i] ("e" or "E", a sign, digits), added to
// `exponent`. True also when there is none; false for an "e" without
// digits.
bool ReadExponent(std::string_view text, size_t& i, int64_t& exponent) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return true;
  ++i;
  const bool negative = ReadSign(text, i);
  if (i >= text.size() || !IsDigit(text[i])) return false;
  int64_t e = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (e < kExponentClamp) e = e * 10 + (text[i] - '0');
  }
  exponent += negative ? -e : e;
  return true;
}

// Reads `text` by the rules at the top of this file. The digits are kept
// in `store`. False when the text is no number.
bool ParseNumberText(std::string_view text, const Settings& s,
                     std::string& store, Decimal& out) {
  text = WithoutBlanks(text);
  size_t i = 0;
  const bool negative = ReadSign(text, i);
  store.clear();
  if (!ReadWholePart(text, i, s, store)) return false;
  int64_t exponent = -ReadFraction(text, i, s.format.decimal, store);
  if (store.empty()) return false;
  if (!ReadExponent(text, i, exponent) || i != text.size()) return false;
  out = Trimmed(negative, store, exponent);
  return true;
}

// A number typed as text, its digits kept in `store`; a text that is no
// number fails as not convertible to `target`.
Decimal DecimalOfText(const std::string& text, std::string& store,
                      const char* target) {
  Decimal d;
  if (!ParseNumberText(text, TheSettings(), store, d)) FailText(text, target);
  return d;
}

// The double nearest to `d`. False when it is beyond the doubles.
bool DoubleOfDecimal(const Decimal& d, double& out) {
  if (d.digits.empty()) {
    out = d.negative ? -0.0 : 0.0;
    return true;
  }
  std::string text;
  text.reserve(d.digits.size() + 16);
  if (d.negative) text.push_back('-');
  text.append(d.digits);
  text.push_back('e');
  text.append(std::to_string(d.exponent));
  double value = 0;
  const auto r = base::FromChars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    if (static_cast<int64_t>(d.digits.size()) + d.exponent > 0) return false;
    value = d.negative ? -0.0 : 0.0;  // below the smallest double
  }
  out = value;
  return true;
}

// ---------------------------------------------------------------------------
// Number to text

std::string FormatNumber(double x, const Settings& s) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  if (x == 0) return "0";
  char text[40];
  const auto r = base::ToChars(text, text + sizeof text, x,
                               std::chars_format::scientific, 14);
  // "-d.dddddddddddddde+XX"
  const char* p = text;
  std::string out;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[16];
  size_t n = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, r.ptr, exponent);
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::string& dec = s.format.decimal;

  if (exponent < -5 || exponent >= 15) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.append(dec);
      out.append(digits + 1, n - 1);
    }
    out.push_back('E');
    out.append(std::to_string(exponent));
    return out;
  }
  if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < whole; ++i) out.push_back(i < n ? digits[i] : '0');
    if (n > whole) {
      out.append(dec);
      out.append(digits + whole, n - whole);
    }
  } else {
    out.push_back('0');
    out.append(dec);
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits, n);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Numbers as the sheet shows them

[[noreturn]] void FailNotANumber(double x, const Settings& s) {
  throw ConversionError("Значение " + FormatNumber(x, s) +
                        " не является числом");
}

[[noreturn]] void FailTooLarge(const std::string& shown) {
  throw ConversionError("Число " + shown +
                        " слишком велико по абсолютной величине");
}

// Room for a decimal's digits: a number's fit in `fixed`, a typed text's
// go in `typed`.
struct DigitRoom {
  char fixed[32];
  std::string typed;
};

// The exact decimal of a cell's number as the sheet shows it (see the top
// of this file); a text that is no number fails as not convertible to
// `target`. NaN fails; an infinity gives no decimal and is refused by
// `too_large`.
template <class TooLarge>
Decimal ShownDecimal(const Variant& v, bool percent, DigitRoom& room,
                     const char* target, TooLarge&& too_large) {
  Decimal d;
  switch (v.type()) {
    case VarType::Empty: return d;
    case VarType::Bool:
      d = DecimalOfInteger(v.AsBool(), v.AsBool() ? 1 : 0, room.fixed);
      break;
    case VarType::UI1:
    case VarType::I2:
    case VarType::I4:
    case VarType::UI4:
    case VarType::I8: {
      const int64_t x = v.type() == VarType::I8
                            ? v.AsI8()
                            : static_cast<int64_t>(v.NumberValue());
      d = DecimalOfInteger(x < 0,
                           x < 0 ? 0 - static_cast<uint64_t>(x)
                                 : static_cast<uint64_t>(x),
                           room.fixed);
      break;
    }
    case VarType::R8:
    case VarType::Date: {
      const double x = v.NumberValue();
      if (std::isnan(x)) FailNotANumber(x, TheSettings());
      if (std::isinf(x)) too_large();
      d = DecimalOfDouble(x, room.fixed);
      break;
    }
    case VarType::Str:
      return DecimalOfText(v.AsStr(), room.typed, target);
    default: FailKind(v, target);
  }
  if (percent && !d.digits.empty()) d.exponent += 2;
  return d;
}

// What a message shows of a number that does not fit.
std::string ShownForMessage(const Variant& v, bool percent) {
  if (v.type() == VarType::Str) return Quoted(v.AsStr());
  return ShownNumberText(v, percent);
}

template <typename Int>
bool WholeOfVariant(const Variant& v, bool percent, const char* range,
                    Int& out) {
  using Limits = std::numeric_limits<Int>;
  const auto fail_range = [&] { FailRange(ShownForMessage(v, percent), range); };
  // Most cells of a whole-number column hold a whole double well inside
  // the range, whose shortest decimal is that whole number.
  if (!percent && v.type() == VarType::R8) {
    const double x = v.AsR8();
    if (x == std::trunc(x) && x >= static_cast<double>(Limits::min()) &&
        x <= static_cast<double>(Limits::max()) && std::fabs(x) < 9.0e15) {
      out = static_cast<Int>(x);
      return true;
    }
  }
  DigitRoom room;
  const Decimal d = ShownDecimal(v, percent, room, "число", fail_range);
  if (d.exponent < 0) return false;  // digits after the decimal point
  uint64_t magnitude = 0;
  if (!RoundToWhole(d, 0,
                    LimitFor(d.negative, static_cast<uint64_t>(Limits::max())),
                    magnitude)) {
    fail_range();
  }
  out = static_cast<Int>(Signed(d.negative, magnitude));
  return true;
}

// A decimal as text: its digits with the user's separator and no
// grouping, in fixed notation from fifteen whole digits down to five
// leading zeros, else as FormatNumber writes an exponent ("1,5E-7").
std::string DecimalText(const Decimal& d, const Settings& s) {
  if (d.digits.empty()) return "0";
  const size_t n = d.digits.size();
  const int64_t point = static_cast<int64_t>(n) + d.exponent;  // whole digits
  std::string out = d.negative ? "-" : "";
  if (point > 15 || point < -5) {
    out += d.digits[0];
    if (n > 1) {
      out += s.format.decimal;
      out.append(d.digits.substr(1));
    }
    out += 'E';
    out += std::to_string(point - 1);
  } else if (point <= 0) {
    out += '0';
    out += s.format.decimal;
    out.append(static_cast<size_t>(-point), '0');
    out.append(d.digits);
  } else {
    const size_t whole = static_cast<size_t>(point);
    out.append(d.digits.substr(0, std::min(whole, n)));
    if (whole > n) out.append(whole - n, '0');
    if (whole < n) {
      out += s.format.decimal;
      out.append(d.digits.substr(whole));
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

const NumberFormat& UserNumberFormat() { return TheSettings().format; }

NumberFormat SetUserNumberFormat(const NumberFormat& format) {
  Settings& s = TheSettings();
  NumberFormat old = s.format;
  s = MakeSettings(format);
  return old;
}

#if defined(__EMSCRIPTEN__)

// WebAssembly's C library has no locale data, while the browser (and Node)
// know each language's separators by its tag: "uk_UA.UTF-8" is "uk-UA".
// Writes "DECIMAL\nGROUPING" into `out`; "." and nothing for a language
// without data.
// clang-format off
EM_JS(void, IntlSeparators, (const char* locale_name, char* out, int size), {
  const tag = UTF8ToString(locale_name).split(/[.@]/)[0].replace(/_/g, "-");
  let decimal = ".", group = "";
  try {
    if (Intl.NumberFormat.supportedLocalesOf([tag]).length > 0) {
      for (const part of new Intl.NumberFormat(tag).formatToParts(1234567.5)) {
        if (part.type === "decimal") decimal = part.value;
        if (part.type === "group") group = part.value;
      }
    }
  } catch (e) {
    // Not a language tag ("C", "POSIX"): the C format.
  }
  stringToUTF8(decimal + "\n" + group, out, size);
});
// clang-format on

NumberFormat NumberFormatOfLocale(const std::string& locale_name) {
  NumberFormat format;
  char separators[32];
  IntlSeparators(locale_name.c_str(), separators, sizeof separators);
  const std::string_view both(separators);
  const size_t eol = both.find('\n');
  const std::string decimal(both.substr(0, eol));
  const std::string grouping(both.substr(eol + 1));
  if (IsOneSeparatorCharacter(decimal)) format.decimal = decimal;
  if (IsOneSeparatorCharacter(grouping) && grouping != format.decimal) {
    format.grouping = grouping;
  }
  return format;
}

#else

NumberFormat NumberFormatOfLocale(const std::string& locale_name) {
  NumberFormat format;
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, locale_name.c_str(),
                           static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return format;
  const char* codeset = nl_langinfo_l(CODESET, loc);
  const std::string decimal = ToUtf8(nl_langinfo_l(RADIXCHAR, loc), codeset);
  const std::string grouping = ToUtf8(nl_langinfo_l(THOUSEP, loc), codeset);
  freelocale(loc);
  if (IsOneSeparatorCharacter(decimal)) format.decimal = decimal;
  if (IsOneSeparatorCharacter(grouping) && grouping != format.decimal) {
    format.grouping = grouping;
  }
  return format;
}

#endif  // __EMSCRIPTEN__

bool VarToWhole(const Variant& v, bool percent, int32_t& out) {
  return WholeOfVariant(v, percent, kInt32Range, out);
}

bool VarToWhole(const Variant& v, bool percent, int64_t& out) {
  return WholeOfVariant(v, percent, kInt64Range, out);
}

int64_t VarToScaled(const Variant& v, int decimals, bool percent,
                    bool& rounded) {
  if (decimals < 0 || decimals > 9) {
    throw std::invalid_argument("VarToScaled: " + std::to_string(decimals) +
                                " decimals");
  }
  rounded = false;
  // Most amounts are k / 10^decimals for a whole k, the double nearest
  // to it: below 2^31 a double's neighbours are far closer than 10^-9, so
  // k / 10^decimals is the only decimal of that many places that reads
  // back as x, hence also its shortest text, and the exact reading gives
  // k with nothing dropped. Anything else takes the decimal path.
  if (!percent && v.type() == VarType::R8 && std::fabs(v.AsR8()) < 2147483648.0) {
    const double x = v.AsR8();
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const double k = std::nearbyint(x * scale);
    if (k / scale == x) return static_cast<int64_t>(k);
  }
  const auto too_large = [&] { FailTooLarge(ShownForMessage(v, percent)); };
  DigitRoom room;
  const Decimal d = ShownDecimal(v, percent, room, "число", too_large);
  uint64_t magnitude = 0;
  if (!RoundToWhole(d, decimals, LimitFor(d.negative, kInt64Max), magnitude)) {
    too_large();
  }
  rounded = !d.digits.empty() && d.exponent + decimals < 0;
  return Signed(d.negative, magnitude);
}

std::string ShownNumberText(const Variant& v, bool percent) {
  if (!v.IsNumeric()) return {};
  const Settings& s = TheSettings();
  if ((v.type() == VarType::R8 || v.type() == VarType::Date) &&
      !std::isfinite(v.NumberValue())) {
    return FormatNumber(v.NumberValue(), s);
  }
  DigitRoom room;
  const Decimal d = ShownDecimal(v, percent, room, "число", [] {});
  return DecimalText(d, s) + (percent ? "%" : "");
}

double VarToDateTime(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Bool: return v.AsBool() ? -1 : 0;
    case VarType::UI1:
    case VarType::I2:
    case VarType::I4:
    case VarType::UI4:
    case VarType::I8:
    case VarType::R8:
    case VarType::Date: return v.NumberValue();
    case VarType::Str: {
      std::string store;
      Decimal d;
      double value = 0;
      if (ParseNumberText(v.AsStr(), TheSettings(), store, d)) {
        if (!DoubleOfDecimal(d, value)) {
          throw ConversionError("Число " + Quoted(v.AsStr()) +
                                " вне допустимого диапазона даты и времени");
        }
        return value;
      }
      const DateFormat& format = UserDateFormat();
      if (date_text::Parse(v.AsStr(), format, value)) return value;
      throw ConversionError("Не удалось прочитать текст " + Quoted(v.AsStr()) +
                            " как дату и время: ожидается дата и время (" +
                            date_text::Pattern(format) +
                            " или ГГГГ-ММ-ДД чч:мм), время (чч:мм) или "
                            "число дней");
    }
    default: FailKind(v, "дату и время");
  }
}

std::string VarToText(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: return std::string();
    case VarType::Bool: return v.AsBool() ? "True" : "False";
    case VarType::UI1: return std::to_string(v.AsUI1());
    case VarType::I2: return std::to_string(v.AsI2());
    case VarType::I4: return std::to_string(v.AsI4());
    case VarType::UI4: return std::to_string(v.AsUI4());
    case VarType::I8: return std::to_string(v.AsI8());
    case VarType::R8:
    case VarType::Date: return FormatNumber(v.NumberValue(), TheSettings());
    case VarType::Str: return v.AsStr();
    default: FailKind(v, "текст");
  }
}

}  // namespace ole
