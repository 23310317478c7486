// Files the .xls writer makes, as an independent reader (xlrd) sees them:
// sheets, values and their kinds, display formats, column widths and
// formats, the active sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ole/variant.h"
#include "store/book.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_writer_test_util.h"

namespace {

using ole::CellError;
using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using namespace testing_support;

// Copies the double's eight bytes into an integer so that ExpectCell compares numbers bit for bit:
// -0.0 and 0.0 compare equal as doubles but differ here, which the negative zero case relies on.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// One cell, and what xlrd must report for it.
struct CellCase {
  const char* what;
  int row, col;  // 1-based
  Variant value;
  const char* cell_format;  // nullptr: none of its own
  // One of the kind constants of the test utilities, compared with XlrdCell::type.
  int type;                 // xlrd's kind
  Variant expect;           // the value xlrd gives back
  // For a cell with no format of its own this is its column's format, or General where the column
  // has none; a date value with no format expects the writer's own date-time or time display.
  const char* shown_format; // the format code of its XF
  // ExpectCell compares this only when type is kDate; a time-only value reads with a zero date
  // part, as in the 0000-00-00 cases.
  const char* date = "";    // xlrd.xldate's reading, for dates
};

// Used by the case whose NaN must come back as a #NUM! error, since the expected kind there is
// kError.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Column 1 is formatted "0", column 2 "@", column 3 nothing; column 4
// carries the "0,00" of the goods sheet's price.
std::vector<CellCase> ValueCases() {
  // Each case sits in a column so that it takes that column's format. For example, I4 42 at row 1,
  // column 1 must come back from xlrd as the number 42.0 shown with "0". Whole numbers of every
  // width are expected back as doubles, 2^53 included, which a double still holds exactly. The
  // compact-whole cases lie on both edges of that range.
  return {
      {"whole I4 under the column's 0", 1, 1, Variant::I4(42), nullptr, kNumber,
       Variant::R8(42), "0"},
      {"negative I2", 2, 1, Variant::I2(-7), nullptr, kNumber, Variant::R8(-7), "0"},
      {"UI1", 3, 1, Variant::UI1(255), nullptr, kNumber, Variant::R8(255), "0"},
      {"UI4 beyond the compact range", 4, 1, Variant::UI4(4000000000u), nullptr,
       kNumber, Variant::R8(4000000000.0), "0"},
      {"I8 of 2^53", 5, 1, Variant::I8(9007199254740992LL), nullptr, kNumber,
       Variant::R8(9007199254740992.0), "0"},
      {"largest compact whole", 6, 1, Variant::I4(536870911), nullptr, kNumber,
       Variant::R8(536870911), "0"},
      {"smallest compact whole", 7, 1, Variant::I4(-536870912), nullptr, kNumber,
       Variant::R8(-536870912), "0"},
      {"price in hundredths", 1, 4, Variant::R8(12.34), nullptr, kNumber,
       Variant::R8(12.34), "0,00"},
      {"negative hundredths", 2, 4, Variant::R8(-0.05), nullptr, kNumber,
       Variant::R8(-0.05), "0,00"},
      {"stock in thousandths", 3, 4, Variant::R8(1.001), nullptr, kNumber,
       Variant::R8(1.001), "0,00"},
      {"binary fraction", 4, 4, Variant::R8(0.5), nullptr, kNumber,
       Variant::R8(0.5), "0,00"},
      {"tiny", 5, 4, Variant::R8(1e-300), nullptr, kNumber, Variant::R8(1e-300),
       "0,00"},
      {"huge", 6, 4, Variant::R8(1.7976931348623157e308), nullptr, kNumber,
       Variant::R8(1.7976931348623157e308), "0,00"},
      {"negative zero", 7, 4, Variant::R8(-0.0), nullptr, kNumber,
       Variant::R8(-0.0), "0,00"},
      {"NaN has no cell form", 8, 4, Variant::R8(kNaN), nullptr, kError,
       Variant::Error(CellError::Num), "0,00"},
      {"Cyrillic text", 1, 2, Variant::Str("Товарна група"), nullptr, kText,
       Variant::Str("Товарна група"), "@"},
      {"grave accent", 2, 2, Variant::Str("П`ятниця"), nullptr, kText,
       Variant::Str("П`ятниця"), "@"},
      {"Latin-1 text in the 8-bit form", 3, 2, Variant::Str("café ÿ"), nullptr,
       kText, Variant::Str("café ÿ"), "@"},
      {"character outside the BMP", 4, 2, Variant::Str("a😀b"), nullptr, kText,
       Variant::Str("a😀b"), "@"},
      {"empty text", 5, 2, Variant::Str(""), nullptr, kText, Variant::Str(""), "@"},
      {"same text twice", 6, 2, Variant::Str("Товарна група"), nullptr, kText,
       Variant::Str("Товарна група"), "@"},
      {"long text", 7, 2, Variant::Str(std::string(3000, 'x') + "Ї"), nullptr,
       kText, Variant::Str(std::string(3000, 'x') + "Ї"), "@"},
      {"true", 1, 3, Variant::Bool(true), nullptr, kBoolean, Variant::Bool(true),
       "General"},
      {"false", 2, 3, Variant::Bool(false), nullptr, kBoolean,
       Variant::Bool(false), "General"},
      {"#NULL!", 3, 3, Variant::Error(CellError::Null), nullptr, kError,
       Variant::Error(CellError::Null), "General"},
      {"#DIV/0!", 4, 3, Variant::Error(CellError::Div0), nullptr, kError,
       Variant::Error(CellError::Div0), "General"},
      {"#VALUE!", 5, 3, Variant::Error(CellError::Value), nullptr, kError,
       Variant::Error(CellError::Value), "General"},
      {"#REF!", 6, 3, Variant::Error(CellError::Ref), nullptr, kError,
       Variant::Error(CellError::Ref), "General"},
      {"#NAME?", 7, 3, Variant::Error(CellError::Name), nullptr, kError,
       Variant::Error(CellError::Name), "General"},
      {"#NUM!", 8, 3, Variant::Error(CellError::Num), nullptr, kError,
       Variant::Error(CellError::Num), "General"},
      {"#N/A", 9, 3, Variant::Error(CellError::NA), nullptr, kError,
       Variant::Error(CellError::NA), "General"},
      {"plain double", 10, 3, Variant::R8(3.14159), nullptr, kNumber,
       Variant::R8(3.14159), "General"},
      {"date and time with its display", 11, 3, Variant::Date(36892.5),
       sheetapp::kDateTimeFormat, kDate, Variant::Date(36892.5),
       sheetapp::kDateTimeFormat, "2001-01-01 12:00:00"},
      {"time of day with its display", 12, 3, Variant::Date(0.75),
       sheetapp::kTimeFormat, kDate, Variant::Date(0.75), sheetapp::kTimeFormat,
       "0000-00-00 18:00:00"},
      {"date with no display of its own", 13, 3, Variant::Date(45000.25), nullptr,
       kDate, Variant::Date(45000.25), sheetapp::kDateTimeFormat,
       "2023-03-15 06:00:00"},
      {"time with no display of its own", 14, 3, Variant::Date(0.5), nullptr,
       kDate, Variant::Date(0.5), sheetapp::kTimeFormat, "0000-00-00 12:00:00"},
      {"cell format over the column's", 8, 1, Variant::R8(2.5), "0.00", kNumber,
       Variant::R8(2.5), "0.00"},
      {"date format on a number", 9, 1, Variant::R8(36892), "dd.mm.yyyy", kDate,
       Variant::R8(36892), "dd.mm.yyyy", "2001-01-01 00:00:00"},
      {"number in a date column keeps the column's date", 1, 5, Variant::R8(36900),
       nullptr, kDate, Variant::R8(36900), "yyyy-mm-dd", "2001-01-09 00:00:00"},
      {"formatted cell without a value", 15, 3, Variant(), "0.000", kBlank,
       Variant(), "0.000"},
  };
}

// Maps the 1-based case position to xlrd's 0-based row and column, then checks the kind and the
// XF's format code. It compares the payload by the expected variant's type: text for strings, code
// 1 or 0 for booleans, the error's enum value for errors, nothing for blanks, and for every other
// type the raw bits of NumberValue.
void ExpectCell(const XlrdBook& got, int sheet, const CellCase& c) {
  SCOPED_TRACE(c.what);
  const XlrdCell* cell = got.Cell(sheet, c.row - 1, c.col - 1);
  // Cell gives nullptr where xlrd reported no cell; the assertion ends this case before the
  // pointer is used.
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->type, c.type);
  EXPECT_EQ(cell->format, c.shown_format);
  switch (c.expect.type()) {
    case ole::VarType::Str: EXPECT_EQ(cell->text, c.expect.AsStr()); break;
    case ole::VarType::Bool: EXPECT_EQ(cell->code, c.expect.AsBool() ? 1 : 0); break;
    case ole::VarType::Error:
      EXPECT_EQ(cell->code, static_cast<int>(c.expect.AsError()));
      break;
    case ole::VarType::Empty: break;
    default:
      // R8 and Date expectations both land here, so Date(0.75) must read back as exactly the
      // double 0.75.
      EXPECT_EQ(Bits(cell->number), Bits(c.expect.NumberValue()))
          << cell->number << " vs " << c.expect.NumberValue();
  }
  // Only date-kind cells carry xlrd.xldate's rendering, so the date string is checked just for
  // them.
  if (c.type == kDate) {
    EXPECT_EQ(cell->date, c.date);
  }
}

