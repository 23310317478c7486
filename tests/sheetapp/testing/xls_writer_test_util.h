// Helpers of the .xls writer's tests: a scratch folder, and what the
// independent reader (Python's xlrd) finds in a written file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/python_runner.h"
#include "testing/scratch_dir.h"
#include "testing/text_split.h"

namespace testing_support {

using ScratchDir = testing_support::ScratchDir;

// xlrd's cell types.
enum XlrdType { kEmpty = 0, kText = 1, kNumber = 2, kDate = 3, kBoolean = 4,
                kError = 5, kBlank = 6 };

// One cell that xlrd reports as not empty. Only the fields that belong to `type` are filled; the
// others keep their defaults.
struct XlrdCell {
  int type = kEmpty;
  std::string text;   // kText
  double number = 0;  // kNumber, kDate
  int code = 0;       // kBoolean, kError
  // Stays empty for any type but kDate, because the script prints an empty date field for every
  // other cell.
  std::string date;   // kDate: "YYYY-MM-DD hh:mm:ss" by xlrd.xldate
  std::string format; // the format code of the cell's XF
};

// Filled from a "col" line, so only the columns that xlrd keeps in its colinfo_map appear.
// `format` is the format string of the column's XF.
struct XlrdColumn {
  int width = 0;  // COLINFO units
  bool hidden = false;
  std::string format;
};

// `selected` and `visible` are true only when xlrd printed exactly "1" for them.
struct XlrdSheet {
  std::string name;
  bool selected = false;
  bool visible = false;  // the sheet shown when the file opens
  int nrows = 0;
  int ncols = 0;
  std::map<int, XlrdColumn> columns;  // 0-based
};

// `ok` becomes true only when a "book" line arrives. A "fail" line sets `failure` and leaves `ok`
// false, with no sheets or cells.
struct XlrdBook {
  bool ok = false;  // xlrd opened the file
  std::string failure;
  // Stays at -1 whenever xlrd did not open the file.
  int datemode = -1;
  std::vector<XlrdSheet> sheets;
  // Cells xlrd calls empty are never stored, because the script skips them; kBlank cells are
  // stored.
  std::map<std::tuple<int, int, int>, XlrdCell> cells;  // sheet, row, col (0-based)
  std::vector<std::string> warnings;  // what xlrd logged

  // Returns nullptr for an empty cell and for a cell past its row's length. The pointer stays
  // valid until `cells` changes.
  const XlrdCell* Cell(int sheet, int row, int col) const {
    auto it = cells.find({sheet, row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

// Each pair of hex digits becomes one byte, so "c3a9" gives the two UTF-8 bytes of "é". A trailing
// odd digit is dropped, and std::stoi throws on a pair that is not hex.
inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

using testing_support::SplitTabs;

// Texts travel as hex of their UTF-8 bytes and numbers as exact hex
// floats, so nothing is lost on the way.
inline constexpr const char* kXlrdDump = R"PY(
import io, sys, xlrd
log = io.StringIO()
def hx(s): return s.encode('utf-8').hex()
try:
    b = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log)
except Exception as e:
    print('fail\t' + hx(repr(e)))
    sys.exit(0)
def fmt(xfi): return hx(b.format_map[b.xf_list[xfi].format_key].format_str)
print('book\t%d' % b.datemode)
for si in range(b.nsheets):
    sh = b.sheet_by_index(si)
    print('sheet\t%s\t%d\t%d\t%d\t%d' % (hx(sh.name), sh.sheet_selected,
          sh.sheet_visible, sh.nrows, sh.ncols))
    for c, ci in sorted(sh.colinfo_map.items()):
        print('col\t%d\t%d\t%d\t%s' % (c, ci.width, ci.hidden, fmt(ci.xf_index)))
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            cell = sh.cell(r, c)
            t, v, date = cell.ctype, cell.value, ''
            if t == xlrd.XL_CELL_EMPTY: continue
            if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE): val = float(v).hex()
            elif t == xlrd.XL_CELL_TEXT: val = hx(v)
            elif t in (xlrd.XL_CELL_BOOLEAN, xlrd.XL_CELL_ERROR): val = str(int(v))
            else: val = ''
            if t == xlrd.XL_CELL_DATE:
                date = '%04d-%02d-%02d %02d:%02d:%02d' % xlrd.xldate_as_tuple(v, b.datemode)
            print('cell\t%d\t%d\t%d\t%d\t%s\t%s\t%s' % (si, r, c, t, val, fmt(cell.xf_index), date))
for line in log.getvalue().splitlines():
    if line.strip(): print('warn\t' + hx(line))
)PY";

// Runs kXlrdDump on `xls` and reads its output one tab-separated line at a time, choosing the
// action by the line's first field. Lines with an unknown tag are ignored.
inline XlrdBook ReadWithXlrd(const std::string& xls) {
  XlrdBook book;
  const testing_support::PythonRun run =
      testing_support::RunPythonScript(kXlrdDump, {xls});
  // When the interpreter itself did not run, only `failure` is set.
  if (!run.ok) {
    book.failure = "the Python reader did not run";
    return book;
  }
  std::istringstream in(run.out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "fail") {
      book.failure = FromHex(f.at(1));
    } else if (f[0] == "book") {
      book.ok = true;
      book.datemode = std::stoi(f.at(1));
    } else if (f[0] == "sheet") {
      XlrdSheet s;
      s.name = FromHex(f.at(1));
      s.selected = f.at(2) == "1";
      s.visible = f.at(3) == "1";
      s.nrows = std::stoi(f.at(4));
      s.ncols = std::stoi(f.at(5));
      book.sheets.push_back(s);
    } else if (f[0] == "col") {
      XlrdColumn c;
      c.width = std::stoi(f.at(2));
      c.hidden = f.at(3) == "1";
      c.format = FromHex(f.at(4));
      // The "col" line is attached to the last sheet read, which works because the script prints
      // each sheet's line before that sheet's columns.
      book.sheets.back().columns[std::stoi(f.at(1))] = c;
    } else if (f[0] == "cell") {
      XlrdCell c;
      c.type = std::stoi(f.at(4));
      const std::string& v = f.at(5);
      if (c.type == kText) c.text = FromHex(v);
      // The script sends numbers as float.hex() text, for example "0x1.8p+1"; std::strtod reads
      // that text back as exactly 3.0.
      if (c.type == kNumber || c.type == kDate) c.number = std::strtod(v.c_str(), nullptr);
      if (c.type == kBoolean || c.type == kError) c.code = std::stoi(v);
      c.format = FromHex(f.at(6));
      c.date = f.at(7);
      // The key is sheet, row and column, taken from fields 1 to 3. A repeated key replaces the
      // earlier cell.
      book.cells[{std::stoi(f.at(1)), std::stoi(f.at(2)), std::stoi(f.at(3))}] = c;
    } else if (f[0] == "warn") {
      book.warnings.push_back(FromHex(f.at(1)));
    }
  }
  return book;
}

}  // namespace testing_support
