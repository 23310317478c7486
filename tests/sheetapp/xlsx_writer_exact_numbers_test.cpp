// Numbers in the .xlsx files the engine writes read back as the very
// doubles written, also those whose last digit libxlsxwriter's 16
// significant digits lose: through our own reader and through openpyxl.
// The mending of a package is checked on its own with packages made by
// Python's zipfile, one fault in each.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ole/variant.h"
#include "sheetapp/testing/engine_test_util.h"
#include "store/book.h"
#include "testing/independent_reader.h"
#include "workbook_files.h"
#include "xlsx/writer_check.h"
#include "xlsx/writer_exact_numbers.h"
#include "xlsx/written_zip.h"

namespace {

using ole::Variant;
using testing_support::ReadAll;
using testing_support::SameDouble;
using testing_support::ScratchDir;

std::string Hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
  return text;
}

struct DigitsCase {
  double number;
  bool needs_seventeen;
  const char* exact;  // the shortest text that reads back as it
};

// 29 February 2024 at 13:00 as a serial date, and its like.
constexpr double kLeapDayOneOClock = 45351 + 13.0 / 24;

const std::vector<DigitsCase>& DigitsCases() {
  static const std::vector<DigitsCase> cases = {
      {kLeapDayOneOClock, true, "45351.541666666664"},
      {-kLeapDayOneOClock, true, "-45351.541666666664"},
      {36892 + 2.0 / 1440, true, "36892.001388888886"},  // 2001-01-01 00:02
      {1.0 / 86400, true, "1.1574074074074073e-05"},     // one second
      {0.1 + 0.2, true, "0.30000000000000004"},
      {123456789012345678.0, true, "123456789012345680"},
      {DBL_MAX, true, "1.7976931348623157e+308"},
      {DBL_MIN, true, "2.2250738585072014e-308"},
      // 16 digits or fewer give these back.
      {13.0 / 24, false, "0.5416666666666666"},
      {12.34, false, "12.34"},
      {-1.5, false, "-1.5"},
      {1e300, false, "1e+300"},
      {5e-324, false, "5e-324"},
      {9007199254740994.0, false, "9007199254740994"},
  };
  return cases;
}

TEST(XlsxExactNumbers, WhichNumbersNeedTheirSeventeenthDigit) {
  for (const DigitsCase& c : DigitsCases()) {
    SCOPED_TRACE(Hex(c.number));
    EXPECT_EQ(sheetapp::xlsx::NeedsSeventeenDigits(c.number), c.needs_seventeen);
    EXPECT_EQ(sheetapp::xlsx::ExactNumberText(c.number), c.exact);
  }
}

// ---- whole files --------------------------------------------------------

struct Written {
  int row, col;
  double number;
  const char* format;  // nullptr: none of its own
};

// Every case of the table on the sheet "Числа", some under a format of
// their own; a day of minutes past a date on "Хвилини", far more than one
// piece of the part; "Тексти" first, with no number to mend.
std::vector<Written> NumberCells() {
  std::vector<Written> cells;
  int row = 1;
  for (const DigitsCase& c : DigitsCases()) {
    cells.push_back({row, 1, c.number, nullptr});
    cells.push_back({row, 2, c.number, "0.00"});
    ++row;
  }
  return cells;
}

std::vector<Written> MinuteCells() {
  std::vector<Written> cells;
  for (int m = 0; m < 1440; ++m) {
    for (int c = 1; c <= 3; ++c) {
      cells.push_back({m + 1, c, 45000 + c + m / 1440.0, nullptr});
    }
  }
  return cells;
}

sheetapp::Book BookOf(const std::vector<std::vector<Written>>& sheets) {
  sheetapp::Book book;
  book.sheets().emplace_back("Тексти").SetValue(1, 1, Variant::Str("Текст"));
  const char* names[] = {"Числа", "Хвилини"};
  for (size_t s = 0; s < sheets.size(); ++s) {
    sheetapp::SheetData& sheet = book.sheets().emplace_back(names[s]);
    for (const Written& w : sheets[s]) {
      sheet.SetValue(w.row, w.col, Variant::R8(w.number));
      if (w.format != nullptr) {
        sheet.SetFormat(w.row, w.col, book.FormatIndex(w.format));
      }
    }
  }
  return book;
}

