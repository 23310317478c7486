// Every built-in number format of the table, set on a cell and on a column
// and written through both writers, reads back with the table's code in
// independent readers (xlrd for .xls, openpyxl for .xlsx) and in the
// engine's own; a file naming the formats by id alone (as openpyxl writes
// them) reads back with the table's codes too.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/number_formats.h"
#include "ole/variant.h"
#include "store/book.h"
#include "support/python_runner.h"
#include "support/scratch_dir.h"
#include "support/text_split.h"
#include "workbook_files.h"

namespace {

using ole::Variant;
using sheetapp::Book;
using sheetapp::BuiltinFormat;
using sheetapp::BuiltinFormats;
using sheetapp::SheetData;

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

// Reads the .xls with xlrd and the .xlsx with openpyxl, and writes with
// openpyxl a book whose row r names built-in id ids[r - 1] by its number:
// "FILE\tcell|col\tNUMBER\tHEX-OF-CODE" lines. Codes travel as hex of
// their UTF-8 bytes.
constexpr const char* kScript = R"PY(
import sys, xlrd, openpyxl
from openpyxl.styles.numbers import BUILTIN_FORMATS
from openpyxl.utils import column_index_from_string
def hx(s): return s.encode('utf-8').hex()
xls, xlsx, by_id, ids = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
b = xlrd.open_workbook(xls, formatting_info=True)
sh = b.sheet_by_index(0)
def code(xf): return b.format_map[b.xf_list[xf].format_key].format_str
for r in range(sh.nrows):
    print('xls\tcell\t%d\t%s' % (r + 1, hx(code(sh.cell_xf_index(r, 0)))))
for c, info in sorted(sh.colinfo_map.items()):
    print('xls\tcol\t%d\t%s' % (c + 1, hx(code(info.xf_index))))
ws = openpyxl.load_workbook(xlsx).worksheets[0]
for r in range(1, ws.max_row + 1):
    print('xlsx\tcell\t%d\t%s' % (r, hx(ws.cell(r, 1).number_format)))
for letter, dim in ws.column_dimensions.items():
    for c in range(dim.min, dim.max + 1):
        print('xlsx\tcol\t%d\t%s' % (c, hx(dim.number_format)))
out = openpyxl.Workbook()
for r, i in enumerate(ids.split(','), 1):
    out.active.cell(r, 1, 1.5).number_format = BUILTIN_FORMATS[int(i)]
out.save(by_id)
)PY";

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// What the independent readers found: [file kind][cell|col][row or
// column] -> code.
using Found =
    std::map<std::string, std::map<std::string, std::map<int, std::string>>>;

Found Parse(const std::string& out) {
  Found found;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = test_support::SplitTabs(line);
    if (f.size() != 4) continue;
    found[f[0]][f[1]][std::stoi(f[2])] = FromHex(f[3]);
  }
  return found;
}

// A column without settings of its own (no COLINFO, no <col>) shows
// General.
std::string ColumnCode(const std::map<int, std::string>& columns, int col) {
  const auto it = columns.find(col);
  return it == columns.end() ? "General" : it->second;
}

std::string IdList() {
  std::string ids;
  for (const BuiltinFormat& f : BuiltinFormats()) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(f.id);
  }
  return ids;
}

TEST(BuiltinFormatsInterop, EveryBuiltinCodeReadsBackInBothFileKinds) {
  test_support::ScratchDir dir;
  const Book book = EveryBuiltinFormat();
  const std::string xls = dir.File("formats.xls");
  const std::string xlsx = dir.File("formats.xlsx");
  const std::string by_id = dir.File("by_id.xlsx");
  sheetapp::CheckFitsXls(book);
  sheetapp::WriteXls(book, xls);
  sheetapp::WriteXlsx(book, xlsx);

  const test_support::PythonRun run =
      test_support::RunPythonScript(kScript, {xls, xlsx, by_id, IdList()});
  ASSERT_TRUE(run.ok) << run.command << "\n" << run.out;
  Found found = Parse(run.out);
  const Book own_xls = sheetapp::ReadXls(xls);
  const Book own_xlsx = sheetapp::ReadXlsx(xlsx);
  const Book own_by_id = sheetapp::ReadXlsx(by_id);

  const auto formats = BuiltinFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const std::string code(formats[i].code);
    SCOPED_TRACE("id " + std::to_string(formats[i].id) + " " + code);
    const int row = RowOf(i), col = ColumnOf(i);
    EXPECT_EQ(found["xls"]["cell"][row], code);
    EXPECT_EQ(ColumnCode(found["xls"]["col"], col), code);
    EXPECT_EQ(found["xlsx"]["cell"][row], code);
    EXPECT_EQ(ColumnCode(found["xlsx"]["col"], col), code);
    for (const Book* own : {&own_xls, &own_xlsx}) {
      const SheetData& sheet = own->sheets().at(0);
      EXPECT_EQ(own->FormatCode(sheet.Format(row, kCellColumn)), code);
      const auto column = sheet.column_formats().find(col);
      // General is every column's format without one.
      EXPECT_EQ(column == sheet.column_formats().end() ? "General"
                                                       : column->second,
                code);
    }
    const SheetData& by_id_sheet = own_by_id.sheets().at(0);
    EXPECT_EQ(own_by_id.FormatCode(by_id_sheet.Format(row, 1)), code);
    EXPECT_EQ(by_id_sheet.GetValue(row, 1).type(),
              sheetapp::IsBuiltinDateFormat(formats[i].id) ? ole::VarType::Date
                                                           : ole::VarType::R8);
  }
}

}  // namespace
