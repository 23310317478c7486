// Files the engine saves as .xlsx, read back by an independent reader
// (Python's openpyxl): sheets, active sheet, values and their kinds,
// number formats, column widths; and the same under a decimal-comma locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>

#include "sheetapp/testing/engine_test_util.h"
#include "store/book.h"
#include "model/cell_address.h"

namespace {

using testing_support::NewBook;
using testing_support::ScratchDir;
using ole::CellError;
using ole::Variant;

// Prints one line per sheet, column and cell the reader finds.
const char* const kDumpScript = R"PY(
import datetime, sys
import openpyxl
from openpyxl.utils import get_column_letter
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
print("sheets\t" + "\t".join(wb.sheetnames))
print("active\t%d" % wb.index(wb.active))
epoch = datetime.datetime(1899, 12, 30)
for ws in wb.worksheets:
    for key, dim in sorted(ws.column_dimensions.items()):
        for c in range(dim.min or 0, (dim.max or 0) + 1):
            if dim.customWidth or dim.number_format != "General":
                print("col\t%s\t%s\t%r\t%s" % (ws.title, get_column_letter(c),
                      dim.width if dim.customWidth else 0.0, dim.number_format))
    for (r, c), cell in sorted(ws._cells.items()):
        v = cell.value
        if v is None:
            continue
        if isinstance(v, bool):
            kind, text = "bool", str(v)
        elif isinstance(v, datetime.datetime):
            kind, text = "datetime", repr((v - epoch).total_seconds() / 86400)
        elif isinstance(v, datetime.time):
            secs = v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6
            kind, text = "time", repr(secs / 86400)
        elif isinstance(v, (int, float)):
            kind, text = "number", repr(v)
        else:
            kind, text = "str", v
        print("cell\t%s\t%s\t%s\t%s\t%s" % (ws.title, cell.coordinate, kind, text,
                                           cell.number_format))
)PY";

// One "cell" line of the dump: the reader's kind (bool, datetime, time, number or str), the value
// as text, and the cell's number format.
struct CellLine {
  std::string kind, text, format;
};
struct ColLine {
  // 0.0 when the reader found no custom width, only a column format.
  double width;
  std::string format;
};
struct Dump {
  std::vector<std::string> sheets;
  // Stays -1 unless the script prints an "active" line.
  int active = -1;
  std::map<std::string, CellLine> cells;  // "Sheet!A1"
  std::map<std::string, ColLine> cols;    // "Sheet!A"
  std::string raw;
};

