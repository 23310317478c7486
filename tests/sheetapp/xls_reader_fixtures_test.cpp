// Workbooks saved by LibreOffice (tests/data/xls, see the README there)
// read back with the values, kinds, formats, sheets and columns their
// sources hold, and exactly as an independent reader (Python's xlrd) sees
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ole/variant.h"
#include "xls/biff_records.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_reader_test_util.h"

namespace {

using ole::CellError;
using ole::Variant;
using sheetapp::Book;
using sheetapp::ReadXls;
using testing_support::ScratchDir;
using testing_support::Serial;

// Builds the path of a fixture under the test data's xls folder: "kinds.xls" becomes
// Z347_TEST_DATA_DIR followed by "/xls/kinds.xls". The same full path is both what ReadXls opens
// and the key under which XlrdViews stores each dump.
std::string Fixture(const std::string& name) {
  return std::string(Z347_TEST_DATA_DIR) + "/xls/" + name;
}

// --- the sources' own values ---

struct Expect {
  // File name relative to the xls folder; Load passes it through Fixture.
  const char* file;
  // The sheet is a zero-based index into Book::sheets(). Row and column are one-based, as GetValue
  // takes them, so row 1, column 1 is A1.
  int sheet, row, col;
  // The type is compared before the value, so R8 and Date holding the same number are different
  // expectations.
  Variant value;
  const char* format;  // display format code; nullptr: not checked
};

// Formats the pattern once for each i from 0 to n-1, passing i twice so that patterns with one or
// two %d both work. For example, Repeat("ключ %d=value %d; ", 2) gives "ключ 0=value 0; ключ
// 1=value 1; ". Each formatted piece must fit the 256-byte buffer, or snprintf cuts it.
std::string Repeat(const char* pattern, int n) {
  std::string out;
  char buf[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, pattern, i, i);
    out += buf;
  }
  return out;
}