TEST(XlsWriterInterop, EveryKindOfValueReadsBackWithItsKindAndFormat) {
  ScratchDir dir;
  Book book;
  SheetData& sheet = book.sheets().emplace_back("Значення");
  // Column 3 gets no format, so its cases show General. Column 5's date format makes a plain
  // number in it read as a date.
  sheet.column_formats()[1] = "0";
  sheet.column_formats()[2] = "@";
  sheet.column_formats()[4] = "0,00";
  sheet.column_formats()[5] = "yyyy-mm-dd";
  const std::vector<CellCase> cases = ValueCases();
  for (const CellCase& c : cases) {
    // The format is set before the value. For the blank case the format is all the cell has, and
    // it must still produce an xlrd cell of kind kBlank.
    if (c.cell_format != nullptr) {
      sheet.SetFormat(c.row, c.col, book.FormatIndex(c.cell_format));
    }
    sheet.SetValue(c.row, c.col, c.value);
  }
  const std::string path = dir.File("values.xls");
  sheetapp::WriteXls(book, path);

  XlrdBook got = ReadWithXlrd(path);
  ASSERT_TRUE(got.ok) << got.failure;
  EXPECT_EQ(got.warnings, std::vector<std::string>{});
  // Datemode 0 is xlrd's 1900 date system, which the expected xldate strings assume; for example,
  // 36892.5 reads as 2001-01-01 12:00:00.
  EXPECT_EQ(got.datemode, 0);
  ASSERT_EQ(got.sheets.size(), 1u);
  EXPECT_EQ(got.sheets[0].name, "Значення");
  // Matching the cell count to the number of cases shows that the column formats alone add no
  // cells.
  for (const CellCase& c : cases) ExpectCell(got, 0, c);
  // Nothing beyond what was written.
  EXPECT_EQ(got.cells.size(), cases.size());
}

