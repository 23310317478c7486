// The converter's .ods opened by the spreadsheet programs operators use:
// LibreOffice and Gnumeric convert it to .xlsx, and openpyxl finds there
// what it finds in the converter's own .xlsx of the same database: the
// sheet names, every value, the dates as dates, the number formats and
// the column widths. Each program's case is skipped where it is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/testing/convert_fixture.h"
#include "convert/testing/db_builder.h"
#include "testing/python_runner.h"
#include "testing/text_split.h"

namespace {

using namespace testing_support;

// ours.xlsx and theirs.xlsx compared cell by cell; one line per
// difference (at most 20), or "same". LibreOffice measures columns in its
// own default font's digits, so its widths are compared as proportions of
// ours in pixels; Gnumeric keeps ours to the rounding. Gnumeric's .xlsx
// gives a cell under a column's format no format of its own, so with it
// the formats are not compared, only the dates being dates.
const char kCompare[] = R"PY(
import sys, openpyxl
ours = openpyxl.load_workbook(sys.argv[1])
theirs = openpyxl.load_workbook(sys.argv[2])
program = sys.argv[3]
out = []
def norm(code):
    return code.replace('\\', '').replace('"', '')
def widths(ws):
    w = {}
    for d in ws.column_dimensions.values():
        if d.width and d.min:
            for c in range(d.min, d.max + 1):
                w[c] = d.width
    return w
if ours.sheetnames != theirs.sheetnames:
    out.append('sheets %s %s' % (ours.sheetnames, theirs.sheetnames))
for a, b in zip(ours.worksheets, theirs.worksheets):
    for row in a.iter_rows():
        for x in row:
            y = b[x.coordinate]
            fa, fb = norm(x.number_format), norm(y.number_format)
            formats = program == 'libreoffice' and x.value is not None
            if x.value != y.value or x.is_date != y.is_date or (formats and fa != fb):
                out.append('%s!%s %r %r %s %s' % (a.title, x.coordinate, x.value, y.value, fa, fb))
    wa, wb = widths(a), widths(b)
    columns = range(1, a.max_column + 1)
    # Ours in pixels: Excel's 7 a character and 5 of padding, which the
    # .xlsx keeps in its widths already.
    pixels = {c: round(wa.get(c, 8.43 + 5 / 7.0) * 7) for c in columns}
    widest = max(columns, key=lambda c: pixels[c])
    scale = wb.get(widest, 0) / pixels[widest]
    for c in columns:
        want = pixels[c] * scale if program == 'libreoffice' else wa.get(c, 0)
        if abs(wb.get(c, 0) - want) > 0.06:
            out.append('%s column %d width %r, want %r' % (a.title, c, wb.get(c), want))
print('\n'.join(out[:20]) if out else 'same')
)PY";

struct Program {
  const char* name;
  const char* binary;
  // The shell command that turns $IN (an .ods) into $OUT (an .xlsx).
  const char* convert;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class OdsOpenedElsewhere : public ConversionTest,
                           public ::testing::WithParamInterface<Program> {};

bool Installed(const char* binary) {
  return std::system((std::string("command -v ") + binary + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_P(OdsOpenedElsewhere, ShowsWhatTheXlsxShows) {
  const Program& p = GetParam();
  if (!Installed(p.binary)) GTEST_SKIP() << p.binary << " is not installed";
  // A database with some of everything: the random generator's goods,
  // groups and discounts, joined from a few of its databases.
  RandomDatabases source(20240503);
  Database db = source.Next();
  for (int i = 0; i < 6; ++i) {
    const Database more = source.Next();
    db.Goods.insert(db.Goods.end(), more.Goods.begin(), more.Goods.end());
    if (db.Discounts.empty()) db.Discounts = more.Discounts;
    if (db.Groups.empty()) db.Groups = more.Groups;
  }
  const fs::path bin = Path("db.bin"), xlsx = Path("db.xlsx"), ods = Path("db.ods");
  WriteBytes(bin, db.Bytes());
  ASSERT_TRUE(convert::ConvertBinToXls(bin, xlsx));
  ASSERT_TRUE(convert::ConvertBinToXls(bin, ods));

  const fs::path theirs = Path("out/db.xlsx");
  fs::create_directories(Path("out"));
  const std::string command = "IN=" + ShellQuote(ods.string()) + " OUT=" +
                              ShellQuote(theirs.string()) + " DIR=" +
                              ShellQuote(Dir.string()) + "; " + p.convert +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(fs::exists(theirs)) << command;
  const PythonRun run =
      RunPythonScript(kCompare, {xlsx.string(), theirs.string(), p.name});
  ASSERT_TRUE(run.ok) << run.command << "\n" << run.out;
  EXPECT_EQ(run.out, "same\n") << db.Goods.size() << " goods";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, OdsOpenedElsewhere,
    ::testing::Values(
        // A profile of its own, so that a LibreOffice the user has open
        // neither takes the job nor sees it.
        Program{"libreoffice", "soffice",
                "soffice --headless -env:UserInstallation=file://$DIR/profile "
                "--convert-to xlsx --outdir \"$(dirname \"$OUT\")\" \"$IN\""},
        Program{"gnumeric", "ssconvert", "ssconvert \"$IN\" \"$OUT\""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
