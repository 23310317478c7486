// The .ods writer: Excel format codes as data styles, the value texts of
// dates, times and numbers, and whole files read by Python's own zip and
// XML readers (what every cell holds, its display, the columns, the
// package's first member); LibreOffice and Gnumeric open the converter's
// own workbook with its values, dates, formats and widths (skipped where
// they are not installed); SaveAs picks the format by name or number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ods/writer_parts.h"
#include "ods/writer_styles.h"
#include "ole/automation.h"
#include "ole/automation_error.h"
#include "sheetapp/testing/engine_test_util.h"
#include "store/book.h"
#include "testing/python_runner.h"
#include "testing/scratch_dir.h"
#include "testing/text_split.h"
#include "workbook_files.h"

namespace {

using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using sheetapp::ods::DataStyle;
using testing_support::ErrorOf;
using testing_support::NewBook;
using testing_support::ReadAll;
using testing_support::RunPythonScript;
using testing_support::ScratchDir;
using testing_support::SplitLines;

// A data style in one line: its element, then each part with its
// attributes and text ("number:day[number:style=long] number:text'.'").
std::string Summary(const DataStyle& style) {
  // An empty element prints as "-", which is the whole expected summary for "General".
  std::string out = style.element.empty() ? "-" : style.element;
  // Style-level attributes keep their prefixed names, as in "[number:truncate-on-overflow=false]"
  // for "[h]:mm:ss".
  for (const auto& [name, value] : style.attributes) out += "[" + name + "=" + value + "]";
  for (const auto& part : style.parts) {
    out += " " + part.element;
    for (const auto& [name, value] : part.attributes) {
      // Part attributes drop everything up to the first colon. A name without a colon gives npos +
      // 1, which wraps to 0, so the whole name is kept.
      out += "[" + name.substr(name.find(':') + 1) + "=" + value + "]";
    }
    // Text is quoted only when present, so the quotes show leading and trailing blanks, as in "'
    // грн'".
    if (!part.text.empty()) out += "'" + part.text + "'";
  }
  return out;
}

// Each Excel code is turned into a data style and compared through Summary. Some notable
// expectations: "General" yields no element at all. "#.##" has no '0' before the point, so
// min-integer-digits is 0. For the three-section code, only the first section's number part is
// expected. In "m/d/yy h:mm" the leading m is a month but the mm after h is minutes. "mmm" and
// "mmmm" become textual months, short and long.
TEST(OdsDataStyles, ExcelCodesBecomeTheStylesThatShowThem) {
  struct Case {
    const char* code;
    const char* style;
  };
  const Case cases[] = {
      {"General", "-"},
      {"0", "number:number-style number:number[decimal-places=0][min-integer-digits=1]"},
      {"0.000", "number:number-style number:number[decimal-places=3][min-integer-digits=1]"},
      {"#,##0.00", "number:number-style number:number[decimal-places=2]"
                   "[min-integer-digits=1][grouping=true]"},
      {"#.##", "number:number-style number:number[decimal-places=2][min-integer-digits=0]"},
      {"0.00%", "number:percentage-style number:number[decimal-places=2]"
                "[min-integer-digits=1] number:text'%'"},
      {"0.00E+00", "number:number-style number:scientific-number[decimal-places=2]"
                   "[min-integer-digits=1][min-exponent-digits=2]"},
      {"# ?/?", "number:number-style number:fraction[min-integer-digits=0]"
                "[min-numerator-digits=1][min-denominator-digits=1]"},
      {"\"Ціна: \"0.00\\ \"грн\"", "number:number-style number:text'Ціна: ' "
                                  "number:number[decimal-places=2][min-integer-digits=1] "
                                  "number:text' грн'"},
      {"0.00;[Red]-0.00;\"нуль\"",
       "number:number-style number:number[decimal-places=2][min-integer-digits=1]"},
      {"[$€-407] #,##0", "number:number-style number:text'€ ' number:number"
                         "[decimal-places=0][min-integer-digits=1][grouping=true]"},
      {"@", "number:text-style number:text-content"},
      {"\"№ \"@", "number:text-style number:text'№ ' number:text-content"},
      {"dd.mm.yyyy hh:mm:ss",
       "number:date-style number:day[style=long] number:text'.' number:month[style=long] "
       "number:text'.' number:year[style=long] number:text' ' number:hours[style=long] "
       "number:text':' number:minutes[style=long] number:text':' number:seconds[style=long]"},
      {"d-mmm-yy", "number:date-style number:day number:text'-' number:month[textual=true] "
                   "number:text'-' number:year"},
      {"dddd, d mmmm yyyy", "number:date-style number:day-of-week[style=long] number:text', ' "
                            "number:day number:text' ' number:month[style=long][textual=true] "
                            "number:text' ' number:year[style=long]"},
      {"m/d/yy h:mm", "number:date-style number:month number:text'/' number:day "
                      "number:text'/' number:year number:text' ' number:hours "
                      "number:text':' number:minutes[style=long]"},
      {"hh:mm", "number:time-style number:hours[style=long] number:text':' "
                "number:minutes[style=long]"},
      {"h:mm AM/PM", "number:time-style number:hours number:text':' "
                     "number:minutes[style=long] number:text' ' number:am-pm"},
      {"[h]:mm:ss", "number:time-style[number:truncate-on-overflow=false] number:hours "
                    "number:text':' number:minutes[style=long] number:text':' "
                    "number:seconds[style=long]"},
      {"mm:ss.0", "number:time-style number:minutes[style=long] number:text':' "
                  "number:seconds[style=long][decimal-places=1]"},
  };
  // SCOPED_TRACE names the Excel code, so a failure points at the case that broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Summary(sheetapp::ods::TranslateFormat(c.code)), c.style);
  }
}