std::vector<Expect> SourceValues() {
  // One second as a fraction of a day, so Serial(...) + 86399 * kDay is 23:59:59 on that date.
  const double kDay = 1.0 / 86400;
  // A nullptr format leaves the display format unchecked. The strings.xls text at row 1200 ends in
  // to_string(1199 * 7), which is "8393".
  return {
      // Whole numbers: compact (RK) and full (NUMBER) forms.
      {"kinds.xls", 0, 1, 1, Variant::R8(0), "General"},
      {"kinds.xls", 0, 1, 3, Variant::R8(-1), nullptr},
      {"kinds.xls", 0, 1, 5, Variant::R8(536870911), nullptr},
      {"kinds.xls", 0, 1, 6, Variant::R8(-536870912), nullptr},
      {"kinds.xls", 0, 1, 7, Variant::R8(536870912), nullptr},
      {"kinds.xls", 0, 1, 8, Variant::R8(9999999999999), nullptr},
      {"kinds.xls", 0, 1, 9, Variant::R8(123456789012), nullptr},
      // Fractions: RK in hundredths, RK doubles, NUMBER.
      {"kinds.xls", 0, 2, 1, Variant::R8(0.5), nullptr},
      {"kinds.xls", 0, 2, 2, Variant::R8(1.25), nullptr},
      {"kinds.xls", 0, 2, 3, Variant::R8(12.34), nullptr},
      {"kinds.xls", 0, 2, 4, Variant::R8(-0.001), nullptr},
      {"kinds.xls", 0, 2, 5, Variant::R8(3.14159265358979), nullptr},
      {"kinds.xls", 0, 2, 6, Variant::R8(1e-10), nullptr},
      {"kinds.xls", 0, 2, 8, Variant::R8(1e15), nullptr},
      {"kinds.xls", 0, 2, 9, Variant::R8(-4294967.2), nullptr},
      // Shared strings.
      {"kinds.xls", 0, 3, 1, Variant::Str("Товар"), nullptr},
      {"kinds.xls", 0, 3, 3, Variant::Str("Hello"), nullptr},
      {"kinds.xls", 0, 3, 4, Variant::Str("Мішаний mixed текст"), nullptr},
      {"kinds.xls", 0, 3, 6, Variant::Str("  пробіли  "), nullptr},
      {"kinds.xls", 0, 3, 7, Variant::Str("П`ятниця"), nullptr},
      {"kinds.xls", 0, 3, 8, Variant::Str("€ ≠ ∑ 😀"), nullptr},
      // Booleans.
      {"kinds.xls", 0, 4, 1, Variant::Bool(true), nullptr},
      {"kinds.xls", 0, 4, 2, Variant::Bool(false), nullptr},
      // Formulas by their results: number, text (STRING record),
      // boolean, empty text.
      {"kinds.xls", 0, 5, 1, Variant::R8(84), nullptr},
      {"kinds.xls", 0, 5, 2, Variant::Str("Комора"), nullptr},
      {"kinds.xls", 0, 5, 3, Variant::Bool(true), nullptr},
      {"kinds.xls", 0, 5, 4, Variant::Bool(false), nullptr},
      {"kinds.xls", 0, 5, 5, Variant::Str(""), nullptr},
      {"kinds.xls", 0, 5, 6, Variant::R8(10.5), nullptr},
      {"kinds.xls", 0, 5, 7, Variant::Str("ФТовар"), nullptr},
      // Formulas with error results.
      {"kinds.xls", 0, 6, 1, Variant::Error(CellError::Div0), nullptr},
      {"kinds.xls", 0, 6, 2, Variant::Error(CellError::NA), nullptr},
      {"kinds.xls", 0, 6, 3, Variant::Error(CellError::Value), nullptr},
      {"kinds.xls", 0, 6, 4, Variant::Error(CellError::Name), nullptr},
      {"kinds.xls", 0, 6, 5, Variant::Error(CellError::Ref), nullptr},
      {"kinds.xls", 0, 6, 6, Variant::Error(CellError::Num), nullptr},
      // Blank cells keep their display format only.
      {"kinds.xls", 0, 8, 1, Variant(), "0.00"},
      {"kinds.xls", 0, 8, 3, Variant(), "0.00"},
      {"kinds.xls", 0, 8, 4, Variant(), "General"},
      {"kinds.xls", 0, 8, 5, Variant(), "@"},
      {"kinds.xls", 0, 8, 6, Variant::R8(7), "0.00"},
      // Dates and times through their display formats.
      {"dates.xls", 0, 1, 1, Variant::Date(Serial(2024, 2, 29)), nullptr},
      {"dates.xls", 0, 1, 2, Variant::Date(Serial(2024, 2, 29)), nullptr},
      {"dates.xls", 0, 1, 3, Variant::Date(Serial(2024, 2, 29)), nullptr},
      {"dates.xls", 0, 1, 4, Variant::Date(Serial(2001, 1, 1)), nullptr},
      {"dates.xls", 0, 1, 5, Variant::Date(Serial(1999, 12, 31) + 86399 * kDay),
       nullptr},
      {"dates.xls", 0, 1, 6, Variant::Date(Serial(1900, 3, 1)), nullptr},
      {"dates.xls", 0, 2, 1, Variant::Date(0.5208333333333334), "hh:mm:ss"},
      {"dates.xls", 0, 2, 2, Variant::Date(1.5104166666666667), "[h]:mm"},
      {"dates.xls", 0, 2, 3, Variant::Date(0.0104166666666667), "mm:ss"},
      {"dates.xls", 0, 2, 4, Variant::Date(0.999988425925926), nullptr},
      // Numbers under number formats stay numbers.
      {"dates.xls", 0, 3, 1, Variant::R8(1234.5678), "0.00"},
      {"dates.xls", 0, 3, 2, Variant::R8(1234.5678), "0.000"},
      {"dates.xls", 0, 3, 3, Variant::R8(1234567), "#,##0"},
      {"dates.xls", 0, 3, 4, Variant::R8(0.125), "0.00%"},
      {"dates.xls", 0, 3, 5, Variant::R8(45), "0"},
      {"dates.xls", 0, 3, 6, Variant::Str("0042"), "@"},
      {"dates.xls", 0, 4, 1, Variant::Date(Serial(2024, 2, 29) + 0.75),
       nullptr},
      // The 1904 date system comes back in the 1900 system; a time of day
      // alone stays that time, plain numbers are left alone.
      {"dates1904.xls", 0, 1, 1, Variant::Date(Serial(2024, 2, 29)), nullptr},
      {"dates1904.xls", 0, 1, 2, Variant::Date(Serial(2001, 1, 1) + 0.5),
       nullptr},
      {"dates1904.xls", 0, 1, 3, Variant::Date(Serial(1904, 1, 2)), nullptr},
      {"dates1904.xls", 0, 1, 4, Variant::R8(100), "General"},
      {"dates1904.xls", 0, 2, 1, Variant::Date(0.75), nullptr},
      // Sheets in workbook order, the hidden one included.
      {"sheets.xls", 0, 1, 1, Variant::Str("Товари"), nullptr},
      {"sheets.xls", 2, 1, 2, Variant::R8(3), nullptr},
      {"sheets.xls", 3, 1, 1, Variant::Str("Приховано"), nullptr},
      {"sheets.xls", 4, 2, 1, Variant::R8(50), nullptr},
      {"sheets.xls", 0, 3, 3, Variant::R8(2.5), "0.000"},
      // Shared strings over many CONTINUE records, long texts split
      // between them (compressed and UTF-16), rich text.
      {"strings.xls", 0, 1, 1, Variant::Str("Рядок №0 — значення 0"), nullptr},
      {"strings.xls", 0, 1200, 1,
       Variant::Str("Рядок №1199 — значення " + std::to_string(1199 * 7)),
       nullptr},
      {"strings.xls", 0, 1200, 2, Variant::Str("Item 00299"), nullptr},
      {"strings.xls", 0, 1, 3, Variant::Str(Repeat("Довгий текст %d; ", 600)),
       nullptr},
      {"strings.xls", 0, 1, 4,
       Variant::Str(Repeat("long ascii text %d; ", 1200)), nullptr},
      {"strings.xls", 0, 1, 5, Variant::Str(Repeat("ключ %d=value %d; ", 700)),
       nullptr},
      {"strings.xls", 0, 2, 3, Variant::Str("Жирний і звичайний"), nullptr},
  };
}

