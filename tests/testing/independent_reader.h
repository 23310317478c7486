// Workbook files as readers that are not ours see them: openpyxl for Open
// XML, xlrd for Excel 97-2003, chosen by the file's first bytes and run
// through the system's Python (Z347_PYTHON3) once for any number of files;
// Apache POI's HSSF for Excel 97-2003 as a second reader, run through Java.
//
// The checks that pair an engine round trip use it so that a fault the
// writer and our own reader share cannot pass unnoticed.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/python_runner.h"
#include "testing/text_split.h"

namespace testing_support {

// A cell's kind as the reader reports it: a number whose format shows a
// date is a date, an error value keeps its text ("#N/A"). In Open XML an
// error may be a formula that is nothing but the error's constant, whose
// last value is the error's text: that too is an error.
enum class SeenKind { kNumber, kDate, kText, kBool, kError, kBlank };

inline const char* SeenKindName(SeenKind kind) {
  switch (kind) {
    case SeenKind::kNumber: return "number";
    case SeenKind::kDate: return "date";
    case SeenKind::kText: return "text";
    case SeenKind::kBool: return "bool";
    case SeenKind::kError: return "error";
    case SeenKind::kBlank: return "blank";
  }
  return "?";
}

// openpyxl rounds the time of a date to the millisecond: half of one, in
// days, the unit of a serial date.
inline constexpr double kHalfMillisecondInDays = 0.0005 / 86400;

struct SeenCell {
  SeenKind kind = SeenKind::kBlank;
  // kNumber, kDate: the number; for a date the serial in the book's date
  // system (xlrd gives the stored double, openpyxl a clock of whole
  // milliseconds, so `exact` is false for its dates).
  double number = 0;
  bool exact = true;
  std::string text;  // kText: UTF-8; kError: the error's text
  bool flag = false; // kBool
  std::string format;     // the cell's number format code
  // kDate: "YYYY-MM-DD hh:mm:ss" to the nearest second; a serial below 1
  // is a time of day and shows the day as "0000-00-00"; "" for what the
  // reader takes for a duration (openpyxl, under "[h]:mm").
  std::string date_time;
};

struct SeenColumn {
  // Characters as stored, the cell padding included; negative when the
  // column has no width of its own.
  double width = -1;
  bool hidden = false;
  std::string format;

  // The width on screen: Excel's columns are whole pixels of a font whose
  // digits are 7 pixels wide.
  long Pixels() const { return width < 0 ? -1 : std::lround(width * 7); }
};

struct SeenSheet {
  std::string name;
  bool active = false;    // the sheet shown when the file opens
  bool selected = false;  // its tab is selected
  std::map<std::pair<int, int>, SeenCell> cells;  // (row, column), 1-based
  std::map<int, SeenColumn> columns;              // 1-based