// Serial numbers count days from 1899-12-30. For example, 0.5 is noon that day, and -1.25 goes
// back a day and a quarter to 1899-12-28T18:00. 2958465.5 is the last accepted instant, while
// 2958466 and -700000 give empty text. Times are not wrapped at a day: 1 is PT24H and 1.5 is
// PT36H, and 2e7 days is refused with empty text.
TEST(OdsValueTexts, NumbersDatesAndTimesAsOpenDocumentWritesThem) {
  using sheetapp::ods::DateText;
  using sheetapp::ods::FloatText;
  using sheetapp::ods::TimeText;
  struct Case {
    const char* kind;
    double value;
    const char* text;
  };
  // 13:05 as a fraction of a day is 47100 / 86400 ≈ 0.54514, added to serial 45413, which is
  // 2024-05-01.
  const double one_pm_five = 45413 + (13 * 3600 + 5 * 60) / 86400.0;
  // Floats need the shortest text that reads back to the same double. That is why 1/3 needs 16
  // digits, 1e20 switches to exponent form, and 9999999999999 stays plain. Fractions of a second
  // survive in dates and times, as "00:01.5" and "00.25S" show.
  const Case cases[] = {
      {"float", 0.1, "0.1"},
      {"float", 9999999999999, "9999999999999"},
      {"float", 1e20, "1e+20"},
      {"float", -2.5, "-2.5"},
      {"float", 1.0 / 3, "0.3333333333333333"},
      {"date", one_pm_five, "2024-05-01T13:05:00"},
      {"date", 36892, "2001-01-01T00:00:00"},
      {"date", 73051, "2100-01-01T00:00:00"},
      {"date", 36892 + 3124137599 / 86400.0, "2099-12-31T23:59:59"},
      {"date", 45413 + 1.5 / 86400, "2024-05-01T00:00:01.5"},
      {"date", 60, "1900-02-28T00:00:00"},
      {"date", 0.5, "1899-12-30T12:00:00"},
      {"date", -1.25, "1899-12-28T18:00:00"},
      {"date", 2958465.5, "9999-12-31T12:00:00"},
      {"date", 2958466, ""},
      {"date", -700000, ""},
      {"time", 0.25, "PT06H00M00S"},
      {"time", 545 / 1440.0, "PT09H05M00S"},
      {"time", 1.5, "PT36H00M00S"},
      {"time", 1, "PT24H00M00S"},
      {"time", -0.25, "-PT06H00M00S"},
      {"time", 0.75 + 0.25 / 86400, "PT18H00M00.25S"},
      {"time", 2e7, ""},
  };
  for (const Case& c : cases) {
    // The trace labels every case by FloatText of its value, even date and time cases, so a
    // failing case is known by its number.
    SCOPED_TRACE(std::string(c.kind) + " " + FloatText(c.value));
    const std::string kind = c.kind;
    // Any kind other than "float" or "date" is treated as a time.
    const std::string got = kind == "float" ? FloatText(c.value)
                            : kind == "date" ? DateText(c.value)
                                             : TimeText(c.value);
    EXPECT_EQ(got, c.text);
    if (kind == "float") {
      // strtod reading the text back must give exactly the same double, so the float texts
      // round-trip without loss.
      EXPECT_EQ(std::strtod(got.c_str(), nullptr), c.value);
    }
  }
}

