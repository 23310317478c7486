// Every built-in number format of the table, set on a cell and on a column
// and written through both writers, reads back with the table's code in
// independent readers (xlrd for .xls, openpyxl for .xlsx, in one Python
// run) and in the engine's own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/number_formats.h"
#include "ole/variant.h"
#include "store/book.h"
#include "testing/independent_reader.h"
#include "testing/scratch_dir.h"
#include "workbook_files.h"

namespace {

using ole::Variant;
using sheetapp::Book;
using sheetapp::BuiltinFormats;
using sheetapp::SheetData;
using testing_support::SeenSheet;

// Row i + 1 of column A has format i of the table as its own; column i + 2
// has it as the column's format.
constexpr int kCellColumn = 1;
int ColumnOf(size_t i) { return static_cast<int>(i) + 2; }
int RowOf(size_t i) { return static_cast<int>(i) + 1; }

Book EveryBuiltinFormat() {
  Book book;
  SheetData& sheet = book.sheets().emplace_back("Формати");
  const auto formats = BuiltinFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    sheet.SetValue(RowOf(i), kCellColumn, Variant::R8(1.5));
    sheet.SetFormat(RowOf(i), kCellColumn, book.FormatIndex(formats[i].code));
    sheet.column_formats()[ColumnOf(i)] = std::string(formats[i].code);
  }
  return book;
}

// A column without a format of its own shows General; the readers do not
// list it.
std::string ColumnCode(const SeenSheet& sheet, int col) {
  const auto it = sheet.columns.find(col);
  return it == sheet.columns.end() ? "General" : it->second.format;
}

std::string ColumnCode(const SheetData& sheet, int col) {
  const auto it = sheet.column_formats().find(col);
  return it == sheet.column_formats().end() ? "General" : it->second;
}

TEST(BuiltinFormatsInterop, EveryBuiltinCodeReadsBackInBothFileKinds) {
  testing_support::ScratchDir dir;
  const Book book = EveryBuiltinFormat();
  const std::string xls = dir.File("formats.xls");
  const std::string xlsx = dir.File("formats.xlsx");
  sheetapp::CheckFitsXls(book);
  sheetapp::WriteXls(book, xls);
  sheetapp::WriteXlsx(book, xlsx);

  const testing_support::IndependentReading reading =
      testing_support::ReadIndependently({xls, xlsx});
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  std::vector<const SeenSheet*> seen;
  for (const testing_support::SeenBook& b : reading.books) {
    ASSERT_EQ(b.failure, "") << b.reader;
    ASSERT_EQ(b.sheets.size(), 1u) << b.reader;
    seen.push_back(&b.sheets[0]);
  }
  const Book own_xls = sheetapp::ReadXls(xls);
  const Book own_xlsx = sheetapp::ReadXlsx(xlsx);

  const auto formats = BuiltinFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const std::string code(formats[i].code);
    SCOPED_TRACE("id " + std::to_string(formats[i].id) + " " + code);
    const int row = RowOf(i), col = ColumnOf(i);
    for (const SeenSheet* sheet : seen) {
      const testing_support::SeenCell* cell = sheet->Cell(row, kCellColumn);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->format, code);
      EXPECT_EQ(ColumnCode(*sheet, col), code);
    }
    for (const Book* own : {&own_xls, &own_xlsx}) {
      const SheetData& sheet = own->sheets().at(0);
      EXPECT_EQ(own->FormatCode(sheet.Format(row, kCellColumn)), code);
      EXPECT_EQ(ColumnCode(sheet, col), code);
    }
  }
}

}  // namespace