// The workbook the converter makes: three sheets, the goods sheet's widths
// and formats, the discounts sheet's gap in formats, a chosen active sheet.
TEST(XlsWriterInterop, SheetsColumnsAndActiveSheet) {
  struct Column {
    int col;
    double width;
    const char* format;  // nullptr: not set
    // The cases follow width × 256 + 182. For example, 13 gives 3328 + 182 = 3510 and 40 gives
    // 10240 + 182 = 10422; width 0 gives 0 and reads as hidden.
    int stored_width;    // COLINFO units: Excel's width plus its padding
  };
  struct SheetCase {
    const char* name;
    std::vector<Column> columns;
  };
  // The discounts sheet mixes formatted and unformatted columns, whose formats must read as
  // General, and a width-0 column 20 that must come back hidden.
  const std::vector<SheetCase> sheets = {
      {"Товари",
       {{1, 13, "0", 3510}, {5, 15, "@", 4022}, {6, 22, "@", 5814},
        {10, 15, "0,000", 4022}, {11, 12, "0,00", 3254}, {13, 40, "@", 10422}}},
      {"Групи", {{1, 13, "0", 3510}, {2, 40, "@", 10422}}},
      {"Знижки",
       {{7, 12, "0", 3254}, {8, 18, nullptr, 4790}, {9, 18, nullptr, 4790},
        {10, 12, nullptr, 3254}, {16, 12, "0", 3254}, {20, 0, nullptr, 0}}},
  };
  // Each sheet is made active in turn; the book is rebuilt and written into a fresh scratch
  // directory on every pass.
  for (int active = 0; active < 3; ++active) {
    SCOPED_TRACE("active sheet " + std::to_string(active));
    ScratchDir dir;
    Book book;
    for (const SheetCase& s : sheets) {
      SheetData& sheet = book.sheets().emplace_back(s.name);
      for (const Column& c : s.columns) {
        sheet.column_widths()[c.col] = c.width;
        if (c.format != nullptr) sheet.column_formats()[c.col] = c.format;
      }
      sheet.SetValue(1, 1, Variant::Str(s.name));
    }
    // A format on a column with no width set.
    book.sheets()[2].column_formats()[30] = "0.00";
    book.active_sheet = active;
    const std::string path = dir.File("layout.xls");
    sheetapp::WriteXls(book, path);

    XlrdBook got = ReadWithXlrd(path);
    ASSERT_TRUE(got.ok) << got.failure;
    EXPECT_EQ(got.warnings, std::vector<std::string>{});
    ASSERT_EQ(got.sheets.size(), sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
      SCOPED_TRACE(sheets[i].name);
      const XlrdSheet& s = got.sheets[i];
      EXPECT_EQ(s.name, sheets[i].name);
      // xlrd's selected and visible flags must both be true for the active sheet alone.
      EXPECT_EQ(s.selected, static_cast<int>(i) == active);
      EXPECT_EQ(s.visible, static_cast<int>(i) == active);
      ASSERT_NE(got.Cell(static_cast<int>(i), 0, 0), nullptr);
      EXPECT_EQ(got.Cell(static_cast<int>(i), 0, 0)->text, sheets[i].name);
      // The discounts sheet has one entry more than its list: column 30, which has a format but no
      // width.
      size_t expectedColumns = sheets[i].columns.size() + (i == 2 ? 1 : 0);
      EXPECT_EQ(s.columns.size(), expectedColumns);
      for (const Column& c : sheets[i].columns) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        // xlrd keys columns from 0, so column c is looked up as c - 1.
        auto it = s.columns.find(c.col - 1);
        ASSERT_NE(it, s.columns.end());
        EXPECT_EQ(it->second.width, c.stored_width);
        EXPECT_EQ(it->second.hidden, c.width == 0);
        EXPECT_EQ(it->second.format, c.format ? c.format : "General");
      }
    }
    // Column 30 is key 29. Its width falls back to 2340, which fits the same rule: 8.43 × 256 =
    // 2158.08, plus 182 gives 2340.
    auto it = got.sheets[2].columns.find(29);
    ASSERT_NE(it, got.sheets[2].columns.end());
    EXPECT_EQ(it->second.format, "0.00");
    EXPECT_EQ(it->second.width, 2340);  // Excel's default 8.43
  }
}

}  // namespace