// What Python's zipfile and ElementTree see in an .ods file: the first
// member and its compression, then per sheet its columns (width, the
// data style of their default cell style) and every cell that holds
// something (address, value type, value, data style, text as JSON with
// blanks, tabs and lines restored as ODF says).
const char kListOds[] = R"PY(
import json, sys, zipfile
import xml.etree.ElementTree as ET
NS = {'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
      'style': 'urn:oasis:names:tc:opendocument:xmlns:style:1.0',
      'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
      'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
      'number': 'urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0'}
def q(name):
    prefix, local = name.split(':')
    return '{%s}%s' % (NS[prefix], local)
z = zipfile.ZipFile(sys.argv[1])
first = z.infolist()[0]
print('first', first.filename, 'stored' if first.compress_type == 0 else 'deflated',
      z.read('mimetype').decode())
root = ET.fromstring(z.read('content.xml'))
data = {}
for el in root.find(q('office:automatic-styles')):
    if el.tag.startswith('{%s}' % NS['number']):
        data[el.get(q('style:name'))] = el.tag.split('}')[1]
cell_style, width = {}, {}
for el in root.find(q('office:automatic-styles')).findall(q('style:style')):
    name = el.get(q('style:name'))
    if el.get(q('style:family')) == 'table-cell':
        cell_style[name] = data.get(el.get(q('style:data-style-name')), '-')
    props = el.find(q('style:table-column-properties'))
    if props is not None:
        width[name] = props.get(q('style:column-width'))
def paragraph(p):
    out = p.text or ''
    for child in p:
        tag = child.tag.split('}')[1]
        if tag == 's':
            out += ' ' * int(child.get(q('text:c'), '1'))
        elif tag == 'tab':
            out += '\t'
        out += child.tail or ''
    return out
def column_name(n):
    s = ''
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s
for table in root.iter(q('table:table')):
    print('sheet', table.get(q('table:name')))
    col = 0
    for c in table.findall(q('table:table-column')):
        for _ in range(int(c.get(q('table:number-columns-repeated'), '1'))):
            col += 1
            print('col', column_name(col), width[c.get(q('table:style-name'))],
                  cell_style.get(c.get(q('table:default-cell-style-name')), '-'))
    row = 0
    for r in table.findall(q('table:table-row')):
        for _ in range(int(r.get(q('table:number-rows-repeated'), '1'))):
            row += 1
            col = 0
            for c in r:
                n = int(c.get(q('table:number-columns-repeated'), '1'))
                col += n
                kind = c.get(q('office:value-type'))
                style = c.get(q('table:style-name'))
                if kind is None and style is None:
                    continue
                value = ''
                for attr in ('value', 'date-value', 'time-value', 'boolean-value'):
                    value = c.get(q('office:' + attr), value)
                text = '\n'.join(paragraph(p) for p in c.findall(q('text:p')))
                print('cell', column_name(col) + str(row), kind or '-', value or '-',
                      cell_style.get(style, style or '-'),
                      json.dumps(text, ensure_ascii=False) if kind == 'string' else '-')
)PY";

// The script's failure is only an EXPECT. Its output lines are still returned, and the list
// comparison shows what went wrong.
std::vector<std::string> ListOds(const std::string& path) {
  const auto run = RunPythonScript(kListOds, {path});
  EXPECT_TRUE(run.ok) << run.command << "\n" << run.out;
  return SplitLines(run.out);
}

