#include "base/float_chars.h"

#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace base {
namespace fallback {
namespace {

// printf and strtod read the decimal point from the thread's locale; the
// texts here are always the "C" locale's.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
  }
  locale_t previous_;
};

// A positive finite double's decimal digits (no leading or trailing
// zeros) and the power of ten of the first one: digits d1 d2 ... dn and
// exponent e stand for d1.d2...dn x 10^e.
struct Decimal {
  char digits[20];
  int count = 0;
  int exponent = 0;
};

// The number printf's "%.*e" gives with `significant` digits.
Decimal Rounded(double x, int significant) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", significant - 1, x);
  Decimal d;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

double Read(const Decimal& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*se%d", d.count, d.digits,
                d.exponent - d.count + 1);
  return std::strtod(text, nullptr);
}

void TrimZeros(Decimal& d) {
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// The other decimal of the same length one unit in its last place away,
// on the side of `x` (up when `up`).
Decimal Neighbour(Decimal d, bool up) {
  int i = d.count - 1;
  if (up) {
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {  // 99..9 + 1 = 100..0, one more power of ten
      d.digits[0] = '1';
      ++d.exponent;
    }
  } else {
    while (i >= 0 && d.digits[i] == '0') d.digits[i--] = '9';
    --d.digits[i];  // never below d1: the digits are not all zeros
    if (d.digits[0] == '0') {  // 100..0 - 1 = 99..9, one power less
      for (int k = 0; k < d.count - 1; ++k) d.digits[k] = '9';
      d.digits[d.count - 1] = '9';
      --d.exponent;
    }
  }
  return d;
}

// The decimal of `significant` digits nearest to `x` that reads back as
// `x`: the rounding, or else its neighbour on the other side of `x` (the
// gap below a power of two is half the gap above, so the rounding can
// miss where the neighbour does not). `found` false when neither does.
Decimal NearestReadingBack(double x, int significant, bool& found) {
  Decimal d = Rounded(x, significant);
  const double back = Read(d);
  found = true;
  if (back == x) return d;
  Decimal other = Neighbour(d, back < x);
  if (Read(other) == x) return other;
  found = false;
  return d;
}

// The shortest decimal that reads back as `x`, and of those the nearest,
// as std::to_chars chooses it. Any decimal of 15 digits or fewer reads
// back as a double that prints as the same 15 digits (DBL_DIG), so when
// the rounding to 15 digits reads back, its digits without the trailing
// zeros are the shortest: one printf and one strtod for most numbers.
// Otherwise 16 digits are tried, and 17 always read back. Below the
// smallest normal double fewer digits are kept, and the search goes up
// from one digit.
Decimal Shortest(double x) {
  bool found = false;
  if (x < std::numeric_limits<double>::min()) {
    for (int significant = 1; significant < 17; ++significant) {
      Decimal d = NearestReadingBack(x, significant, found);
      if (found) {
        TrimZeros(d);
        return d;
      }
    }
    Decimal d = Rounded(x, 17);
    TrimZeros(d);
    return d;
  }
  Decimal d = Rounded(x, 15);
  if (Read(d) == x) {
    TrimZeros(d);
    return d;
  }
  d = NearestReadingBack(x, 16, found);
  if (!found) d = Rounded(x, 17);
  TrimZeros(d);
  return d;
}

// Writes `text` if it fits.
std::to_chars_result Put(char* first, char* last, const std::string& text) {
  if (static_cast<size_t>(last - first) < text.size()) {
    return {last, std::errc::value_too_large};
  }
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

std::string ScientificText(const Decimal& d) {
  std::string text(1, d.digits[0]);
  if (d.count > 1) {
    text += '.';
    text.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+',
                std::abs(d.exponent));
  return text + exponent;
}

// Fixed notation from the shortest digits; a whole number is written out
// exactly, digit for digit, as printf's "%.0f" and the standard do.
std::string FixedText(const Decimal& d, double x) {
  if (d.exponent >= d.count - 1) {
    CLocaleScope c_locale;
    const int n = std::snprintf(nullptr, 0, "%.0f", x);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.0f", x);
    text.pop_back();
    return text;
  }
  std::string text;
  if (d.exponent >= 0) {
    text.assign(d.digits, static_cast<size_t>(d.exponent) + 1);
    text += '.';
    text.append(d.digits + d.exponent + 1,
                static_cast<size_t>(d.count - d.exponent - 1));
  } else {
    text = "0.";
    text.append(static_cast<size_t>(-d.exponent - 1), '0');
    text.append(d.digits, static_cast<size_t>(d.count));
  }
  return text;
}

size_t FixedLength(const Decimal& d) {
  if (d.exponent >= d.count - 1) return static_cast<size_t>(d.exponent) + 1;
  if (d.exponent >= 0) return static_cast<size_t>(d.count) + 1;
  return static_cast<size_t>(d.count + 1 - d.exponent);
}

// 0 as a shortest decimal; the sign is written apart.
Decimal Zero() {
  Decimal d;
  d.digits[0] = '0';
  d.count = 1;
  return d;
}

// Infinities and NaNs as the standard writes them; nullptr when finite.
const char* NonFinite(double x) {
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
  return nullptr;
}

// Which notation a shortest conversion uses; `plain` is the overload
// without a format, which takes the shorter text.
enum class Notation { kFixed, kScientific };

Notation Choose(const Decimal& d, std::chars_format format) {
  switch (format) {
    case std::chars_format::fixed:
      return Notation::kFixed;
    case std::chars_format::scientific:
      return Notation::kScientific;
    default:  // general: printf's %g rule at its default precision, 6
      return d.exponent >= -4 && d.exponent < 6 ? Notation::kFixed
                                                : Notation::kScientific;
  }
}

std::to_chars_result Shortest(char* first, char* last, double x,
                              const std::chars_format* format) {
  if (const char* text = NonFinite(x)) return Put(first, last, text);
  std::string text = std::signbit(x) ? "-" : "";
  const double magnitude = std::fabs(x);
  Decimal d;
  if (magnitude == 0) {
    d = Zero();
  } else {
    CLocaleScope c_locale;
    d = Shortest(magnitude);
  }
  const std::string scientific = ScientificText(d);
  Notation notation;
  if (format != nullptr) {
    notation = Choose(d, *format);
  } else {
    notation = FixedLength(d) <= scientific.size() ? Notation::kFixed
                                                   : Notation::kScientific;
  }
  text += notation == Notation::kFixed ? FixedText(d, magnitude) : scientific;
  return Put(first, last, text);
}

// Where a number's text ends, as from_chars reads it, or nullptr when
// none begins at `p`. `nonzero` tells whether a digit other than 0 was
// met, `special` whether it is an infinity or a NaN.
const char* NumberEnd(const char* p, const char* last, std::chars_format format,
                      bool& nonzero, bool& special) {
  auto word = [&](const char* at, const char* w) -> const char* {
    for (; *w != '\0'; ++w, ++at) {
      if (at == last || (*at | 0x20) != *w) return nullptr;
    }
    return at;
  };
  if (const char* end = word(p, "inf")) {
    special = true;
    const char* longer = word(end, "inity");
    return longer != nullptr ? longer : end;
  }
  if (const char* end = word(p, "nan")) {
    special = true;
    if (end != last && *end == '(') {
      const char* q = end + 1;
      while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q != last && *q == ')') return q + 1;
    }
    return end;
  }
  bool any_digit = false;
  auto digits = [&](const char* q) {
    for (; q != last && *q >= '0' && *q <= '9'; ++q) {
      any_digit = true;
      if (*q != '0') nonzero = true;
    }
    return q;
  };
  p = digits(p);
  if (p != last && *p == '.') p = digits(p + 1);
  if (!any_digit) return nullptr;
  if (format == std::chars_format::fixed) return p;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    const char* e = q;
    while (e != last && *e >= '0' && *e <= '9') ++e;
    if (e != q) return e;
  }
  return format == std::chars_format::scientific ? nullptr : p;
}

}  // namespace

