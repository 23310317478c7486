/*
 * Encodes and decodes UTF-8 one code point at a time: NextCodePoint is the strict decoder that
 * DecodeUtf8 and Utf8ToUtf16 loop over, and AppendUtf8 is the encoder that Utf16ToUtf8 feeds.
 * Between Add calls the UTF-16 builder keeps a pending high surrogate in high_, so Finish is
 * needed to settle a lone one at the end.
 */
#include "base/utf8.h"

namespace base {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = Utf8SequenceLength(lead);
  // Checking the length against the bytes left keeps the loop below inside the text.
  if (length == 0 || length > text.size() - pos) {
    ++pos;
    return false;
  }
  // The lead's payload bits are those below its length marker: for the 3-byte lead 0xE2, 0x7F >> 3
  // is 0x0F, which keeps 0x2.
  char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[pos + k]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    value = (value << 6) | (next & 0x3Fu);
  }
  // The lead byte rules out most overlong forms; these are the rest.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return false;
  }
  cp = value;
  pos += length;
  return true;
}

bool DecodeUtf8(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    if (!NextCodePoint(text, pos, cp)) return false;
    out.push_back(cp);
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    if (!NextCodePoint(text, pos, cp)) cp = kReplacementCharacter;
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void Utf16ToUtf8::Add(char16_t unit) {
  if (high_ != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out_, 0x10000 + ((char32_t{high_} - 0xD800) << 10) +
                           (char32_t{unit} - 0xDC00));
      high_ = 0;
      return;
    }
    // A high surrogate not followed by a low one yields U+FFFD, and the current unit is then
    // handled on its own below.
    AppendUtf8(out_, kReplacementCharacter);
    high_ = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    AppendUtf8(out_, kReplacementCharacter);
  } else {
    AppendUtf8(out_, unit);
  }
}

std::string Utf16ToUtf8::Finish() {
  // A high surrogate still waiting at the end has no partner and becomes U+FFFD.
  if (high_ != 0) AppendUtf8(out_, kReplacementCharacter);
  high_ = 0;
  return std::move(out_);
}

}  // namespace base