// Reads each workbook at most once per test. gtest builds a new fixture object for every test, and
// the cache dies with it.
class XlsFixtures : public ::testing::Test {
 protected:
  // Returns a reference into books_. std::map nodes do not move on later inserts, so references
  // from earlier Load calls stay valid while other files are added. If ReadXls throws, nothing is
  // cached and the test fails.
  const Book& Load(const std::string& file) {
    auto it = books_.find(file);
    if (it == books_.end()) {
      it = books_.emplace(file, ReadXls(Fixture(file))).first;
    }
    return it->second;
  }

 private:
  std::map<std::string, Book> books_;
};

// The trace names the file, sheet and cell, so a failure points at its entry. A sheet index beyond
// the book ends the test at that entry.
TEST_F(XlsFixtures, CellsHoldTheSourcesValues) {
  for (const Expect& e : SourceValues()) {
    SCOPED_TRACE(std::string(e.file) + " sheet " + std::to_string(e.sheet) +
                 " R" + std::to_string(e.row) + "C" + std::to_string(e.col));
    const Book& book = Load(e.file);
    ASSERT_LT(e.sheet, static_cast<int>(book.sheets().size()));
    const sheetapp::SheetData& sheet = book.sheets()[e.sheet];
    Variant got = sheet.GetValue(e.row, e.col);
    // Prints the name of the type that actually came back, to show which kind arrived when the
    // kinds differ.
    EXPECT_EQ(got.type(), e.value.type()) << ole::VarTypeName(got.type());
    // Numbers compare within gtest's four-ULP tolerance, so literals such as 3.14159265358979 or
    // 0.0104166666666667 match the stored doubles. All other pairs fall to Variant's own equality.
    if (e.value.IsNumeric() && got.IsNumeric()) {
      EXPECT_DOUBLE_EQ(got.NumberValue(), e.value.NumberValue());
    } else {
      EXPECT_TRUE(got == e.value);
    }
    if (e.format != nullptr) {
      // The book turns the cell's format index into its code, so codes such as "General" or "0.00"
      // are compared as text.
      EXPECT_EQ(book.FormatCode(sheet.Format(e.row, e.col)), e.format);
    }
  }
}