// Runs the dump script and parses its tab-separated lines. Any tag or field count the parser does
// not expect fails the test, so the script and this parser must agree.
Dump ReadWithOpenpyxl(const std::string& file) {
  Dump d;
  const testing_support::PythonRun run =
      testing_support::RunPythonScript(kDumpScript, {file});
  d.raw = run.out;
  // EXPECT, so that whatever was printed is still parsed and returned.
  EXPECT_TRUE(run.ok) << "the reader failed on " << file;
  for (const std::string& line : testing_support::SplitLines(d.raw)) {
    auto parts = testing_support::SplitTabs(line);
    if (parts[0] == "sheets") {
      d.sheets.assign(parts.begin() + 1, parts.end());
    } else if (parts[0] == "active") {
      d.active = std::stoi(parts[1]);
    } else if (parts[0] == "col" && parts.size() == 5) {
      // strtod depends on the locale, so this must run under a locale with a decimal point, as the
      // decimal-comma test ensures.
      d.cols[parts[1] + "!" + parts[2]] = {std::strtod(parts[3].c_str(), nullptr),
                                           parts[4]};
    } else if (parts[0] == "cell" && parts.size() == 6) {
      d.cells[parts[1] + "!" + parts[2]] = {parts[3], parts[4], parts[5]};
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return d;
}

// What a cell should read as: the reader's kind, and the number or text.
CellLine Expected(const Variant& v, const std::string& format) {
  char buf[64];
  switch (v.type()) {
    // The texts Python's str() gives for booleans.
    case ole::VarType::Bool: return {"bool", v.AsBool() ? "True" : "False", format};
    case ole::VarType::Str: return {"str", v.AsStr(), format};
    // Error values are formula cells whose last value is the error's text.
    case ole::VarType::Error: return {"str", ole::CellErrorText(v.AsError()), format};
    case ole::VarType::Date:
      // %.17g gives enough digits to read back the same double.
      std::snprintf(buf, sizeof buf, "%.17g", v.AsDate());
      // Under a format that shows no date a date is a plain number.
      if (!sheetapp::IsDateFormat(format)) return {"number", buf, format};
      // A serial below 1 has no date part, so the reader gives a time of day.
      return {v.AsDate() < 1 ? "time" : "datetime", buf, format};
    default:
      // Every integer kind and R8 end up here, as plain numbers.
      std::snprintf(buf, sizeof buf, "%.17g", v.NumberValue());
      return {"number", buf, format};
  }
}

struct ColumnSpec {
  int col;
  // A width of 0 also means the column is not sized by SaveSpecs.
  double width;        // 0: not set
  const char* format;  // nullptr: not set
};
struct CellSpec {
  int row, col;
  Variant value;
  // The format goes on before the value, so the test also shows that assigning a Date keeps a
  // cell's own format instead of FormatShown's default date format.
  const char* ownFormat;  // set on the cell before its value; nullptr: none
};
struct SheetSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::vector<CellSpec> cells;
};

// The first sheet covers every Variant kind, integer limits, XML special characters and dates with
// and without formats. Column 3 has a format but no width. The second sheet uses the last cell of
// a sheet, row 1048576 and column 16384. The third has only widths, listed out of column order,
// and no cells.
std::vector<SheetSpec> Specs() {
  return {
      {"Товари",
       {{1, 13, "0"}, {2, 12, "0.000"}, {5, 15, "@"}, {10, 8.43, nullptr},
        {13, 40, "@"}, {3, 0, "0.00"}},
       {{1, 1, Variant::Str("Товарна група"), nullptr},
        {1, 13, Variant::Str("Назва товару"), nullptr},
        {2, 1, Variant::UI1(250), nullptr},
        {2, 2, Variant::R8(1234.567), nullptr},
        {2, 3, Variant::I8(9999999999999), nullptr},
        {2, 4, Variant::I2(-32768), nullptr},
        {2, 5, Variant::Str("А"), nullptr},
        {2, 6, Variant::UI4(4294967295u), nullptr},
        {2, 7, Variant::I4(-2147483647 - 1), nullptr},
        {2, 8, Variant::R8(-0.001), nullptr},
        {2, 9, Variant::Bool(true), nullptr},
        {2, 10, Variant::Bool(false), nullptr},
        {2, 11, Variant::Error(CellError::NA), nullptr},
        {2, 12, Variant::Error(CellError::Div0), nullptr},
        {2, 13, Variant::Str("Хліб \"Київський\" <1/2> & ї"), nullptr},
        // Own format over the column's.
        {3, 1, Variant::R8(2.5), "0.00"},
        {3, 4, Variant::Date(45000.75), nullptr},
        {3, 5, Variant::Date(0.75), nullptr},
        {3, 6, Variant::Date(36892), nullptr},
        {3, 7, Variant::Date(45000.5), "yyyy-mm-dd"},
        {3, 8, Variant::R8(1e300), nullptr},
        {3, 9, Variant::R8(123456789.125), nullptr}}},
      {"Групи",
       {{2, 40, "@"}},
       {{1, 1, Variant::Str("Товарна група"), nullptr},
        {1048576, 16384, Variant::I4(1), nullptr}}},
      {"Знижки", {{18, 18, nullptr}, {8, 18, nullptr}}, {}},
  };
}

// Builds the specs' workbook through the automation objects, with the
// second sheet active, and saves it.
void SaveSpecs(const std::vector<SheetSpec>& specs, const std::string& file) {
  NewBook b;
  // Adds one sheet per pass, passing the current last sheet to Add, until there are as many as
  // specs.
  while (b.sheets->Count() < static_cast<int>(specs.size())) {
    b.sheets->Add(b.sheets->Item(b.sheets->Count()));
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    // Sheets are one-based in the automation objects.
    auto sheet = b.sheets->Item(static_cast<int>(i) + 1);
    sheet->SetName(specs[i].name);
    auto columns = sheet->Columns();
    for (const ColumnSpec& c : specs[i].columns) {
      if (c.width > 0) columns->Columns(c.col)->SetColumnWidth(c.width);
      if (c.format) columns->Columns(c.col)->SetNumberFormat(c.format);
    }
    for (const CellSpec& c : specs[i].cells) {
      auto cell = sheet->Cells()->Item(c.row, c.col);
      if (c.ownFormat) cell->SetNumberFormat(c.ownFormat);
      cell->SetValue(c.value);
    }
  }
  // Selecting the second sheet makes it active, which the dump reports as index 1.
  b.sheets->Item(2)->Select();
  b.book->SaveAs(file);
}

// The format the reader should see: the cell's own, then its column's, then the default for a
// Date, then "General". E.g. (3, 1) gets its own "0.00" over column 1's "0", and Date(36892) in
// unformatted column 6 gets kDateTimeFormat.
std::string FormatShown(const SheetSpec& sheet, const CellSpec& cell) {
  if (cell.ownFormat) return cell.ownFormat;
  for (const ColumnSpec& c : sheet.columns) {
    if (c.col == cell.col && c.format) return c.format;
  }
  if (cell.value.type() == ole::VarType::Date) {
    return cell.value.AsDate() < 1 ? sheetapp::kTimeFormat : sheetapp::kDateTimeFormat;
  }
  return "General";
}

void ExpectMatchesSpecs(const Dump& d, const std::vector<SheetSpec>& specs) {
  std::vector<std::string> names;
  for (const SheetSpec& s : specs) names.push_back(s.name);
  // Names and order of the sheets must match.
  EXPECT_EQ(d.sheets, names);
  EXPECT_EQ(d.active, 1);
  size_t cellCount = 0, colCount = 0;
  for (const SheetSpec& s : specs) {
    for (const CellSpec& c : s.cells) {
      // Keys take the same form the parser used, "Sheet!A1", with the address built by
      // CellAddress.
      const std::string key = s.name + "!" + sheetapp::CellAddress(c.row, c.col);
      auto it = d.cells.find(key);
      // ASSERT, because a missing cell would make it->second invalid.
      ASSERT_NE(it, d.cells.end()) << key;
      ++cellCount;
      CellLine want = Expected(c.value, FormatShown(s, c));
      EXPECT_EQ(it->second.kind, want.kind) << key;
      EXPECT_EQ(it->second.format, want.format) << key;
      if (want.kind == "str" || want.kind == "bool") {
        EXPECT_EQ(it->second.text, want.text) << key;
      } else {
        double got = std::strtod(it->second.text.c_str(), nullptr);
        double expected = std::strtod(want.text.c_str(), nullptr);
        // Dates come back through a clock with microseconds.
        double tolerance = want.kind == "number" ? 0.0 : 1e-9;
        // Numbers must match exactly, with a tolerance of 0.
        EXPECT_NEAR(got, expected, tolerance) << key;
      }
    }
    for (const ColumnSpec& c : s.columns) {
      const std::string key = s.name + "!" + sheetapp::ColumnLetters(c.col);
      auto it = d.cols.find(key);
      ASSERT_NE(it, d.cols.end()) << key;
      ++colCount;
      // A column with only a width still has its line and must report "General".
      EXPECT_EQ(it->second.format, c.format ? c.format : "General") << key;
      if (c.width > 0) {
        // The file keeps Excel's stored width: characters of the maximum
        // digit width (7 pixels) plus 5 pixels of padding, to the pixel.
        EXPECT_NEAR((it->second.width * 7 - 5) / 7, c.width, 0.5 / 7) << key;
      }
    }
  }
  // Nothing else is in the file.
  EXPECT_EQ(d.cells.size(), cellCount) << d.raw;
  // Every column line must come from a spec, e.g. no format spreading to neighbours.
  EXPECT_EQ(d.cols.size(), colCount) << d.raw;
}

TEST(XlsxWriterInterop, IndependentReaderSeesWhatWasWritten) {
  ScratchDir dir;
  const auto specs = Specs();
  SaveSpecs(specs, dir.File("book.xlsx"));
  ExpectMatchesSpecs(ReadWithOpenpyxl(dir.File("book.xlsx")), specs);
}

// Once column A's format is set, A2 shows "0" and B2, outside the column, keeps "0.00", so a
// column format set later replaces the formats of cells already in it.
TEST(XlsxWriterInterop, ColumnFormatSetLaterOverridesCellFormats) {
  ScratchDir dir;
  NewBook b;
  auto sheet = b.sheets->Item(1);
  sheet->GetRange("A2", "B2")->SetNumberFormat("0.00");
  sheet->GetRange("A2", "B2")->SetValue(Variant::R8(1.25));
  sheet->Columns()->Columns(1)->SetNumberFormat("0");
  b.book->SaveAs(dir.File("f.xlsx"));
  Dump d = ReadWithOpenpyxl(dir.File("f.xlsx"));
  EXPECT_EQ(d.cells["Sheet1!A2"].format, "0");
  EXPECT_EQ(d.cells["Sheet1!B2"].format, "0.00");
}

// The user's locale writes "1234,5"; the file must still say "1234.5".
TEST(XlsxWriterInterop, DecimalCommaLocaleDoesNotReachTheFile) {
  ScratchDir dir;
  const auto specs = Specs();
  SaveSpecs(specs, dir.File("c.xlsx"));

  // Copied into a string, because the text setlocale returns may be overwritten by the next
  // setlocale call.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "uk_UA.UTF-8"), nullptr)
      << "the uk_UA.UTF-8 locale is missing (scripts/setup.sh generates it)";
  char probe[32];
  // Confirms the locale really formats 1.5 as "1,5", or the test proves nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale does not use a decimal comma";
  SaveSpecs(specs, dir.File("uk.xlsx"));
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Saving must leave the process's locale as it found it.
  EXPECT_STREQ(probe, "1,5") << "saving changed the process's locale";
  // Restored before reading, since parsing the dump uses strtod, which depends on the locale.
  std::setlocale(LC_ALL, saved.c_str());

  Dump uk = ReadWithOpenpyxl(dir.File("uk.xlsx"));
  ExpectMatchesSpecs(uk, specs);
  // Both dumps must match byte for byte, so nothing in the file depends on the locale.
  EXPECT_EQ(uk.raw, ReadWithOpenpyxl(dir.File("c.xlsx")).raw);
}

}  // namespace
