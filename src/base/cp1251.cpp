#include "base/cp1251.h"

#include <algorithm>
#include <array>
#include <utility>
#include "base/utf8.h"

namespace base::cp1251 {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFF;

// Code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF run straight through
// U+0410 to U+044F (А..я).
constexpr std::array<uint32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kUndefined, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// (code point, byte) of kHigh, sorted by code point, for the way back.
using ReverseTable = std::array<std::pair<uint32_t, uint8_t>, 63>;

ReverseTable BuildReverse() {
  ReverseTable table{};
  size_t n = 0;
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == kUndefined) continue;
    table[n++] = {kHigh[i], static_cast<uint8_t>(0x80 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}

// Capitals under the Windows-1251 rules of the Russian and Ukrainian
// locales: a..z, а..я, and the letters of the 0x80..0xBF block that have a
// capital there (ё, і, ї, є, ґ, ў, ј, ѕ, љ, њ, ќ, ћ, џ, ђ, ѓ).
std::array<uint8_t, 256> BuildUpper() {
  std::array<uint8_t, 256> up{};
  for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) up[c] = static_cast<uint8_t>(c - 32);
  for (int c = 0xE0; c <= 0xFF; ++c) up[c] = static_cast<uint8_t>(c - 32);
  static constexpr std::pair<uint8_t, uint8_t> kPairs[] = {
      {0xB8, 0xA8}, {0xB3, 0xB2}, {0xBF, 0xAF}, {0xBA, 0xAA}, {0xB4, 0xA5},
      {0xA2, 0xA1}, {0xBC, 0xA3}, {0xBE, 0xBD}, {0x9A, 0x8A}, {0x9C, 0x8C},
      {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0x90, 0x80}, {0x83, 0x81},
  };
  for (const auto& [lower, upper] : kPairs) up[lower] = upper;
  return up;
}

}  // namespace

uint32_t ToUnicode(uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410u + (byte - 0xC0u);
  return kHigh[byte - 0x80u];
}

bool FromUnicode(uint32_t code_point, uint8_t& byte) {
  if (code_point < 0x80) {
    byte = static_cast<uint8_t>(code_point);
    return true;
  }
  if (code_point >= 0x0410 && code_point <= 0x044F) {
    byte = static_cast<uint8_t>(0xC0 + (code_point - 0x0410));
    return true;
  }
  static const ReverseTable reverse = BuildReverse();
  auto it = std::lower_bound(
      reverse.begin(), reverse.end(), code_point,
      [](const std::pair<uint32_t, uint8_t>& e, uint32_t cp) {
        return e.first < cp;
      });
  if (it == reverse.end() || it->first != code_point) return false;
  byte = it->second;
  return true;
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    uint32_t cp = ToUnicode(static_cast<uint8_t>(ch));
    if (cp == kUndefined) cp = '?';
    base::AppendUtf8(out, cp);
  }
  return out;
}

namespace {

// The UTF-8 bytes of a code point below U+10000 (all this code page has)
// into `out`; their count.
size_t EncodeBmp(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

bool SameText(std::string_view cp1251, std::string_view utf8) {
  size_t at = 0;
  for (char ch : cp1251) {
    uint32_t cp = ToUnicode(static_cast<uint8_t>(ch));
    if (cp == kUndefined) cp = '?';
    char one[3];
    const size_t n = EncodeBmp(cp, one);
    if (utf8.size() - at < n) return false;
    for (size_t k = 0; k < n; ++k) {
      if (utf8[at + k] != one[k]) return false;
    }
    at += n;
  }
  return at == utf8.size();
}

std::string FromUtf8(std::string_view utf8) {
  // Every character or malformed byte gives one byte: the text never
  // grows, so it is written in place of a buffer sized once.
  std::string out(utf8.size(), '\0');
  char* put = out.data();
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const uint8_t b0 = static_cast<uint8_t>(utf8[i]);
    if (b0 < 0x80) {
      *put++ = static_cast<char>(b0);
      ++i;
      continue;
    }
    // А..я (U+0410..U+044F), the bulk of the register's texts, map
    // straight onto 0xC0..0xFF.
    if ((b0 == 0xD0 || b0 == 0xD1) && i + 1 < n) {
      const uint32_t cp = ((b0 & 0x1Fu) << 6) |
                          (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
      if ((static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80 &&
          cp >= 0x0410 && cp <= 0x044F) {
        *put++ = static_cast<char>(0xC0 + (cp - 0x0410));
        i += 2;
        continue;
      }
    }
    // Length and smallest code point of the sequence this byte leads.
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, cp = b0 & 0x07u, min = 0x10000;
    }
    size_t used = 1;
    bool ok = len != 0;
    while (ok && used < len) {
      if (i + used >= n) {
        ok = false;
        break;
      }
      const uint8_t b = static_cast<uint8_t>(utf8[i + used]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3Fu);
      ++used;
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    uint8_t byte = '?';
    if (ok && !FromUnicode(cp, byte)) byte = '?';
    *put++ = static_cast<char>(byte);
    // A malformed sequence costs one "?" per byte up to the first byte
    // that cannot continue it, so the text after it is not swallowed.
    i += ok ? len : std::max<size_t>(used, 1);
    if (!ok) {
      for (size_t k = 1; k < used; ++k) *put++ = '?';
    }
  }
  out.resize(static_cast<size_t>(put - out.data()));
  return out;
}

uint8_t ToUpper(uint8_t byte) {
  static const std::array<uint8_t, 256> upper = BuildUpper();
  return upper[byte];
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    ch = static_cast<char>(ToUpper(static_cast<uint8_t>(ch)));
  }
  return out;
}

}  // namespace base::cp1251