TEST(XlsxExactNumbers, EveryNumberReadsBackAsTheSameDouble) {
  const std::vector<std::vector<Written>> sheets = {NumberCells(),
                                                    MinuteCells()};
  size_t inexact = 0;
  for (const Written& w : sheets[1]) {
    inexact += sheetapp::xlsx::NeedsSeventeenDigits(w.number) ? 1 : 0;
  }
  ASSERT_GT(inexact, 1000u) << "the minutes no longer test the mending";
  ScratchDir dir("z347-exact");
  const std::string path = dir.File("numbers.xlsx");
  sheetapp::WriteXlsx(BookOf(sheets), path);
  EXPECT_EQ(sheetapp::CheckWrittenXlsx(path), "");

  const sheetapp::Book ours = sheetapp::ReadXlsx(path);
  const testing_support::IndependentReading theirs =
      testing_support::ReadIndependently({path});
  ASSERT_EQ(ours.sheets().size(), 3u);
  EXPECT_EQ(ours.sheets()[0].GetValue(1, 1).AsStr(), "Текст");
  const bool openpyxl = theirs.skip.empty();
  if (openpyxl) {
    ASSERT_EQ(theirs.failure, "");
    ASSERT_TRUE(testing_support::ReadCleanly(theirs.books.at(0), "openpyxl"));
    ASSERT_EQ(theirs.books[0].sheets.size(), 3u);
  }
  for (size_t s = 0; s < sheets.size(); ++s) {
    size_t wrong = 0;
    for (const Written& w : sheets[s]) {
      const std::string where = ours.sheets()[s + 1].name() + " R" +
                                std::to_string(w.row) + "C" +
                                std::to_string(w.col) + " " + Hex(w.number);
      const Variant got = ours.sheets()[s + 1].GetValue(w.row, w.col);
      if (!SameDouble(got.NumberValue(), w.number) && ++wrong <= 5) {
        ADD_FAILURE() << where << ": ours reads " << Hex(got.NumberValue());
      }
      if (!openpyxl) continue;
      testing_support::WantCell want = testing_support::WantNumber(w.number);
      want.Shown(w.format != nullptr ? w.format : "General");
      const testing_support::SeenCell* seen =
          theirs.books[0].sheets[s + 1].Cell(w.row, w.col);
      if (!testing_support::SeenAs(seen, want) && ++wrong <= 5) {
        ADD_FAILURE() << where << ": openpyxl reads "
                      << testing_support::SeenAs(seen, want).message();
      }
    }
    EXPECT_EQ(wrong, 0u) << "sheet " << s + 1;
  }
  if (!openpyxl) GTEST_SKIP() << theirs.skip;
}

// ---- mending a package ----------------------------------------------------

// Makes a package at argv[1] whose worksheet is the file argv[2], between
// two other parts; with argv[3] "stream", written as to a pipe, each entry
// followed by a data descriptor. Or prints the worksheet of the package at
// argv[1].
constexpr const char* kZipScript = R"PY(
import sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
if len(sys.argv) > 2:
    with open(sys.argv[1], 'wb') as f:
        out = Stream(f) if sys.argv[3] == 'stream' else f
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('[Content_Types].xml', '<Types/>')
            z.write(sys.argv[2], 'xl/worksheets/sheet1.xml')
            z.writestr('xl/workbook.xml', '<workbook/>')
else:
    with zipfile.ZipFile(sys.argv[1]) as z:
        assert z.testzip() is None
        assert z.read('xl/workbook.xml') == b'<workbook/>'
        sys.stdout.write(z.read('xl/worksheets/sheet1.xml').decode())
)PY";

// A package at `path` whose worksheet is `xml`, its entries followed by
// data descriptors when `descriptors`; false when Python could not make
// it.
bool MakePackage(const ScratchDir& dir, const std::string& path,
                 const std::string& xml, bool descriptors = false) {
  const std::string sheet = dir.Write("sheet.xml", xml);
  const bool made =
      testing_support::RunPythonScript(
          kZipScript, {path, sheet, descriptors ? "stream" : "file"})
          .ok;
  std::filesystem::remove(sheet);
  return made;
}

// Each part's bytes as they lie in the package: from its local header up
// to the next one, or to the central directory (which the end record
// follows, with no comment).
std::map<std::string, std::string> RawParts(const std::string& path) {
  namespace x = sheetapp::xlsx;
  std::map<std::string, std::string> parts;
  const std::string bytes = ReadAll(path);
  const x::DiskFile file(path);
  x::ZipDirectory directory;
  EXPECT_EQ(x::ReadZipDirectory(file, directory), "");
  std::map<uint64_t, std::string> by_offset;
  for (const x::ZipEntry& entry : directory.entries) {
    by_offset[entry.local_offset] = entry.name;
  }
  by_offset[bytes.size() - 22 - directory.records.size()] = "";
  for (auto it = by_offset.begin(); std::next(it) != by_offset.end(); ++it) {
    parts[it->second] =
        bytes.substr(it->first, std::next(it)->first - it->first);
  }
  return parts;
}

std::string SheetXml(const std::string& cells) {
  return "<worksheet><sheetData><row r=\"1\">" + cells +
         "</row></sheetData></worksheet>";
}

// Cell B<row> with 45351.541666666664 in libxlsxwriter's 16 digits, or
// mended.
std::string NumberCell(int row, bool mended) {
  return "<c r=\"B" + std::to_string(row) + "\" s=\"1\"><v>" +
         (mended ? "45351.541666666664" : "45351.54166666666") + "</v></c>";
}