TEST_F(XlsFixtures, SheetsComeInWorkbookOrderWithTheActiveOne) {
  const Book& book = Load("sheets.xls");
  std::vector<std::string> names;
  for (const auto& s : book.sheets()) names.push_back(s.name());
  EXPECT_EQ(names, (std::vector<std::string>{"Товари", "Групи", "Знижки",
                                             "Приховано", "Останній"}));
  // Index 2 is the third name in the list above; kinds.xls keeps its first sheet active.
  EXPECT_EQ(book.active_sheet, 2);
  EXPECT_EQ(Load("kinds.xls").active_sheet, 0);
  // Column C of the first sheet was given a number format as a whole.
  const auto& formats = book.sheets()[0].column_formats();
  // Column keys are one-based: 3 is column C. Column A, key 1, must carry no format entry.
  ASSERT_EQ(formats.count(3), 1u);
  EXPECT_EQ(formats.at(3), "0.000");
  EXPECT_EQ(formats.count(1), 0u);
  // Widths 13, 40, 22 in the source keep their order.
  const auto& widths = book.sheets()[0].column_widths();
  ASSERT_TRUE(widths.count(1) && widths.count(2) && widths.count(3));
  // Those widths belong to columns 1, 2 and 3, so keeping the order means widths(1) < widths(3) <
  // widths(2). Only the order is checked, never the reader's width unit.
  EXPECT_LT(widths.at(1), widths.at(3));
  EXPECT_LT(widths.at(3), widths.at(2));
}

// --- the same files as xlrd reads them ---

// For each file named on the command line, prints "F file", then one
// line per sheet ("S index name"), per column setting ("W sheet col width
// hidden format") and per cell ("C sheet row col kind value format");
// texts as "x" + UTF-8 hex so that any text survives splitting.
const char kXlrdDump[] = R"PY(
import sys, xlrd
def hx(s): return "x" + s.encode("utf-8").hex()
for path in sys.argv[1:]:
    b = xlrd.open_workbook(path, formatting_info=True)
    def fmt(xf): return hx(b.format_map[b.xf_list[xf].format_key].format_str)
    print("F", hx(path))
    print("D", b.datemode)
    for i, sh in enumerate(b.sheets()):
        print("S", i, hx(sh.name))
        for c, ci in sorted(sh.colinfo_map.items()):
            print("W", i, c + 1, ci.width, ci.hidden, fmt(ci.xf_index))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                v = cell.value
                if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    v = repr(float(v))
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    v = hx(v)
                elif cell.ctype == xlrd.XL_CELL_BLANK:
                    v = "-"
                else:
                    v = str(int(v))
                print("C", i, r + 1, c + 1, cell.ctype, v, fmt(cell.xf_index))
)PY";

// One list drives both the xlrd command line and the parameterized suite, so every instantiated
// file was dumped in the same Python run.
const char* const kFixtureFiles[] = {"kinds.xls", "dates.xls", "dates1904.xls",
                                     "sheets.xls", "strings.xls"};

