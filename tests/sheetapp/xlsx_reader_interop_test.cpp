// ReadXlsx on workbooks written by other programs: openpyxl at test time,
// LibreOffice through the committed fixtures (tests/data/xlsx), the
// engine's own writer; and once through the automation object model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

#include "ole/automation.h"
#include "ole/automation_error.h"
#include "sheetapp/embedded_excel.h"
#include "workbook_files.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"

namespace {

using ole::CellError;
using ole::Variant;
using ::testing::HasSubstr;
using testing_support::Package;

// Gives the serial day number of a calendar date, counted from 30 December 1899: Serial(2024, 3,
// 5) is 45356. The chrono difference is in whole days, so callers add the time of day as a
// fraction, e.g. + 10.5 / 24 for 10:30.
double Serial(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return static_cast<double>(
      (sys_days(year(y) / month(m) / day(d)) -
       sys_days(year(1899) / December / 30))
          .count());
}

// --- LibreOffice ---

struct FixtureCell {
  // One-based column in row 1 of the first sheet.
  int col;
  Variant want;
  // The number format code the reader should report for the cell, compared as text after
  // FormatCode.
  const char* format;
};

// Expected row 1 of the first sheet in the LibreOffice fixtures, shared by the parameterized
// reader test and the object-model test. It holds one list for both the 1900 and the 1904 fixture,
// so dates must come back as the same 1900-based serials whichever date system the file uses.
std::vector<FixtureCell> LibreOfficeRow() {
  return {
      {1, Variant::R8(1.5), "General"},
      {2, Variant::Str("Хліб житній"), "General"},  // two rich runs
      {3, Variant::Str("Хліб житній"), "General"},
      {4, Variant::R8(3), "General"},               // =1+2
      {5, Variant::Str("ab"), "General"},           // ="a"&"b"
      {6, Variant::Error(CellError::Div0), "General"},
      {7, Variant::Bool(true), "General"},          // =1<2
      {8, Variant::R8(0), "General"},               // a logical false
      {9, Variant::Date(Serial(2024, 3, 5) + 10.5 / 24),
       "dd\\.mm\\.yyyy\\ hh:mm"},
      {10, Variant::Date(0.75), "hh:mm"},
      {11, Variant::R8(1234.567), "0.000"},
      {12, Variant::Str("  пробіли  "), "General"},
  };
}

// The parameter is a fixture file name under the test data's xlsx directory.
class XlsxReaderLibreOffice : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsxReaderLibreOffice, ReadsEveryCellOfTheFixture) {
  sheetapp::Book book = sheetapp::ReadXlsx(std::string(Z347_TEST_DATA_DIR) +
                                           "/xlsx/" + GetParam());
  // ASSERT rather than EXPECT, because the indexing below would run past the vector with fewer
  // sheets.
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.sheets()[0].name(), "Товари");
  EXPECT_EQ(book.sheets()[1].name(), "Групи");
  // active_sheet is a zero-based index, and in these fixtures the first sheet is the active one.
  EXPECT_EQ(book.active_sheet, 0);
  const sheetapp::SheetData& goods = book.sheets()[0];
  for (const FixtureCell& c : LibreOfficeRow()) {
    SCOPED_TRACE("column " + std::to_string(c.col));
    // The streamed type name shows what kind of Variant was read when they differ, e.g. an R8
    // where a Date with the same number was wanted.
    EXPECT_EQ(goods.GetValue(1, c.col), c.want)
        << ole::VarTypeName(goods.GetValue(1, c.col).type());
    // Format gives the index into the book's format table, and FormatCode turns it back into the
    // code's text.
    EXPECT_EQ(book.FormatCode(goods.Format(1, c.col)), c.format);
  }
  // Nothing beyond A1:L1 may be read on the first sheet, so stray or empty cells would show here.
  EXPECT_EQ(goods.MaxRow(), 1);
  EXPECT_EQ(goods.MaxCol(), 12);
  // column_widths is keyed by column number, and column A must have a width entry.
  EXPECT_EQ(goods.column_widths().count(1), 1u);
  const sheetapp::SheetData& groups = book.sheets()[1];
  // On the second sheet A1 stays without a value, while B1 (row 1, column 2) holds 7.
  EXPECT_FALSE(groups.HasValue(1, 1));
  EXPECT_EQ(groups.GetValue(1, 2), Variant::R8(7));
}

