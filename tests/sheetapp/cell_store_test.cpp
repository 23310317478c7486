// The sheet's cell store: texts live in shared blocks, so what matters is
// that every text stays intact as blocks fill, as replaced texts are swept
// out, and as sheets move in the book; rows far behind the writing are
// packed, so what matters there is that every value comes back bit for bit
// and stays writable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// A file reader stores a cell's value and format in one call; a General
// format (0) leaves what the cell had, as a separate SetFormat(0) on a
// value would not. Read gives the three answers of the separate getters.
TEST(CellStore, ValueWithItsFormatInOneCall) {
  SheetData sheet("Товари");
  sheet.SetFormat(4, 2, 7);
  sheet.SetText(4, 2, "ціна", 0);
  sheet.SetNumber(4, 5, 12.5, false, 3);
  sheet.SetNumber(4, 3, 45000.25, true, 9);
  sheet.SetText(4, 1, "перша", 4);
  sheet.SetUncomputedFormula(5, 1);
  const struct {
    int row, col;
    Variant value;
    uint16_t format;
    bool uncomputed;
  } cases[] = {
      {4, 1, Variant::Str("перша"), 4, false},
      {4, 2, Variant::Str("ціна"), 7, false},
      {4, 3, Variant::Date(45000.25), 9, false},
      {4, 4, Variant(), 0, false},  // left empty between written cells
      {4, 5, Variant::R8(12.5), 3, false},
      {4, 6, Variant(), 0, false},  // past the row's end
      {5, 1, Variant::Error(ole::CellError::GettingData), 0, true},
      {6, 1, Variant(), 0, false},  // past the sheet's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("R" + std::to_string(c.row) + "C" + std::to_string(c.col));
    Variant value = Variant::Str("left over from the cell before");
    const SheetData::CellLook look = sheet.Read(c.row, c.col, value);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(look.format, c.format);
    EXPECT_EQ(look.uncomputed, c.uncomputed);
    EXPECT_EQ(sheet.GetValue(c.row, c.col), c.value);
    EXPECT_EQ(sheet.Format(c.row, c.col), c.format);
    EXPECT_EQ(sheet.IsUncomputedFormula(c.row, c.col), c.uncomputed);
  }
}

// Every kind of cell a row can hold, with and without a format: the
// packed form has its own encoding for most of them.
struct CellCase {
  Variant value;
  uint16_t format;
};

std::vector<CellCase> CellCases(int row) {
  const double r = row;
  return {
      {Variant::R8(r + 0.25), 0},
      {Variant::R8(r * 100), 3},  // a whole number
      {Variant::R8(r / 100.0 + 12), 0},  // hundredths: a price
      {Variant::R8(r / 1000.0), 0},  // thousandths: a stock
      {Variant::R8(0.1 + 0.2), 0},  // 0.30000000000000004: no decimal form
      {Variant::R8(1e-7), 0},
      {Variant::R8(-0.0), 0},
      {Variant::R8(9007199254740992.0), 0},  // 2^53: past the whole-number form
      {Variant::R8(-9007199254740991.0), 0},
      {Variant::R8(-1e300), 2},
      {Variant::R8(std::numeric_limits<double>::denorm_min()), 0},
      {Variant::R8(std::numeric_limits<double>::infinity()), 0},
      {Variant::Date(45351.541666666664), 5},
      {Variant::Date(45000.0 + row), 4},
      {Variant::I4(std::numeric_limits<int32_t>::min()), 0},
      {Variant::I8(std::numeric_limits<int64_t>::max()), 0},
      {Variant::I8(std::numeric_limits<int64_t>::min()), 1},
      {Variant::UI4(std::numeric_limits<uint32_t>::max()), 0},
      {Variant::UI1(255), 0},
      {Variant::I2(-32768), 0},
      {Variant::Bool(row % 2 == 0), 0},
      {Variant::Error(ole::CellError::Div0), 0},
      {Variant::Str(""), 0},
      {Variant::Str(std::string("a\0b", 3)), 7},
      {Variant::Str(TextFor(row, 25, 0, row % 500 == 0 ? 70000 : 30)), 0},
      {Variant::Str(row % 2 == 0 ? "Штучний" : "Ваговий"), 0},  // short, repeated
      {Variant::Str(TextFor(row, 27, 0, 12)), 0},  // short, new each row
      {Variant(), 6},  // a format alone
      {Variant(), 0},
  };
}

uint64_t Bits(double d) {
  uint64_t b = 0;
  std::memcpy(&b, &d, sizeof d);
  return b;
}

void ExpectCell(const SheetData& sheet, int row, int col, const CellCase& want) {
  const Variant got = sheet.GetValue(row, col);
  ASSERT_EQ(got, want.value) << "R" << row << "C" << col;
  if (want.value.type() == ole::VarType::R8) {
    EXPECT_EQ(Bits(got.AsR8()), Bits(want.value.AsR8())) << "R" << row << "C" << col;
  }
  if (want.value.type() == ole::VarType::Str) ExpectText(sheet, row, col, want.value.AsStr());
  EXPECT_EQ(sheet.Format(row, col), want.format) << "R" << row << "C" << col;
  EXPECT_EQ(sheet.HasValue(row, col), !want.value.IsEmpty());
}