std::to_chars_result ToChars(char* first, char* last, double x) {
  return Shortest(first, last, x, nullptr);
}

std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format) {
  return Shortest(first, last, x, &format);
}

std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format, int precision) {
  if (const char* text = NonFinite(x)) return Put(first, last, text);
  const char* spec = format == std::chars_format::fixed        ? "%.*f"
                     : format == std::chars_format::scientific ? "%.*e"
                                                               : "%.*g";
  CLocaleScope c_locale;
  const int n = std::snprintf(nullptr, 0, spec, precision, x);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec, precision, x);
  text.pop_back();
  return Put(first, last, text);
}

std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value, std::chars_format format) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  bool nonzero = false, special = false;
  const char* end = format == std::chars_format::hex
                        ? nullptr
                        : NumberEnd(p, last, format, nonzero, special);
  if (end == nullptr) return {first, std::errc::invalid_argument};
  const std::string text(first, end);
  double result;
  {
    CLocaleScope c_locale;
    result = std::strtod(text.c_str(), nullptr);
  }
  if (!special && (std::isinf(result) || (result == 0 && nonzero))) {
    return {end, std::errc::result_out_of_range};
  }
  value = result;
  return {end, std::errc()};
}

}  // namespace fallback

#if defined(__cpp_lib_to_chars)

std::to_chars_result ToChars(char* first, char* last, double x) {
  return std::to_chars(first, last, x);
}
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format) {
  return std::to_chars(first, last, x, format);
}
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format, int precision) {
  return std::to_chars(first, last, x, format, precision);
}
std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value, std::chars_format format) {
  return std::from_chars(first, last, value, format);
}

#else  // a standard library without them

std::to_chars_result ToChars(char* first, char* last, double x) {
  return fallback::ToChars(first, last, x);
}
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format) {
  return fallback::ToChars(first, last, x, format);
}
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format, int precision) {
  return fallback::ToChars(first, last, x, format, precision);
}
std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value, std::chars_format format) {
  return fallback::FromChars(first, last, value, format);
}

#endif

}  // namespace base