TEST(XlsxExactNumbers, MendingAPackage) {
  struct Case {
    const char* what;
    std::string cells;  // the row as written
    size_t sheet;       // where the cells are noted
    std::string mended; // the row after mending; "" when it is refused
    bool descriptors = false;  // the parts are followed by data descriptors
  };
  const std::string number = NumberCell(1, false);
  const std::string exact = NumberCell(1, true);
  const std::string text = "<c r=\"A1\" t=\"s\"><v>0</v></c>";
  const std::string b10 = "<c r=\"B10\"><v>1</v></c>";
  const Case cases[] = {
      {"the 16 digits", text + number, 0, text + exact},
      {"already exact", exact, 0, exact},
      {"a cell of the same prefix first", b10 + number, 0, b10 + exact},
      {"no such cell", text, 0, ""},
      {"a text where the number was noted",
       "<c r=\"B1\" t=\"s\"><v>0</v></c>", 0, ""},
      {"another number there", "<c r=\"B1\"><v>7</v></c>", 0, ""},
      {"a cell without a value", "<c r=\"B1\" s=\"1\"/>", 0, ""},
      {"a sheet the package lacks", number, 1, ""},
      {"parts with data descriptors", text + number, 0, text + exact, true},
  };
  ScratchDir dir("z347-mend");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("mend.xlsx");
    if (!MakePackage(dir, path, SheetXml(c.cells), c.descriptors)) {
      GTEST_SKIP() << "Python did not make the package";
    }
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    const std::string before = ReadAll(path);
    const auto parts_before = RawParts(path);

    sheetapp::xlsx::InexactNumbers noted;
    noted.Note(c.sheet, 1, 2, kLeapDayOneOClock);
    ASSERT_FALSE(noted.empty());
    const std::string problem = noted.Mend(path);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mend.xlsx"});
    if (c.mended.empty()) {
      EXPECT_NE(problem, "");
      EXPECT_EQ(ReadAll(path), before) << "a refused package was touched";
      continue;
    }
    EXPECT_EQ(problem, "");
    const testing_support::PythonRun read =
        testing_support::RunPythonScript(kZipScript, {path});
    ASSERT_TRUE(read.ok) << read.out;
    EXPECT_EQ(read.out, SheetXml(c.mended));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms(0640));
    // The other parts are copied as the bytes they are.
    auto parts = RawParts(path);
    ASSERT_EQ(parts.size(), 3u);
    for (const char* name : {"[Content_Types].xml", "xl/workbook.xml"}) {
      EXPECT_TRUE(parts[name] == parts_before.at(name)) << name;
    }
  }
}

// The mender takes the part in pieces of 64 KiB, which may end anywhere in
// a noted cell: in one package, cell B<n> starts n bytes before the end of
// the n-th piece, for every n up to the cell's length.
TEST(XlsxExactNumbers, APieceMayEndAnywhereInANotedCell) {
  constexpr size_t kPiece = size_t{1} << 16;
  std::string written = "<worksheet><sheetData>";
  std::string mended = written;
  sheetapp::xlsx::InexactNumbers noted;
  for (int row = 1; static_cast<size_t>(row) < NumberCell(row, false).size();
       ++row) {
    const std::string open = "<row r=\"" + std::to_string(row) + "\"><!--";
    const size_t start = kPiece * static_cast<size_t>(row) - row;
    const std::string head =
        open + std::string(start - written.size() - open.size() - 3, 'x') +
        "-->";
    written += head + NumberCell(row, false) + "</row>";
    mended += head + NumberCell(row, true) + "</row>";
    ASSERT_EQ(written.find(NumberCell(row, false)), start);
    noted.Note(0, row, 2, kLeapDayOneOClock);
  }
  written += "</sheetData></worksheet>";
  mended += "</sheetData></worksheet>";
  ScratchDir dir("z347-mend");
  const std::string path = dir.File("pieces.xlsx");
  if (!MakePackage(dir, path, written)) {
    GTEST_SKIP() << "Python did not make the package";
  }
  EXPECT_EQ(noted.Mend(path), "");
  const testing_support::PythonRun read =
      testing_support::RunPythonScript(kZipScript, {path});
  ASSERT_TRUE(read.ok);
  EXPECT_TRUE(read.out == mended) << "the mended part differs";
}

TEST(XlsxExactNumbers, NumbersThatReadBackNeedNoMending) {
  sheetapp::xlsx::InexactNumbers noted;
  for (const DigitsCase& c : DigitsCases()) {
    if (!c.needs_seventeen) noted.Note(0, 1, 1, c.number);
  }
  EXPECT_TRUE(noted.empty());
  // Nothing noted: the package is not even opened.
  EXPECT_EQ(noted.Mend("/nonexistent/book.xlsx"), "");
}

}  // namespace