// Both date systems run the same checks, which is what proves the 1904 offset is removed on
// reading.
INSTANTIATE_TEST_SUITE_P(DateSystems, XlsxReaderLibreOffice,
                         ::testing::Values("libreoffice.xlsx",
                                           "libreoffice_1904.xlsx"));

// --- openpyxl ---

struct PyCell {
  // Pasted as Python source after ".value = ", so strings carry their own quotes, e.g.
  // "'Ваговий'".
  const char* value;   // a Python expression
  const char* format;  // number_format to set, or nullptr for openpyxl's own
  // A set want also means IsUncomputedFormula must be false for the cell.
  std::optional<Variant> want;  // nullopt: a formula with no value
  const char* want_format;
};

// One cell per row of column A. The quoted error texts must read back as Error values, the quoted
// formulas as formulas without a value, and "7" under "@" still as the number 7.
std::vector<PyCell> PyCells() {
  const double day = Serial(2024, 3, 5);
  return {
      {"42", nullptr, Variant::R8(42), "General"},
      {"-0.1", nullptr, Variant::R8(-0.1), "General"},
      {"12345678901234", nullptr, Variant::R8(12345678901234.0), "General"},
      {"'Ваговий'", nullptr, Variant::Str("Ваговий"), "General"},
      {"'  пробіли '", nullptr, Variant::Str("  пробіли "), "General"},
      {"'a\\nb'", nullptr, Variant::Str("a\nb"), "General"},
      {"True", nullptr, Variant::Bool(true), "General"},
      {"False", nullptr, Variant::Bool(false), "General"},
      {"'#N/A'", nullptr, Variant::Error(CellError::NA), "General"},
      {"'#REF!'", nullptr, Variant::Error(CellError::Ref), "General"},
      {"datetime.datetime(2024, 3, 5, 10, 30)", nullptr,
       Variant::Date(day + 10.5 / 24), "yyyy-mm-dd h:mm:ss"},
      {"datetime.date(2024, 3, 5)", nullptr, Variant::Date(day), "yyyy-mm-dd"},
      {"datetime.time(18, 0)", nullptr, Variant::Date(0.75), "h:mm:ss"},
      {"datetime.datetime(2024, 3, 5)", "mm-dd-yy", Variant::Date(day),
       "mm-dd-yy"},
      {"datetime.datetime(2024, 3, 5, 12)", "dd.mm.yyyy hh:mm",
       Variant::Date(day + 0.5), "dd.mm.yyyy hh:mm"},
      {"2.5", "0.00", Variant::R8(2.5), "0.00"},
      {"7", "@", Variant::R8(7), "@"},
      {"'=1+2'", nullptr, std::nullopt, "General"},
      {"'=SUM(A1:A3)'", nullptr, std::nullopt, "General"},
  };
}

// Column A of sheet "Товари" gets the cells in order; a second sheet
// "Групи" is made active; `epoch` picks the date system.
std::string OpenpyxlScript(const std::vector<PyCell>& cells) {
  // The output path is argv[1], and a name ending in 1904.xlsx switches the workbook to the 1904
  // date system, so one script makes both files.
  std::string py =
      "import datetime, sys\n"
      "import openpyxl\n"
      "from openpyxl.utils.datetime import CALENDAR_MAC_1904\n"
      "wb = openpyxl.Workbook()\n"
      "if sys.argv[1].endswith('1904.xlsx'):\n"
      "    wb.epoch = CALENDAR_MAC_1904\n"
      "ws = wb.active\n"
      "ws.title = 'Товари'\n";
  for (size_t i = 0; i < cells.size(); ++i) {
    // Cell i goes to row i + 1 of column A, the row the check below reads it from.
    std::string ref = "ws.cell(row=" + std::to_string(i + 1) + ", column=1)";
    py += ref + ".value = " + cells[i].value + "\n";
    // Without a format of its own, openpyxl picks one, e.g. for dates, and want_format holds what
    // it picked.
    if (cells[i].format != nullptr) {
      py += ref + ".number_format = '" + cells[i].format + "'\n";
    }
  }
  // Only column C gets a width, and the second sheet gets B2 = 5 and becomes active, so
  // active_sheet must read back as 1.
  py +=
      "ws.column_dimensions['C'].width = 20\n"
      "g = wb.create_sheet('Групи')\n"
      "g['B2'] = 5\n"
      "wb.active = 1\n"
      "wb.save(sys.argv[1])\n";
  return py;
}