void WriteCases(SheetData& sheet, int row, int generation) {
  const std::vector<CellCase> cases = CellCases(row + generation);
  for (size_t i = 0; i < cases.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    sheet.SetValue(row, col, cases[i].value);
    sheet.SetFormat(row, col, cases[i].format);
  }
  sheet.SetUncomputedFormula(row, static_cast<int>(cases.size()) + 1);
}

void ExpectCases(const SheetData& sheet, int row, int generation) {
  const std::vector<CellCase> cases = CellCases(row + generation);
  for (size_t i = 0; i < cases.size(); ++i) ExpectCell(sheet, row, static_cast<int>(i) + 1, cases[i]);
  const int formula = static_cast<int>(cases.size()) + 1;
  EXPECT_TRUE(sheet.IsUncomputedFormula(row, formula));
  EXPECT_EQ(sheet.RowLength(row), formula);
}

TEST(CellStore, RowsFarBehindTheWritingKeepEveryValue) {
  SheetData sheet("Товари");
  // More rows than short texts are kept in a table.
  constexpr int kRows = 5000;
  for (int r = 1; r <= kRows; ++r) WriteCases(sheet, r, 0);
  // A sheet read back twice, once from the top and once from the bottom
  // (the copy of the latest packed row must not answer for another).
  for (int r = 1; r <= kRows; ++r) ExpectCases(sheet, r, 0);
  for (int r = kRows; r >= 1; --r) ExpectCell(sheet, r, 25, CellCases(r)[24]);

  // Rows written again long after: a cell, a whole row, a format alone,
  // a cell cleared, a row grown past its end; more rows than stay open.
  for (int r = 1; r <= kRows; r += 3) WriteCases(sheet, r, 1);
  for (int r = 2; r <= kRows; r += 3) sheet.SetFormat(r, 1, 9);
  for (int r = 3; r <= kRows; r += 3) sheet.SetValue(r, 23, Variant());
  sheet.SetText(17, 40, "далеко праворуч");
  sheet.SetText(4000, 28, "Штучний");
  for (int r = 1; r <= kRows; ++r) {
    const std::vector<CellCase> cases = CellCases(r + (r % 3 == 1 ? 1 : 0));
    for (size_t i = 0; i < cases.size(); ++i) {
      CellCase want = cases[i];
      if (r % 3 == 2 && i == 0) want.format = 9;
      if (r % 3 == 0 && i == 22) want.value = Variant();
      if (r == 4000 && i == 27) want.value = Variant::Str("Штучний");
      ExpectCell(sheet, r, static_cast<int>(i) + 1, want);
    }
    EXPECT_TRUE(sheet.IsUncomputedFormula(r, static_cast<int>(cases.size()) + 1));
  }
  ExpectText(sheet, 17, 40, "далеко праворуч");
  EXPECT_EQ(sheet.RowLength(17), 40);
  EXPECT_EQ(sheet.MaxRow(), kRows);
}

TEST(CellStore, RowsFarBehindTheWritingAreHeldPacked) {
  // A goods row as the converter writes it: whole numbers, prices, a name.
  SheetData sheet("Товари");
  constexpr int kRows = 50000;
  for (int r = 1; r <= kRows; ++r) {
    sheet.SetValue(r, 1, Variant::R8(1000000 + r));
    sheet.SetText(r, 2, TextFor(r, 2, 0, 30));
    sheet.SetValue(r, 3, Variant::R8(r % 1000 + 0.99));
    for (int c = 4; c <= 13; ++c) sheet.SetValue(r, c, Variant::R8(r % (c * 10)));
  }
  // 13 cells of 16 bytes and a text would be 240 bytes a row (12 MB);
  // packed, a row takes about 70 bytes, besides a few megabytes of room
  // for the rows still open and the blocks still filling.
  const size_t packed_bound = size_t{kRows} * 80 + (size_t{4} << 20);
  EXPECT_LT(sheet.ApproxBytes(), packed_bound);
  for (int r = 1; r <= kRows; r += 997) {
    EXPECT_EQ(sheet.GetValue(r, 1), Variant::R8(1000000 + r));
    ExpectText(sheet, r, 2, TextFor(r, 2, 0, 30));
    EXPECT_EQ(sheet.GetValue(r, 3), Variant::R8(r % 1000 + 0.99));
    EXPECT_EQ(sheet.GetValue(r, 13), Variant::R8(r % 130));
  }
  // Rewriting every row again, in order and over and over, keeps it so.
  for (int pass = 0; pass < 3; ++pass) {
    for (int r = 1; r <= kRows; ++r) sheet.SetText(r, 2, TextFor(r, 2, pass + 1, 30));
  }
  EXPECT_LT(sheet.ApproxBytes(), packed_bound);
  for (int r = 1; r <= kRows; r += 997) ExpectText(sheet, r, 2, TextFor(r, 2, 3, 30));
}

}  // namespace