// The sample covers every value kind and several awkward texts. Its cells are placed so that
// column formats, cell formats and General each decide a display somewhere.
Book SampleBook() {
  Book book;
  // The sheet name is Cyrillic, so it must survive as UTF-8 in table:name.
  SheetData& goods = book.sheets().emplace_back("Товари");
  auto text = [&](int row, int col, const char* s) {
    goods.SetValue(row, col, Variant::Str(s));
  };
  // Leading, doubled and trailing blanks must come back exactly. The Python reader rebuilds them
  // from text:s counts.
  text(1, 1, "  два  пробіли ");
  // The trailing newline must survive as an empty last paragraph, because the reader joins
  // paragraphs with "\n".
  text(1, 2, "рядок 1\nрядок 2\n");
  // The tab must be kept as a tab, which the reader restores from text:tab. The blanks around it
  // must also be kept.
  text(1, 3, "a\tb \t c");
  // All five XML-special characters must be escaped and read back unchanged.
  text(1, 4, "<&>\"'");
  goods.SetValue(2, 1, Variant::R8(1.5));
  goods.SetValue(2, 2, Variant::R8(0.1));
  goods.SetValue(2, 3, Variant::R8(9999999999999));
  // A date under a number format is that number, as in the other formats;
  // under General it shows as a date, or as a time of day below one day.
  goods.SetValue(3, 1, Variant::Date(45413.5));
  // C4 has no format, so it is written as a date-time, 2024-05-01T13:05:00.
  goods.SetValue(4, 3, Variant::Date(45413 + (13 * 3600 + 5 * 60) / 86400.0));
  // At 0.25 the value is below one day, so it becomes time PT06H00M00S rather than a date.
  goods.SetValue(4, 4, Variant::Date(0.25));
  // Booleans are written as value type boolean with value "true".
  goods.SetValue(3, 3, Variant::Bool(true));
  // The error value is listed as a string cell holding "#DIV/0!". The second script also finds it
  // written as a formula with the error value type.
  goods.SetValue(3, 4, Variant::Error(ole::CellError::Div0));
  goods.SetValue(3, 5, Variant::R8(42));
  // 42 under a date format is written as a date, 42 days after 1899-12-30, which is 1900-02-10.
  goods.SetFormat(3, 5, book.FormatIndex("dd.mm.yyyy"));
  // B5 has a format but no value. It still appears in the listing, with no value type and a number
  // style.
  goods.SetFormat(5, 2, book.FormatIndex("0.000"));
  goods.SetValue(5, 6, Variant::Str("x"));
  // "@" on a text cell gives it a text-style data style.
  goods.SetFormat(5, 6, book.FormatIndex("@"));
  goods.SetValue(6, 1, Variant::R8(7));
  // Shows nothing of a number: no data style, and not the column's.
  goods.SetFormat(6, 1, book.FormatIndex(";;;"));
  // Column keys start at 1 for A. Width 13 lists as 1in and width 40 as 2.9688in. Columns with no
  // width take 0.6668in, up to F, the last column used.
  goods.column_widths()[1] = 13;
  goods.column_widths()[3] = 40;
  // Columns A and B get "0.00" as a column format. Their default cell style therefore carries a
  // number style, which A3's date also follows.
  goods.column_formats()[1] = "0.00";
  goods.column_formats()[2] = "0.00";
  // The second sheet is empty and active. It lists with no columns or cells, and settings.xml must
  // name it as ActiveTable.
  book.sheets().emplace_back("Порожній");
  book.active_sheet = 1;
  return book;
}

TEST(OdsWriter, PythonReadsEveryCellColumnAndDisplay) {
  ScratchDir dir("z347-ods");
  const std::string path = dir.File("book.ods");
  sheetapp::WriteOds(SampleBook(), path);
  // The first line checks that mimetype is the first member, stored uncompressed, as ODF requires,
  // and that it holds the spreadsheet media type.
  const std::vector<std::string> want = {
      "first mimetype stored application/vnd.oasis.opendocument.spreadsheet",
      "sheet Товари",
      "col A 1in number-style",
      "col B 0.6668in number-style",
      "col C 2.9688in -",
      "col D 0.6668in -",
      "col E 0.6668in -",
      "col F 0.6668in -",
      "cell A1 string - - \"  два  пробіли \"",
      "cell B1 string - - \"рядок 1\\nрядок 2\\n\"",
      "cell C1 string - - \"a\\tb \\t c\"",
      "cell D1 string - - \"<&>\\\"'\"",
      "cell A2 float 1.5 - -",
      "cell B2 float 0.1 - -",
      "cell C2 float 9999999999999 - -",
      "cell A3 float 45413.5 - -",
      "cell C3 boolean true - -",
      "cell D3 string - - \"#DIV/0!\"",
      "cell E3 date 1900-02-10T00:00:00 date-style -",
      "cell C4 date 2024-05-01T13:05:00 date-style -",
      "cell D4 time PT06H00M00S time-style -",
      "cell B5 - - number-style -",
      "cell F5 string - text-style \"x\"",
      "cell A6 float 7 Default -",
      "sheet Порожній",
  };
  EXPECT_EQ(ListOds(path), want);
  // The error cell is a formula of the error's literal, as LibreOffice
  // keeps an error; the active sheet is named in the settings.
  const auto run = RunPythonScript(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "c = z.read('content.xml').decode()\n"
      "print('of:=#DIV/0!' in c, 'calcext:value-type=\"error\"' in c)\n"
      "s = z.read('settings.xml').decode()\n"
      "print('ActiveTable' in s and '>Порожній<' in s)\n"
      "print(sorted(z.namelist()))\n",
      {path});
  ASSERT_TRUE(run.ok) << run.out;
  // The sorted name list requires exactly these five members and no others.
  EXPECT_EQ(SplitLines(run.out),
            (std::vector<std::string>{
                "True True", "True",
                "['META-INF/manifest.xml', 'content.xml', 'mimetype', "
                "'settings.xml', 'styles.xml']"}));
}