  const SeenCell* Cell(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

struct SeenBook {
  std::string reader;   // "openpyxl", "xlrd" or "poi"
  std::string failure;  // why the reader could not open it; "" when it did
  int date_mode = 0;    // 1: dates count from 1904
  std::vector<SeenSheet> sheets;
  std::vector<std::string> warnings;  // what xlrd logged while reading
};

struct IndependentReading {
  // Set when there is nothing to read with: no interpreter, or a reader
  // module it cannot import. The test skips then.
  std::string skip;
  // Set when the script itself broke; the books are then incomplete.
  std::string failure;
  std::vector<SeenBook> books;  // one for each file, in their order
};

// The pixels Excel shows for a column width in characters: below one
// character the padding shrinks with the width.
inline long ExcelPixels(double chars) {
  return chars < 1 ? std::lround(chars * 12) : std::lround(chars * 7) + 5;
}

// Whether two doubles are the same bits (so -0 is not 0).
inline bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Texts travel as hex of their UTF-8 bytes and numbers as exact hex
// floats, so nothing is lost between the reader and the test.
inline constexpr const char* kIndependentReaderScript = R"PY(
import datetime, io, sys

def hx(text):
    return text.encode('utf-8').hex()

def say(*fields):
    print('\t'.join(str(f) for f in fields))

def clock(day, h, m, s):
    return '%s %02d:%02d:%02d' % (day, h, m, s)

def reader_of(path):
    with open(path, 'rb') as f:
        head = f.read(8)
    if head.startswith(b'PK\x03\x04'):
        return 'openpyxl'
    if head == b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1':
        return 'xlrd'
    return ''

def xlrd_date(xlrd, v, mode):
    try:
        t = xlrd.xldate_as_tuple(v, mode)
    except Exception:
        return '?'
    return clock('%04d-%02d-%02d' % t[:3], *t[3:])

def read_xls(n, path):
    import xlrd
    log = io.StringIO()
    b = xlrd.open_workbook(path, formatting_info=True, logfile=log)
    say('book', n, 'xlrd', b.datemode)
    def fmt(xf):
        return hx(b.format_map[b.xf_list[xf].format_key].format_str)
    for si in range(b.nsheets):
        sh = b.sheet_by_index(si)
        say('sheet', n, hx(sh.name), int(bool(sh.sheet_visible)),
            int(bool(sh.sheet_selected)))
        for c, info in sorted(sh.colinfo_map.items()):
            say('col', n, si, c + 1, repr(info.width / 256),
                int(bool(info.hidden)), fmt(info.xf_index))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                t, v, date = cell.ctype, cell.value, ''
                if t == xlrd.XL_CELL_EMPTY:
                    continue
                if t == xlrd.XL_CELL_NUMBER:
                    kind, val = 'number', float(v).hex()
                elif t == xlrd.XL_CELL_DATE:
                    kind, val = 'date', float(v).hex()
                    date = xlrd_date(xlrd, v, b.datemode)
                elif t == xlrd.XL_CELL_TEXT:
                    kind, val = 'text', hx(v)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    kind, val = 'bool', int(v)
                elif t == xlrd.XL_CELL_ERROR:
                    kind, val = 'error', hx(xlrd.error_text_from_code.get(v, '?'))
                else:
                    kind, val = 'blank', ''
                say('cell', n, si, r + 1, c + 1, kind, val,
                    fmt(cell.xf_index), date, 1)
    for line in log.getvalue().splitlines():
        if line.strip():
            say('warn', n, hx(line))

EPOCH = datetime.datetime(1899, 12, 30)

def as_datetime(v):
    if isinstance(v, datetime.time):
        return datetime.datetime.combine(EPOCH.date(), v)
    return v

def openpyxl_date(v):
    v = as_datetime(v) + datetime.timedelta(microseconds=500000)
    day = '0000-00-00' if v.date() == EPOCH.date() else v.strftime('%Y-%m-%d')
    return clock(day, v.hour, v.minute, v.second)

def openpyxl_serial(v, epoch):
    from openpyxl.utils.datetime import to_excel
    return float(to_excel(v, epoch)).hex()

ERRORS = ('#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A')

def error_formulas(path, cells):
    # An error value goes into Open XML as a formula that is the error's
    # constant, its last value the error's text; the formulas take a
    # second reading, done only for a book with such texts.
    if not any(c.data_type == 'e' or c.value in ERRORS for c in cells):
        return {}
    import openpyxl
    with open(path, 'rb') as f:
        wb = openpyxl.load_workbook(f)
    return {(ws.title, r, c): cell.value for ws in wb.worksheets
            for (r, c), cell in ws._cells.items() if cell.data_type == 'f'}

def read_xlsx(n, path):
    import openpyxl
    from openpyxl.utils import column_index_from_string
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    # Opened as a stream: openpyxl refuses names without its extensions.
    with open(path, 'rb') as f:
        wb = openpyxl.load_workbook(f, data_only=True)
    say('book', n, 'openpyxl', int(wb.epoch == CALENDAR_MAC_1904))
    formulas = error_formulas(path, [c for ws in wb.worksheets
                                     for c in ws._cells.values()])
    for si, ws in enumerate(wb.worksheets):
        say('sheet', n, hx(ws.title), int(ws is wb.active),
            int(bool(ws.sheet_view.tabSelected)))
        columns = {}
        for key, dim in ws.column_dimensions.items():
            lo = dim.min or column_index_from_string(key)
            for c in range(lo, (dim.max or lo) + 1):
                columns[c] = dim
        for c, dim in sorted(columns.items()):
            if dim.customWidth or dim.hidden or dim.number_format != 'General':
                say('col', n, si, c, repr(dim.width) if dim.customWidth else '',
                    int(bool(dim.hidden)), hx(dim.number_format))
        for (r, c), cell in sorted(ws._cells.items()):
            v, date, exact = cell.value, '', 1
            if v is None:
                kind, val = 'blank', ''
            elif cell.data_type == 'e' or (
                    v in ERRORS and formulas.get((ws.title, r, c)) == '=' + v):
                kind, val = 'error', hx(str(v))
            elif isinstance(v, bool):
                kind, val = 'bool', int(v)
            elif isinstance(v, (datetime.datetime, datetime.time)):
                kind, val, exact = 'date', openpyxl_serial(v, wb.epoch), 0
                date = openpyxl_date(v)
            elif isinstance(v, datetime.timedelta):
                # A duration display ([h]:mm) gives no date to show.
                kind, val, exact = 'date', (v / datetime.timedelta(days=1)).hex(), 0
            elif isinstance(v, (int, float)):
                kind, val = 'number', float(v).hex()
            else:
                kind, val = 'text', hx(str(v))
            say('cell', n, si, r, c, kind, val, hx(cell.number_format), date,
                exact)

readers = {'openpyxl': read_xlsx, 'xlrd': read_xls}
paths = sys.argv[1:]
kinds = [reader_of(p) for p in paths]
for module in sorted(set(k for k in kinds if k)):
    try:
        __import__(module)
    except Exception as e:
        say('missing', module, hx(repr(e)))
        sys.exit(0)
for n, (path, kind) in enumerate(zip(paths, kinds)):
    try:
        if not kind:
            raise ValueError('neither a zip nor a compound file')
        readers[kind](n, path)
    except Exception as e:
        say('fail', n, hx(repr(e)))
)PY";

namespace detail {

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A kind the readers should not print raises rather than pass for a
// blank.
inline SeenKind KindFrom(const std::string& name) {
  for (SeenKind k : {SeenKind::kNumber, SeenKind::kDate, SeenKind::kText,
                     SeenKind::kBool, SeenKind::kError, SeenKind::kBlank}) {
    if (name == SeenKindName(k)) return k;
  }
  throw std::invalid_argument("a cell of kind \"" + name + "\"");
}

// cell <file> <sheet> <row> <col> <kind> <value> <format> <date> <exact>
inline SeenCell CellFrom(const std::vector<std::string>& f) {
  SeenCell c;
  c.kind = KindFrom(f.at(5));
  const std::string& v = f.at(6);
  switch (c.kind) {
    case SeenKind::kNumber:
    case SeenKind::kDate: c.number = std::strtod(v.c_str(), nullptr); break;
    case SeenKind::kText:
    case SeenKind::kError: c.text = FromHex(v); break;
    case SeenKind::kBool: c.flag = v == "1"; break;
    case SeenKind::kBlank: break;
  }
  c.format = FromHex(f.at(7));
  c.date_time = f.at(8);
  c.exact = f.at(9) == "1";
  return c;
}

// col <file> <sheet> <col> <width> <hidden> <format>
inline SeenColumn ColumnFrom(const std::vector<std::string>& f) {
  SeenColumn c;
  if (!f.at(4).empty()) c.width = std::strtod(f.at(4).c_str(), nullptr);
  c.hidden = f.at(5) == "1";
  c.format = FromHex(f.at(6));
  return c;
}

// One line of the script's output into `reading`; a line it should not
// print raises, and the reading keeps it as its failure.
inline void TakeLine(const std::vector<std::string>& f,
                     IndependentReading& reading) {
  if (f.at(0) == "missing") {
    reading.skip = "Python cannot import " + f.at(1) + ": " + FromHex(f.at(2));
    return;
  }
  SeenBook& book = reading.books.at(std::stoul(f.at(1)));
  if (f[0] == "book") {
    book.reader = f.at(2);
    book.date_mode = std::stoi(f.at(3));
  } else if (f[0] == "fail") {
    book.failure = FromHex(f.at(2));
  } else if (f[0] == "warn") {
    book.warnings.push_back(FromHex(f.at(2)));
  } else if (f[0] == "sheet") {
    SeenSheet& s = book.sheets.emplace_back();
    s.name = FromHex(f.at(2));
    s.active = f.at(3) == "1";
    s.selected = f.at(4) == "1";
  } else if (f[0] == "col") {
    book.sheets.at(std::stoul(f.at(2))).columns[std::stoi(f.at(3))] =
        ColumnFrom(f);
  } else if (f[0] == "cell") {
    book.sheets.at(std::stoul(f.at(2)))
        .cells[{std::stoi(f.at(3)), std::stoi(f.at(4))}] = CellFrom(f);
  } else {
    throw std::invalid_argument("a line the reader should not print");
  }
}

// The lines a reader printed for `count` files; a run that failed keeps
// what it printed in the failure.
inline IndependentReading TakeRun(const PythonRun& run, size_t count) {
  IndependentReading reading;
  if (!run.ok) {
    reading.failure = "the reader failed: " + run.command + "\n" + run.out;
    return reading;
  }
  reading.books.resize(count);
  for (const std::string& line : SplitLines(run.out)) {
    try {
      TakeLine(SplitTabs(line), reading);
    } catch (const std::exception& e) {
      reading.failure = std::string(e.what()) + ": " + line;
      return reading;
    }
    if (!reading.skip.empty()) return reading;
  }
  return reading;
}

}  // namespace detail

// Reads every file of `files` in one run of the interpreter.
inline IndependentReading ReadIndependently(
    const std::vector<std::string>& files) {
  const std::string python = Z347_PYTHON3;
  if (python.empty() || !std::filesystem::exists(python)) {
    IndependentReading reading;
    reading.skip = "no Python 3 interpreter (\"" + python + "\")";
    return reading;
  }
  return detail::TakeRun(RunPythonScript(kIndependentReaderScript, files),
                         files.size());
}

// Reads every .xls file of `files` with Apache POI's HSSF in one run of
// Java (Z347_JAVA) on the class path the build gives (Z347_POI_CLASS_PATH:
// testing/PoiXlsReader.java compiled, POI and what it needs), skipped when
// any of them is missing. The books carry the sheets and the cells, not
// the columns, and no warnings: POI logs none.
inline IndependentReading ReadWithPoi(const std::vector<std::string>& files) {
  const std::string java = Z347_JAVA;
  const std::string class_path = Z347_POI_CLASS_PATH;
  std::vector<std::string> needed = SplitOn(class_path, ':');
  needed.front() += "/PoiXlsReader.class";
  needed.push_back(java);
  for (const std::string& path : needed) {
    if (!std::filesystem::exists(path)) {
      IndependentReading reading;
      reading.skip = "no Apache POI to read with: " + path + " is missing";
      return reading;
    }
  }
  std::string command = ShellQuote(java) + " -cp " + ShellQuote(class_path);
  command += " PoiXlsReader";
  for (const std::string& f : files) command += ' ' + ShellQuote(f);
  return detail::TakeRun(RunCapturing(std::move(command)), files.size());
}

// ---------------------------------------------------------------------
// What a test expects of one cell, and the check against what was seen.

struct WantCell {
  SeenKind kind = SeenKind::kBlank;
  double number = 0;      // kNumber, kDate: exactly these bits
  std::string text;       // kText; kError: "#N/A" and the like
  bool flag = false;      // kBool
  std::string date_time;  // kDate, as SeenCell has it; "" leaves it out
  std::string format;     // the number format code; "" leaves it out
  // kNumber, kDate: how far the number may be from `number`, in its own
  // unit; 0 asks for the same bits (as far as the reader gives them).
  double tolerance = 0;

