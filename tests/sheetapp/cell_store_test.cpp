// The sheet's cell store: texts live in shared blocks, so what matters is
// that every text stays intact as blocks fill, as replaced texts are swept
// out, and as sheets move in the book.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/book.h"

namespace {

using ole::Variant;
using sheetapp::SheetData;

// A text of `length` bytes that differs for every (row, col, generation).
std::string TextFor(int row, int col, int generation, size_t length) {
  std::string s = std::to_string(row) + ":" + std::to_string(col) + ":" + std::to_string(generation) + ":";
  while (s.size() < length) s += static_cast<char>('a' + (s.size() + static_cast<size_t>(row)) % 26);
  s.resize(length);
  return s;
}

void ExpectText(const SheetData& sheet, int row, int col, const std::string& want) {
  auto text = sheet.Text(row, col);
  ASSERT_TRUE(text.has_value()) << "R" << row << "C" << col;
  EXPECT_EQ(*text, want) << "R" << row << "C" << col;
  EXPECT_EQ(text->data()[text->size()], '\0') << "the text is a C string too";
  EXPECT_EQ(sheet.GetValue(row, col), Variant::Str(want));
}

TEST(CellStore, TextsOfEveryLengthSurviveBlocksFilling) {
  // Lengths around the block sizes and the own-block threshold.
  const std::vector<size_t> lengths = {0, 1, 15, 16, 100, 1023, 1024, 4095, 4096, 4097,
                                       65536, 262143, 262144, 262145, 300000, 1 << 20};
  {
    // A long text first, before any shared block exists.
    SheetData fresh("Перший");
    fresh.SetText(1, 1, TextFor(1, 1, 0, 300000));
    fresh.SetText(1, 2, "коротко");
    ExpectText(fresh, 1, 1, TextFor(1, 1, 0, 300000));
    ExpectText(fresh, 1, 2, "коротко");
  }
  SheetData sheet("Товари");
  int row = 0;
  for (int round = 0; round < 3; ++round) {
    for (size_t len : lengths) {
      ++row;
      sheet.SetText(row, 1, TextFor(row, 1, 0, len));
      sheet.SetValue(row, 2, Variant::Str(TextFor(row, 2, 0, len / 2)));
      sheet.SetValue(row, 3, Variant::R8(row));
    }
  }
  for (int r = 1; r <= row; ++r) {
    const size_t len = lengths[static_cast<size_t>(r - 1) % lengths.size()];
    ExpectText(sheet, r, 1, TextFor(r, 1, 0, len));
    ExpectText(sheet, r, 2, TextFor(r, 2, 0, len / 2));
    EXPECT_FALSE(sheet.Text(r, 3).has_value());
  }
}

TEST(CellStore, RewritingCellsKeepsMemoryBoundedAndOtherTextsIntact) {
  SheetData sheet("Групи");
  for (int r = 1; r <= 1000; ++r) sheet.SetText(r, 1, TextFor(r, 1, 0, 40));
  // 20 MB of replaced texts in all: a text over a text, a number over a
  // text, a text over a number, an empty variant over a text.
  for (int g = 1; g <= 2003; ++g) {
    for (int r = 1; r <= 1000; r += 100) {
      switch (g % 4) {
        case 0: sheet.SetText(r, 2, TextFor(r, 2, g, 1000)); break;
        case 1: sheet.SetValue(r, 2, Variant::Str(TextFor(r, 2, g, 1000))); break;
        case 2: sheet.SetValue(r, 2, Variant::I4(g)); break;
        case 3: sheet.SetValue(r, 2, Variant()); break;
      }
    }
  }
  EXPECT_LT(sheet.ApproxBytes(), size_t{4} << 20);
  for (int r = 1; r <= 1000; ++r) ExpectText(sheet, r, 1, TextFor(r, 1, 0, 40));
  for (int r = 1; r <= 1000; r += 100) {
    EXPECT_TRUE(sheet.HasValue(r, 1));
    EXPECT_FALSE(sheet.HasValue(r, 2)) << "the last step emptied the cell";
    sheet.SetText(r, 2, "знову");
    ExpectText(sheet, r, 2, "знову");
  }
}

TEST(CellStore, TextsFollowTheirSheetWhenSheetsMove) {
  std::vector<SheetData> sheets;
  for (int s = 0; s < 3; ++s) {
    sheets.emplace_back("S" + std::to_string(s));
    for (int r = 1; r <= 50; ++r) sheets.back().SetText(r, 1, TextFor(r, s, 0, 30));
  }
  // Inserting in front moves every sheet; growing the vector moves them again.
  for (int i = 0; i < 20; ++i) sheets.insert(sheets.begin(), SheetData("New" + std::to_string(i)));
  sheets.front().SetText(1, 1, "новий");
  for (int s = 0; s < 3; ++s) {
    const SheetData& sheet = sheets[static_cast<size_t>(20 + s)];
    ASSERT_EQ(sheet.name(), "S" + std::to_string(s));
    for (int r = 1; r <= 50; ++r) ExpectText(sheet, r, 1, TextFor(r, s, 0, 30));
  }
  ExpectText(sheets.front(), 1, 1, "новий");
}

TEST(CellStore, RowsGrowingFromLeftToRightTakeTheirOwnSize) {
  // As a file reader fills a sheet: one row after another, left to right.
  SheetData sheet("Товари");
  for (int r = 1; r <= 500; ++r) {
    for (int c = 1; c <= 200; ++c) sheet.SetNumber(r, c, r * 1000.0 + c, false);
  }
  // Moving a row at each doubling would hold 2.5 times the cells; what is
  // left is the unused end of the last block.
  const size_t cells = size_t{500} * 200 * 16;
  EXPECT_LT(sheet.ApproxBytes(), cells + cells / 2);

  // Two rows growing in turn cannot both stay in place; both stay intact.
  for (int c = 1; c <= 300; ++c) {
    sheet.SetNumber(501, c, 501000.0 + c, c % 7 == 0);
    sheet.SetText(502, c, std::to_string(c));
  }
  for (int c = 1; c <= 300; ++c) {
    EXPECT_EQ(sheet.GetValue(501, c), c % 7 == 0 ? Variant::Date(501000.0 + c) : Variant::R8(501000.0 + c));
    ExpectText(sheet, 502, c, std::to_string(c));
  }
  for (int r = 1; r <= 500; r += 37) {
    for (int c = 1; c <= 200; c += 13) EXPECT_EQ(sheet.GetValue(r, c), Variant::R8(r * 1000.0 + c));
  }
  EXPECT_EQ(sheet.RowLength(501), 300);
  EXPECT_EQ(sheet.MaxRow(), 502);
}

TEST(CellStore, UncomputedFormulaReplacesAText) {
  SheetData sheet("Знижки");
  sheet.SetText(2, 3, "текст");
  sheet.SetUncomputedFormula(2, 3);
  EXPECT_TRUE(sheet.IsUncomputedFormula(2, 3));
  EXPECT_FALSE(sheet.Text(2, 3).has_value());
  sheet.SetText(2, 3, "знову текст");
  EXPECT_FALSE(sheet.IsUncomputedFormula(2, 3));
  ExpectText(sheet, 2, 3, "знову текст");
}

}  // namespace
