// Doubles to text and back, exactly as std::to_chars and std::from_chars
// do, in the "C" locale whatever the process's locale.
//
// Where the standard library has the floating-point forms of to_chars and
// from_chars (libstdc++ does), these call them. Where it has not (the
// libc++ that Debian's emscripten ships), they use the fallback below,
// which gives the same characters: the shortest decimal that reads back as
// the same double, chosen and laid out as the standard says, and from text
// the nearest double. The fallback is built everywhere so that the native
// tests compare it with the standard library's own.
//
// Results are those of the std functions: `ptr` past the last character
// written (or read), `ec` errc::value_too_large when the text does not fit
// [first, last), errc::invalid_argument when no number starts at `first`,
// errc::result_out_of_range when the number is beyond a double (the value
// is then left as it was).
#pragma once

#include <charconv>

namespace base {

// Shortest text that reads back as `x`, fixed or scientific, whichever is
// shorter (fixed on a tie): std::to_chars(first, last, x).
std::to_chars_result ToChars(char* first, char* last, double x);

// Shortest text in the given form: std::to_chars(first, last, x, format).
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format);

// `precision` digits after the point (significant digits for general), as
// printf's %e, %f or %g: std::to_chars(first, last, x, format, precision).
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format, int precision);

// std::from_chars(first, last, value, format): an optional '-', digits
// with an optional point, an exponent as the format allows, or "inf",
// "infinity", "nan"; no leading blanks, no '+', no hexadecimal.
std::from_chars_result FromChars(
    const char* first, const char* last, double& value,
    std::chars_format format = std::chars_format::general);

// The fallback itself, whatever the standard library has; for tests.
namespace fallback {
std::to_chars_result ToChars(char* first, char* last, double x);
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format);
std::to_chars_result ToChars(char* first, char* last, double x,
                             std::chars_format format, int precision);
std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value, std::chars_format format);
}  // namespace fallback

}  // namespace base
