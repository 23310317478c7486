// UTF-8 decoding is strict and each caller's fallback is its own: the
// sheet-name check refuses what the .xls writer turns into U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace {

// code_points is checked only for well-formed texts; utf16 is checked for every case, including
// the malformed ones.
struct DecodeCase {
  const char* trace;
  std::string text;
  bool well_formed;
  std::u32string code_points;  // when well formed
  std::u16string utf16;        // what Utf8ToUtf16 gives either way
};

// Each byte of an overlong, surrogate or out-of-range sequence becomes its own U+FFFD: the 4-byte
// sequence past U+10FFFF gives four, and a cut-off lead byte before ASCII gives one and keeps the
// ASCII.
TEST(Utf8, DecodesWhatIsWellFormedAndReplacesByteByByteWhatIsNot) {
  const DecodeCase cases[] = {
      {"ASCII", "Ab1", true, U"Ab1", u"Ab1"},
      {"two bytes", "Ґі", true, U"Ґі", u"Ґі"},
      {"three bytes", "€", true, U"€", u"€"},
      {"four bytes, a surrogate pair in UTF-16", "\xF0\x9F\x98\x80", true,
       U"\U0001F600", u"\U0001F600"},
      {"overlong slash", "\xC0\xAF", false, U"", u"\uFFFD\uFFFD"},
      {"overlong three-byte NUL", "\xE0\x80\x80", false, U"",
       u"\uFFFD\uFFFD\uFFFD"},
      {"a surrogate encoded", "\xED\xA0\x80", false, U"",
       u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, U"",
       u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut off at the end", "a\xD0", false, U"", u"a\uFFFD"},
      {"a lone continuation byte", "\x80z", false, U"", u"\uFFFDz"},
      {"a lead byte before ASCII", "\xD0z", false, U"", u"\uFFFDz"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.trace);
    std::u32string got;
    EXPECT_EQ(base::DecodeUtf8(c.text, got), c.well_formed);
    if (c.well_formed) {
      EXPECT_EQ(got, c.code_points);
    }
    EXPECT_EQ(base::Utf8ToUtf16(c.text), c.utf16);
  }
}

TEST(Utf8, EncodesEveryLengthAndBuildsFromUtf16Units) {
  std::string out;
  // One code point for each encoded length from 1 to 4 bytes, ending with 0x10FFFF, the last valid
  // one.
  for (char32_t cp : {U'A', U'ї', U'€', U'\U0001F600', char32_t{0x10FFFF}}) {
    base::AppendUtf8(out, cp);
  }
  EXPECT_EQ(out, "Aї€\U0001F600\xF4\x8F\xBF\xBF");
  std::u32string back;
  ASSERT_TRUE(base::DecodeUtf8(out, back));
  EXPECT_EQ(back.size(), 5u);

  // A surrogate without its partner becomes U+FFFD; a pair joins.
  base::Utf16ToUtf8 builder;
  // The units are a, a surrogate pair, a lone high before b, a lone low, and a high at the very
  // end, which only Finish can find unpaired; so the expected text holds three U+FFFD.
  for (char16_t u : std::u16string(u"a\U0001F600") + u'\xD800' + u'b' +
                        u'\xDC00' + u'\xD83D') {
    builder.Add(u);
  }
  EXPECT_EQ(builder.Finish(), "a\U0001F600\uFFFDb\uFFFD\uFFFD");
}

TEST(Utf8, SequenceLengthFollowsTheLeadByte) {
  const struct {
    unsigned char lead;
    std::size_t length;
  } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xC1, 0}, {0xC2, 2},
               {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4},
               {0xF5, 0}, {0xFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lead));
    EXPECT_EQ(base::Utf8SequenceLength(c.lead), c.length);
  }
}

}  // namespace
