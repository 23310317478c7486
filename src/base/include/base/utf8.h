// UTF-8, the form of every text inside the program and the engine.
//
// Decoding is strict: overlong forms, surrogates, values past U+10FFFF and
// cut-off sequences are malformed. Callers choose what a malformed
// sequence becomes (a refusal, or U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// The length of the sequence that `lead` starts: 1 to 4, or 0 when no
// well-formed sequence starts with that byte.
std::size_t Utf8SequenceLength(unsigned char lead);

// Decodes the code point at `text[pos]` and moves `pos` behind it. A
// malformed sequence gives false and moves `pos` by one byte.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& cp);

// All code points of `text`; false (and `out` unspecified) when the text
// is not well-formed UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& out);

// UTF-16 code units of `text`; each malformed byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Builds UTF-8 from UTF-16 code units as they arrive; a surrogate without
// its partner becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::size_t reserve = 0) { out_.reserve(reserve); }
  void Add(char16_t unit);
  std::string Finish();

 private:
  std::string out_;
  char16_t high_ = 0;
};

}  // namespace base