  WantCell& Shown(std::string code) {
    format = std::move(code);
    return *this;
  }
  WantCell& Within(double distance) {
    tolerance = distance;
    return *this;
  }
};

inline WantCell WantNumber(double v) {
  WantCell w;
  w.kind = SeenKind::kNumber;
  w.number = v;
  return w;
}
inline WantCell WantDate(double serial, std::string date_time) {
  WantCell w;
  w.kind = SeenKind::kDate;
  w.number = serial;
  w.date_time = std::move(date_time);
  return w;
}
inline WantCell WantText(std::string text) {
  WantCell w;
  w.kind = SeenKind::kText;
  w.text = std::move(text);
  return w;
}
inline WantCell WantBool(bool flag) {
  WantCell w;
  w.kind = SeenKind::kBool;
  w.flag = flag;
  return w;
}
inline WantCell WantError(std::string text) {
  WantCell w;
  w.kind = SeenKind::kError;
  w.text = std::move(text);
  return w;
}
inline WantCell WantBlank() { return WantCell{}; }

namespace detail {

// A text short enough for a failure message.
inline std::string Shortened(const std::string& text) {
  if (text.size() <= 80) return "\"" + text + "\"";
  return "\"" + text.substr(0, 60) + "...\" (" + std::to_string(text.size()) +
         " bytes)";
}

inline std::string ValueMismatch(const SeenCell& got, const WantCell& want) {
  switch (want.kind) {
    case SeenKind::kNumber:
    case SeenKind::kDate: {
      // xlrd's numbers are the stored doubles; openpyxl's dates went
      // through a clock of whole milliseconds.
      const double distance = std::fabs(got.number - want.number);
      const bool same =
          want.tolerance > 0 ? distance <= want.tolerance
          : got.exact        ? SameDouble(got.number, want.number)
                             : distance <= kHalfMillisecondInDays;
      if (same) return "";
      char buf[96];
      std::snprintf(buf, sizeof buf, "%.17g, not %.17g", got.number,
                    want.number);
      return buf;
    }
    case SeenKind::kText:
    case SeenKind::kError:
      if (got.text == want.text) return "";
      return Shortened(got.text) + ", not " + Shortened(want.text);
    case SeenKind::kBool:
      if (got.flag == want.flag) return "";
      return got.flag ? "TRUE, not FALSE" : "FALSE, not TRUE";
    case SeenKind::kBlank:
      return "";
  }
  return "";
}

}  // namespace detail

// Whether `got` (null: no cell at all) is what `want` says.
inline ::testing::AssertionResult SeenAs(const SeenCell* got,
                                         const WantCell& want) {
  if (got == nullptr) {
    return ::testing::AssertionFailure()
           << "no cell where a " << SeenKindName(want.kind) << " should be";
  }
  if (got->kind != want.kind) {
    return ::testing::AssertionFailure()
           << "a " << SeenKindName(got->kind) << " cell, not a "
           << SeenKindName(want.kind);
  }
  const std::string value =
      detail::ValueMismatch(*got, want);
  if (!value.empty()) return ::testing::AssertionFailure() << value;
  if (!want.date_time.empty() && got->date_time != want.date_time) {
    return ::testing::AssertionFailure()
           << "date " << got->date_time << ", not " << want.date_time;
  }
  if (!want.format.empty() && got->format != want.format) {
    return ::testing::AssertionFailure()
           << "format \"" << got->format << "\", not \"" << want.format << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Whether `reader` opened `book` and had nothing to say about it.
inline ::testing::AssertionResult ReadCleanly(const SeenBook& book,
                                              const std::string& reader) {
  if (!book.failure.empty()) {
    return ::testing::AssertionFailure()
           << reader << " could not read it: " << book.failure;
  }
  if (book.reader != reader) {
    return ::testing::AssertionFailure()
           << "read by \"" << book.reader << "\", not by " << reader;
  }
  if (!book.warnings.empty()) {
    return ::testing::AssertionFailure()
           << reader << " warned: " << book.warnings.front();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
