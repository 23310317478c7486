// Excel 97-2003 round trips through the engine: a book written with
// WriteXls and read with ReadXls keeps every value and kind (as Excel
// gives them back: whole numbers of any width come back as doubles), the
// sheets, their order and the active one, column widths and formats and
// the cells' display formats. Workbooks LibreOffice saved survive a save
// of ours unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ole/variant.h"
#include "store/book.h"
#include "workbook_files.h"
#include "sheetapp/testing/sheets_and_columns.h"
#include "sheetapp/testing/xls_reader_test_util.h"

namespace {

using ole::CellError;
using ole::Variant;
using ole::VarType;
using sheetapp::Book;
using sheetapp::SheetData;
using testing_support::ScratchDir;
using testing_support::Serial;

Book SaveAndOpen(const Book& book) {
  ScratchDir dir;
  std::string path = dir.File("round.xls");
  sheetapp::WriteXls(book, path);
  return sheetapp::ReadXls(path);
}

// One cell of the book: what is written and what must come back.
struct Cell {
  int row, col;
  Variant written;
  const char* format;  // display format set on the cell, or nullptr
  Variant read;        // empty: the same as written
};

std::vector<Cell> Cells() {
  const std::string long_text(9000, 'x');
  const std::string long_cyrillic = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "ґ";
    return s;
  }();
  const double date = Serial(2024, 2, 29);
  return {
      // Numbers: whole, negative, fractions, large, tiny.
      {1, 1, Variant::R8(0), nullptr, {}},
      {1, 2, Variant::R8(-1), nullptr, {}},
      {1, 3, Variant::R8(0.5), nullptr, {}},
      {1, 4, Variant::R8(-0.001), nullptr, {}},
      {1, 5, Variant::R8(1234.567), nullptr, {}},
      {1, 6, Variant::R8(9999999999999), nullptr, {}},
      {1, 7, Variant::R8(-4294967.2), nullptr, {}},
      {1, 8, Variant::R8(536870912), nullptr, {}},
      {1, 9, Variant::R8(3.141592653589793), nullptr, {}},
      {1, 10, Variant::R8(1e-300), nullptr, {}},
      {1, 11, Variant::R8(12.34), "0.00", {}},
      // Whole numbers of the automation widths come back as doubles.
      {2, 1, Variant::UI1(200), nullptr, Variant::R8(200)},
      {2, 2, Variant::I2(-32768), nullptr, Variant::R8(-32768)},
      {2, 3, Variant::I4(-2147483647), nullptr, Variant::R8(-2147483647)},
      {2, 4, Variant::UI4(4294967295u), nullptr, Variant::R8(4294967295.0)},
      {2, 5, Variant::I8(9999999999999), "0", Variant::R8(9999999999999)},
      // Texts, the empty one included, and ones longer than a record.
      {3, 1, Variant::Str("Товар"), nullptr, {}},
      {3, 2, Variant::Str("Hello"), "@", {}},
      {3, 3, Variant::Str(""), nullptr, {}},
      {3, 5, Variant::Str("  П`ятниця € 😀  "), nullptr, {}},
      {3, 6, Variant::Str(long_text), nullptr, {}},
      {3, 7, Variant::Str(long_cyrillic), nullptr, {}},
      {3, 8, Variant::Str("Товар"), nullptr, {}},  // a repeated text
      // Booleans and every error value.
      {4, 1, Variant::Bool(true), nullptr, {}},
      {4, 2, Variant::Bool(false), nullptr, {}},
      {5, 1, Variant::Error(CellError::Null), nullptr, {}},
      {5, 2, Variant::Error(CellError::Div0), nullptr, {}},
      {5, 3, Variant::Error(CellError::Value), nullptr, {}},
      {5, 4, Variant::Error(CellError::Ref), nullptr, {}},
      {5, 5, Variant::Error(CellError::Name), nullptr, {}},
      {5, 6, Variant::Error(CellError::Num), nullptr, {}},
      {5, 7, Variant::Error(CellError::NA), nullptr, {}},
      // Dates, times and date-times under the engine's own displays.
      {6, 1, Variant::Date(date), sheetapp::kDateTimeFormat, {}},
      {6, 2, Variant::Date(0.5), sheetapp::kTimeFormat, {}},
      {6, 3, Variant::Date(date + 0.75), sheetapp::kDateTimeFormat, {}},
      {6,
       4,
       Variant::Date(36892 + 86399.0 / 86400),
       sheetapp::kDateTimeFormat,
       {}},
      {6, 5, Variant::Date(date), "dd.mm.yyyy", {}},
      // A blank cell that only has a display format.
      {7, 2, Variant(), "0.000", {}},
  };
}

void ExpectSame(const Variant& got, const Variant& want) {
  ASSERT_EQ(got.type(), want.type()) << ole::VarTypeName(got.type());
  EXPECT_TRUE(got == want);
}