TEST(XlsxReaderOpenpyxl, ReadsWhatTheIndependentWriterWrote) {
  testing_support::TempDir dir;
  std::vector<PyCell> cells = PyCells();
  // The script is written once and run once per output name.
  std::string script = dir.Write("make.py", OpenpyxlScript(cells));
  for (const char* name : {"openpyxl.xlsx", "openpyxl_1904.xlsx"}) {
    SCOPED_TRACE(name);
    std::string path = dir.File(name);
    // ASSERT, because reading a file Python failed to make would give only misleading failures.
    ASSERT_TRUE(testing_support::RunPythonFile(script, path));
    sheetapp::Book book = sheetapp::ReadXlsx(path);
    ASSERT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[0].name(), "Товари");
    EXPECT_EQ(book.sheets()[1].name(), "Групи");
    EXPECT_EQ(book.active_sheet, 1);
    EXPECT_EQ(book.sheets()[1].GetValue(2, 2), Variant::R8(5));
    const sheetapp::SheetData& s = book.sheets()[0];
    for (size_t i = 0; i < cells.size(); ++i) {
      SCOPED_TRACE(cells[i].value);
      int row = static_cast<int>(i + 1);
      // True exactly for the two formula rows, whose want is nullopt because openpyxl saves them
      // without a value.
      EXPECT_EQ(s.IsUncomputedFormula(row, 1), !cells[i].want.has_value());
      // A formula without a value has neither value nor format to compare.
      if (cells[i].want) {
        EXPECT_EQ(s.GetValue(row, 1), *cells[i].want)
            << ole::VarTypeName(s.GetValue(row, 1).type());
        EXPECT_EQ(book.FormatCode(s.Format(row, 1)), cells[i].want_format);
      }
    }
    // Only column C (3) may carry a width, so no other column gets one on reading.
    EXPECT_EQ(s.column_widths().size(), 1u);
    EXPECT_EQ(s.column_widths().count(3), 1u);
  }
}

// --- the engine's own writer ---

TEST(XlsxReaderRoundTrip, WhatTheEngineSavesReadsBackTheSame) {
  // in and out differ for integer kinds: I4, I8 and UI1 all come back as R8.
  struct Case {
    Variant in;
    const char* format;  // nullptr: General
    Variant out;         // whole numbers come back as doubles
  };
  const double day = Serial(2024, 3, 5);
  // The text with quotes, "<" and "&" tests escaping in the XML, and Str("#N/A") must stay a
  // string, distinct from the Error NA.
  const std::vector<Case> cases = {
      {Variant::R8(1234.567), "0.000", Variant::R8(1234.567)},
      {Variant::R8(-1e-300), nullptr, Variant::R8(-1e-300)},
      {Variant::I4(-7), nullptr, Variant::R8(-7)},
      {Variant::I8(9999999999999), "0", Variant::R8(9999999999999.0)},
      {Variant::UI1(200), nullptr, Variant::R8(200)},
      {Variant::Str("Хліб \"житній\" <1&2>"), "@",
       Variant::Str("Хліб \"житній\" <1&2>")},
      {Variant::Str(" "), nullptr, Variant::Str(" ")},
      {Variant::Bool(false), nullptr, Variant::Bool(false)},
      {Variant::Error(CellError::NA), nullptr, Variant::Error(CellError::NA)},
      {Variant::Error(CellError::Div0), nullptr,
       Variant::Error(CellError::Div0)},
      {Variant::Str("#N/A"), nullptr, Variant::Str("#N/A")},
      {Variant::Date(day + 0.5), sheetapp::kDateTimeFormat,
       Variant::Date(day + 0.5)},
      {Variant::Date(0.25), sheetapp::kTimeFormat, Variant::Date(0.25)},
  };
  // Widths a column can have on screen: whole pixels.
  const std::map<int, double> widths = {{1, 0.5}, {2, 1},     {3, 8.43},
                                        {4, 13},  {5, 20.57}, {9, 100}};
  // The book is built directly on the store, without the automation objects.
  sheetapp::Book book;
  book.sheets().emplace_back("Товари");
  book.sheets().emplace_back("Знижки");
  book.active_sheet = 1;
  sheetapp::SheetData& s = book.sheets()[0];
  // Rows start at 2, so row 1 of column C stays empty.
  for (size_t i = 0; i < cases.size(); ++i) {
    int row = static_cast<int>(i + 2);
    s.SetValue(row, 3, cases[i].in);
    // FormatIndex enters the code in the book's table and gives its index. Cases without a format
    // keep the default, which reads back as "General".
    if (cases[i].format) s.SetFormat(row, 3, book.FormatIndex(cases[i].format));
  }
  // Widths from 0.5 to 100, compared with == below, so writing and reading must give back the very
  // same doubles.
  s.column_widths() = widths;
  s.column_formats()[5] = "0.00";
  // The second sheet gets a value so that it is not left empty.
  book.sheets()[1].SetValue(1, 1, Variant::Str("x"));

  testing_support::TempDir dir;
  std::string path = dir.File("round.xlsx");
  sheetapp::WriteXlsx(book, path);
  sheetapp::Book back = sheetapp::ReadXlsx(path);
  ASSERT_EQ(back.sheets().size(), 2u);
  EXPECT_EQ(back.sheets()[1].name(), "Знижки");
  EXPECT_EQ(back.active_sheet, 1);
  const sheetapp::SheetData& r = back.sheets()[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    int row = static_cast<int>(i + 2);
    // Compared with out, not in, since integer kinds come back as doubles.
    EXPECT_EQ(r.GetValue(row, 3), cases[i].out)
        << ole::VarTypeName(r.GetValue(row, 3).type());
    EXPECT_EQ(back.FormatCode(r.Format(row, 3)),
              cases[i].format ? cases[i].format : "General");
  }
  EXPECT_EQ(r.column_widths(), widths);
  EXPECT_EQ(r.column_formats().at(5), "0.00");
}