// Decodes the dump's "x"-prefixed hex by skipping the first character and reading byte pairs.
// "x4142" gives "AB", and a bare "x" gives an empty string, as for empty text. An odd final digit
// is dropped by the loop bound.
std::string Unhex(const std::string& s) {
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// One file as xlrd reports it, keyed the way the reader is addressed. Sheets count from zero; rows
// and columns count from one, because the script adds one to xlrd's zero-based positions.
struct XlrdView {
  // xlrd's datemode: 1 for the 1904 date system, otherwise 0.
  int datemode = 0;
  std::vector<std::string> sheets;
  struct Column {
    // xlrd's raw column width; ColumnWidthFromBiff turns it into the reader's unit at comparison
    // time.
    double width;
    bool hidden;
    std::string format;
  };
  // Keyed by sheet index and one-based column.
  std::map<std::pair<int, int>, Column> columns;
  struct Cell {
    // xlrd's cell type number, 1 to 6 for text, number, date, boolean, error and blank. The test's
    // switch handles exactly these.
    int kind;
    // Kept as printed: hex text, the repr of a float, an integer, or "-" for blank. It is decoded
    // by kind only when compared.
    std::string value;
    std::string format;
  };
  // Keyed by sheet index, row and column.
  std::map<std::tuple<int, int, int>, Cell> cells;
};

// What xlrd sees in every fixture, read in one run of Python.
const std::map<std::string, XlrdView>& XlrdViews() {
  // The lambda runs on first use, and its result is shared by every parameterized test, so Python
  // runs once per test binary. On a nonzero exit status the map stays empty, and each test then
  // fails at its find.
  static const std::map<std::string, XlrdView> views = [] {
    std::map<std::string, XlrdView> out;
    ScratchDir dir;
    std::string script = dir.File("dump.py"), text = dir.File("out.txt");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the script before the shell runs it.
    std::ofstream(script) << kXlrdDump;
    // Paths are single-quoted for the shell, so spaces in them survive. The output goes to a
    // scratch file that is read back below while dir still exists.
    std::string cmd = std::string(Z347_PYTHON3) + " '" + script + "'";
    for (const char* f : kFixtureFiles) cmd += " '" + Fixture(f) + "'";
    cmd += " > '" + text + "'";
    if (std::system(cmd.c_str()) != 0) return out;
    std::ifstream in(text);
    std::string line;
    // Points at the view of the file named by the latest F line. Any line before the first F line
    // stops the parse, and unknown tags are skipped.
    XlrdView* v = nullptr;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string tag;
      f >> tag;
      if (tag == "F") {
        std::string path;
        f >> path;
        // Keyed by the decoded path, which is the Fixture path given on the command line, so
        // lookups must also go through Fixture(name).
        v = &out[Unhex(path)];
      } else if (v == nullptr) {
        break;
      } else if (tag == "D") {
        f >> v->datemode;
      } else if (tag == "S") {
        int i;
        std::string name;
        f >> i >> name;
        v->sheets.push_back(Unhex(name));
      } else if (tag == "W") {
        int s, c, hidden;
        double width;
        std::string format;
        f >> s >> c >> width >> hidden >> format;
        v->columns[{s, c}] = {width, hidden != 0, Unhex(format)};
      } else if (tag == "C") {
        int s, r, c, kind;
        std::string value, format;
        f >> s >> r >> c >> kind >> value >> format;
        // Only the format is decoded here; the value is decoded per kind in the test.
        v->cells[{s, r, c}] = {kind, value, Unhex(format)};
      }
    }
    return out;
  }();
  return views;
}

class XlsFixtureAgainstXlrd : public ::testing::TestWithParam<const char*> {};