TEST(XlsRoundTrip, EveryKindOfValueKeepsItsValueAndKind) {
  Book book;
  book.sheets().emplace_back("Значення");
  SheetData& sheet = book.sheets()[0];
  for (const Cell& c : Cells()) {
    sheet.SetValue(c.row, c.col, c.written);
    if (c.format != nullptr) {
      sheet.SetFormat(c.row, c.col, book.FormatIndex(c.format));
    }
  }
  const Book back = SaveAndOpen(book);
  ASSERT_EQ(back.sheets().size(), 1u);
  const SheetData& got = back.sheets()[0];
  for (const Cell& c : Cells()) {
    SCOPED_TRACE("R" + std::to_string(c.row) + "C" + std::to_string(c.col));
    const Variant& want = c.read.IsEmpty() ? c.written : c.read;
    EXPECT_EQ(got.HasValue(c.row, c.col), !want.IsEmpty());
    if (!want.IsEmpty()) ExpectSame(got.GetValue(c.row, c.col), want);
    EXPECT_EQ(back.FormatCode(got.Format(c.row, c.col)),
              c.format != nullptr ? c.format : "General");
  }
  // The empty text is a value; the cell beside it was never written.
  EXPECT_TRUE(got.HasValue(3, 3));
  EXPECT_FALSE(got.HasValue(3, 4));
  EXPECT_FALSE(got.HasValue(7, 1));
}

TEST(XlsRoundTrip, SheetsActiveSheetColumnsAndFormats) {
  const auto& columns = testing_support::GoodsLikeColumns();
  const auto& names = testing_support::FourSheetNames();
  for (int active = 0; active < static_cast<int>(names.size()); ++active) {
    SCOPED_TRACE("active " + std::to_string(active));
    Book book;
    for (const std::string& n : names) {
      book.sheets().emplace_back(n);
      book.sheets().back().SetValue(1, 1, Variant::Str(n));
    }
    for (const testing_support::ColumnCase& c : columns) {
      book.sheets()[0].column_widths()[c.col] = c.width;
      if (c.format != nullptr)
        book.sheets()[0].column_formats()[c.col] = c.format;
    }
    book.active_sheet = active;

    const Book back = SaveAndOpen(book);
    ASSERT_EQ(back.sheets().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(back.sheets()[i].name(), names[i]);
      ExpectSame(back.sheets()[i].GetValue(1, 1), Variant::Str(names[i]));
    }
    EXPECT_EQ(back.active_sheet, active);
    const SheetData& goods = back.sheets()[0];
    EXPECT_EQ(goods.column_widths().size(), columns.size());
    EXPECT_EQ(goods.column_formats().size(), columns.size() - 1);
    for (const testing_support::ColumnCase& c : columns) {
      SCOPED_TRACE("column " + std::to_string(c.col));
      ASSERT_EQ(goods.column_widths().count(c.col), 1u);
      // Widths are kept to the hundredth Excel shows.
      EXPECT_NEAR(goods.column_widths().at(c.col), c.width, 0.005);
      if (c.format != nullptr) {
        ASSERT_EQ(goods.column_formats().count(c.col), 1u);
        EXPECT_EQ(goods.column_formats().at(c.col), c.format);
      }
    }
    EXPECT_TRUE(back.sheets()[1].column_widths().empty());
  }
}

// --- LibreOffice's files saved again ---

void ExpectSameBook(const Book& a, const Book& b) {
  ASSERT_EQ(a.sheets().size(), b.sheets().size());
  EXPECT_EQ(a.active_sheet, b.active_sheet);
  for (size_t s = 0; s < a.sheets().size(); ++s) {
    const SheetData& x = a.sheets()[s];
    const SheetData& y = b.sheets()[s];
    SCOPED_TRACE("sheet " + x.name());
    EXPECT_EQ(x.name(), y.name());
    EXPECT_EQ(x.column_widths(), y.column_widths());
    EXPECT_EQ(x.column_formats(), y.column_formats());
    const int rows = std::max(x.MaxRow(), y.MaxRow());
    int differences = 0;
    for (int r = 1; r <= rows && differences < 10; ++r) {
      const int cols = std::max(x.RowLength(r), y.RowLength(r));
      for (int c = 1; c <= cols; ++c) {
        bool same =
            x.HasValue(r, c) == y.HasValue(r, c) &&
            x.IsUncomputedFormula(r, c) == y.IsUncomputedFormula(r, c) &&
            x.GetValue(r, c) == y.GetValue(r, c) &&
            a.FormatCode(x.Format(r, c)) == b.FormatCode(y.Format(r, c));
        if (!same) {
          ++differences;
          ADD_FAILURE() << "R" << r << "C" << c << " differs";
        }
      }
    }
  }
}

class XlsResave : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsResave, ReadsBackAsItWasRead) {
  const std::string file =
      std::string(Z347_TEST_DATA_DIR) + "/xls/" + GetParam();
  const Book first = sheetapp::ReadXls(file);
  ExpectSameBook(SaveAndOpen(first), first);
}

INSTANTIATE_TEST_SUITE_P(LibreOfficeFiles, XlsResave,
                         ::testing::Values("kinds.xls", "dates.xls",
                                           "dates1904.xls", "sheets.xls",
                                           "strings.xls"),
                         [](const auto& param) {
                           std::string n = param.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