// --- through the automation object model ---

TEST(XlsxReaderObjectModel, OpenGivesTheCellsAndNamesAFormulaWithoutValue) {
  // Registration comes before the CreateOleObject call for "Excel.Application".
  sheetapp::RegisterEmbeddedExcel();
  std::shared_ptr<ole::Application> app =
      ole::CreateOleObject("Excel.Application");
  // Item is one-based, so Item(1) is the first worksheet.
  auto goods = app->Workbooks()
                   ->Open(std::string(Z347_TEST_DATA_DIR) +
                          "/xlsx/libreoffice.xlsx")
                   ->Worksheets()
                   ->Item(1);
  EXPECT_EQ(goods->Name(), "Товари");
  // A1:L1 spans the fixture's 12 columns. A multi-cell range gives an Array variant, indexed here
  // from (1, 1), so at(1, c.col) is row 1, column c.
  Variant row = goods->GetRange("A1", "L1")->Value();
  ASSERT_EQ(row.type(), ole::VarType::Array);
  for (const FixtureCell& c : LibreOfficeRow()) {
    EXPECT_EQ(row.AsArray()->at(1, c.col), c.want) << "column " << c.col;
  }
  // D1 holds =1+2 and reads as its saved value 3 through a single cell too.
  EXPECT_EQ(goods->Cells()->Item(1, 4)->Value(), Variant::R8(3));
  // B2 lies outside the fixture's cells and reads as Empty.
  EXPECT_TRUE(goods->Cells()->Item(2, 2)->Value().IsEmpty());

  // A formula saved without its value: not empty, and no value to read.
  Package pkg;
  // A one-sheet package built in memory: B3 holds the value 1, and C3 holds only a formula, with
  // no <v>.
  pkg.sheets = {{"Знижки", testing_support::SheetXml(
                               "<row r=\"3\"><c r=\"B3\"><v>1</v></c>"
                               "<c r=\"C3\"><f>B3*2</f></c></row>")}};
  testing_support::TempDir dir;
  std::string path = dir.Write("f.xlsx", testing_support::BuildZip(pkg.Entries()));
  auto sheet = app->Workbooks()->Open(path)->Worksheets()->Item(1);
  EXPECT_EQ(sheet->Cells()->Item(3, 2)->Value(), Variant::R8(1));
  // try/catch instead of EXPECT_THROW, so that the message can be checked for the cell address.
  try {
    sheet->Cells()->Item(3, 3)->Value();
    ADD_FAILURE() << "no error for a formula without a value";
  } catch (const ole::AutomationError& e) {
    EXPECT_THAT(e.what(), HasSubstr("C3"));
  }
  // A range that spans C3 throws as well, rather than giving an array with a hole in it.
  EXPECT_THROW(sheet->GetRange("A3", "D3")->Value(), ole::AutomationError);
  app->Quit();
}

}  // namespace