// Compares one fixture with xlrd in both directions: everything xlrd lists must be in the book,
// and the book may hold nothing beyond that.
TEST_P(XlsFixtureAgainstXlrd, EveryCellAndColumnAgrees) {
  const std::string file = Fixture(GetParam());
  auto found = XlrdViews().find(file);
  ASSERT_NE(found, XlrdViews().end()) << "xlrd could not read " << file;
  const XlrdView& want = found->second;
  ASSERT_FALSE(want.sheets.empty());
  // Read afresh for each parameter, without the fixture cache.
  const Book book = ReadXls(file);

  ASSERT_EQ(book.sheets().size(), want.sheets.size());
  for (size_t s = 0; s < want.sheets.size(); ++s) {
    EXPECT_EQ(book.sheets()[s].name(), want.sheets[s]);
  }

  // Columns: width and number format of every column xlrd reports, and
  // no others.
  std::set<std::pair<int, int>> seen_columns;
  // Every column xlrd lists must have a width in the reader.
  for (const auto& [key, col] : want.columns) {
    const auto& sheet = book.sheets()[key.first];
    SCOPED_TRACE("sheet " + std::to_string(key.first) + " column " +
                 std::to_string(key.second));
    seen_columns.insert(key);
    ASSERT_EQ(sheet.column_widths().count(key.second), 1u);
    // A hidden column is expected at width 0. Any other column is expected at ColumnWidthFromBiff
    // of xlrd's raw width, narrowed to 16 bits.
    double width = col.hidden ? 0
                              : sheetapp::biff::ColumnWidthFromBiff(
                                    static_cast<uint16_t>(col.width));
    EXPECT_DOUBLE_EQ(sheet.column_widths().at(key.second), width);
    // A "General" column format must be absent from column_formats rather than stored as that
    // text.
    if (col.format == "General") {
      EXPECT_EQ(sheet.column_formats().count(key.second), 0u);
    } else {
      ASSERT_EQ(sheet.column_formats().count(key.second), 1u);
      EXPECT_EQ(sheet.column_formats().at(key.second), col.format);
    }
  }
  // Any width the reader kept for a column that xlrd does not list is reported as extra.
  for (size_t s = 0; s < book.sheets().size(); ++s) {
    for (const auto& [c, w] : book.sheets()[s].column_widths()) {
      EXPECT_TRUE(seen_columns.count({static_cast<int>(s), c}))
          << "extra column width: sheet " << s << " column " << c;
    }
  }

  // Cells: every cell xlrd sees, with kind, value and format.
  const double shift = want.datemode == 1 ? 1462 : 0;
  // xlrd gives raw serials, so 1462 is added when datemode is 1 to reach the 1900 system. In
  // dates1904.xls, serial 1 (2 January 1904) is expected as 1463, while 0.75, a time alone, stays
  // 0.75.
  for (const auto& [key, cell] : want.cells) {
    const auto& [s, r, c] = key;
    SCOPED_TRACE("sheet " + std::to_string(s) + " R" + std::to_string(r) + "C" +
                 std::to_string(c));
    const auto& sheet = book.sheets()[s];
    Variant got = sheet.GetValue(r, c);
    switch (cell.kind) {
      case 1:  // text
        ASSERT_EQ(got.type(), ole::VarType::Str);
        EXPECT_EQ(got.AsStr(), Unhex(cell.value));
        break;
      case 2:  // number
        ASSERT_EQ(got.type(), ole::VarType::R8);
        // Exact equality is meant here: repr prints a decimal that reads back as the same double,
        // so stod restores xlrd's value bit for bit.
        EXPECT_EQ(got.AsR8(), std::stod(cell.value));
        break;
      case 3: {  // date; a time of day alone moves in neither system
        ASSERT_EQ(got.type(), ole::VarType::Date);
        const double serial = std::stod(cell.value);
        EXPECT_EQ(got.AsDate(),
                  serial >= 0 && serial < 1 ? serial : serial + shift);
        break;
      }
      case 4:  // boolean
        ASSERT_EQ(got.type(), ole::VarType::Bool);
        EXPECT_EQ(got.AsBool(), cell.value == "1");
        break;
      case 5:  // error
        ASSERT_EQ(got.type(), ole::VarType::Error);
        // Errors compare as integers, so CellError's values must equal the codes xlrd prints.
        EXPECT_EQ(static_cast<int>(got.AsError()), std::stoi(cell.value));
        break;
      case 6:  // blank: a format without a value
        // A blank cell carries only a format, which the check below compares.
        EXPECT_FALSE(sheet.HasValue(r, c));
        break;
      default:
        ADD_FAILURE() << "xlrd kind " << cell.kind;
    }
    // For "General", the reader's format index itself must be 0, not merely an index whose code
    // reads "General".
    if (cell.format == "General") {
      EXPECT_EQ(sheet.Format(r, c), 0);
    } else {
      EXPECT_EQ(book.FormatCode(sheet.Format(r, c)), cell.format);
    }
  }
  // And nothing xlrd does not see.
  for (size_t s = 0; s < book.sheets().size(); ++s) {
    const auto& sheet = book.sheets()[s];
    // Visits rows 1 to MaxRow and, in each row, columns up to RowLength. Any cell with a value or
    // a nonzero format index must be one that xlrd lists.
    for (int r = 1; r <= sheet.MaxRow(); ++r) {
      for (int c = 1; c <= sheet.RowLength(r); ++c) {
        if (sheet.HasValue(r, c) || sheet.Format(r, c) != 0) {
          EXPECT_TRUE(want.cells.count({static_cast<int>(s), r, c}))
              << "extra cell: sheet " << s << " R" << r << "C" << c;
        }
      }
    }
  }
}

// Names each instance by the file name before its first dot, so "dates1904.xls" becomes
// "dates1904"; gtest test names take no dots.
INSTANTIATE_TEST_SUITE_P(LibreOfficeFiles, XlsFixtureAgainstXlrd,
                         ::testing::ValuesIn(kFixtureFiles),
                         [](const auto& param) {
                           std::string n = param.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