// Characters that XML 1.0 cannot carry include control codes, CR and U+FFFF. These are refused,
// with an error naming the sheet and cell, or the sheet name itself. Column 28 is named AB.
TEST(OdsWriter, RefusesWhatXmlCannotCarryNamingTheCell) {
  struct Case {
    const char* sheet;
    int row, col;
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"Товари", 2, 3, "a\x01z", "лист \"Товари\", ячейка C2: текст содержит символ с кодом 1,"},
      {"Товари", 7, 28, "\r\n", "лист \"Товари\", ячейка AB7: текст содержит символ с кодом 13,"},
      {"Товари", 1, 1, "\xEF\xBF\xBF", "ячейка A1: текст содержит символ с кодом 65535,"},
      {"Лист\x02", 1, 1, "ok", "имя листа \"Лист\x02\": текст содержит символ с кодом 2,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir("z347-ods");
    Book book;
    // emplace_back returns the new sheet, so the bad value is set in the same statement.
    book.sheets().emplace_back(c.sheet).SetValue(c.row, c.col, Variant::Str(c.text));
    const std::string path = dir.File("book.ods");
    const std::string error = ErrorOf([&] { sheetapp::WriteOds(book, path); });
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_NE(error.find("OpenDocument (.ods)"), std::string::npos) << error;
    // After a refusal the target path must not exist, so no partly written package is left behind.
    EXPECT_FALSE(std::filesystem::exists(path)) << "an abandoned package leaves no file";
  }
}

// SaveAs: the name's extension in any letter case, or format 60, gives an
// OpenDocument package; a number it does not know is refused naming those
// it does.
TEST(OdsWriter, SaveAsWritesOdsByNameOrFormatNumber) {
  ScratchDir dir("z347-ods");
  // Saving goes through the automation objects, exercising SaveAs as a script would call it.
  NewBook b;
  b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::R8(2));
  struct Case {
    const char* name;
    int format;  // 0: by the name alone
  };
  // Extensions in any letter case select .ods. An explicit format number overrides the name: 60
  // writes .ods into "c.xlsx", while the workbook format writes something else into "d.Ods".
  const Case cases[] = {
      {"a.ods", 0},
      {"b.ODS", 0},
      {"c.xlsx", ole::xlOpenDocumentSpreadsheet},
      {"d.Ods", ole::xlOpenXMLWorkbook},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (c.format == 0) b.book->SaveAs(path);
    else b.book->SaveAs(path, c.format);
    const std::string bytes = ReadAll(path);
    // A zip local header is 30 fixed bytes followed by the member name. Finding "mimetype" and its
    // content exactly at 30 means the first member is mimetype, stored uncompressed, with its
    // content right after the name.
    const bool ods = bytes.find("mimetypeapplication/vnd.oasis.opendocument.spreadsheet") == 30;
    // Every case except the one that asks for the workbook format must produce an .ods package.
    EXPECT_EQ(ods, c.format != ole::xlOpenXMLWorkbook);
  }
  // 61 is an unknown format number. The error must list the known ones, including 60 as the
  // OpenDocument table.
  const std::string error = ErrorOf([&] { b.book->SaveAs(dir.File("e.ods"), 61); });
  EXPECT_NE(error.find("60 — таблица OpenDocument .ods"), std::string::npos) << error;
}

}  // namespace
