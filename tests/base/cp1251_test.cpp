// Windows-1251 against Unicode, and its upper-casing.
#include <gtest/gtest.h>

#include <string>

#include "base/cp1251.h"

namespace {

// Splits a UTF-8 text into its characters.
std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(utf8.substr(i, len));
    i += len;
  }
  return out;
}

// The characters of bytes 0x80..0xFF in order; "?" stands for 0x98, which
// the code page leaves undefined, and the two invisible ones are spelled
// out.
const std::string kHighHalf =
    "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ"
    "ђ‘’“”•–—?™љ›њќћџ"
    "\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї"
    "°±Ііґµ¶·ё№є»јЅѕї"
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    "абвгдежзийклмнопрстуфхцчшщъыьэюя";

TEST(Cp1251Test, EveryByteHasItsCharacter) {
  const auto chars = Characters(kHighHalf);
  ASSERT_EQ(chars.size(), 128u);
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string expected =
        b < 0x80 ? byte : chars[static_cast<size_t>(b - 0x80)];
    EXPECT_EQ(base::cp1251::ToUtf8(byte), expected) << "byte " << b;
    if (b == 0x98) continue;
    // And back again.
    EXPECT_EQ(base::cp1251::FromUtf8(expected), byte) << "byte " << b;
  }
}

TEST(Cp1251Test, UnmappableAndMalformedBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1251;
  } cases[] = {
      {"Ціна, грн", "\xD6\xB3\xED\xE0, \xE3\xF0\xED"},
      {"é", "?"},
      {"中文", "??"},
      {"a😀b", "a?b"},
      {"\u0098", "?"},
      {"A\xC3", "A?"},           // cut short at the end
      {"\xC3" "A", "?A"},        // cut short by a plain byte
      {"\x80z", "?z"},           // a continuation byte alone
      {"\xFF\xFE", "??"},        // never valid
      {"\xC0\xAF", "??"},        // overlong "/"
      {"\xE0\x80\xAF", "???"},   // overlong "/"
      {"\xED\xA0\x80", "???"},   // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\xD0", "?"},            // a Cyrillic lead byte at the end
      {"\xD0" "A\xD1", "?A?"},  // ... and before a plain byte
      {"\xD0\x8F\xD1\x90", "\x8F?"},  // U+040F and U+0450 beside А..я
      {"\xD0\xB0\xD1\x8F\xD0\xAF", "\xE0\xFF\xDF"},  // а, я, Я
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::cp1251::FromUtf8(c.utf8), c.cp1251) << c.utf8;
  }
}

TEST(Cp1251Test, UpperCaseFollowsTheCyrillicRules) {
  struct Case {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ёіїєґўјѕљњќћџђѓ", "ЁІЇЄҐЎЈЅЉЊЌЋЏЂЃ"},
      {"abcxyz", "ABCXYZ"},
      // Left alone: capitals, digits, signs, and the letters without one.
      {"ЁЇ09 №µ«»—@[`{", "ЁЇ09 №µ«»—@[`{"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::cp1251::ToUpper(base::cp1251::FromUtf8(c.lower)),
              base::cp1251::FromUtf8(c.upper))
        << c.lower;
  }
  // A Latin letter never turns into its Cyrillic look-alike.
  EXPECT_NE(base::cp1251::ToUpper(base::cp1251::FromUtf8("a")), base::cp1251::FromUtf8("А"));
  EXPECT_NE(base::cp1251::ToUpper(base::cp1251::FromUtf8("A")), base::cp1251::FromUtf8("А"));
}

TEST(Cp1251, SameTextAgreesWithTheConversion) {
  const struct {
    std::string cp1251;
    std::string utf8;
    bool same;
  } cases[] = {
      {"\xD5\xEB\xB3\xE1", "Хліб", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"\xD5\xEB\xB3", "Хліб", false},
      {"\x98", "?", true},       // the undefined byte reads as "?"
      {"?", "\u2615", false},    // what a character without a byte became
      {"\xE1", "\xD0", false},  // half a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(base::cp1251::SameText(c.cp1251, c.utf8), c.same);
    EXPECT_EQ(base::cp1251::ToUtf8(c.cp1251) == c.utf8, c.same);
  }
}

}  // namespace
