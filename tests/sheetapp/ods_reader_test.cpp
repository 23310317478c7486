// ReadOds: every kind of cell value and the display its style gives it,
// texts with the spaces OpenDocument keeps, repeats and covered cells,
// data styles as number format codes, LibreOffice's own files, tables
// found by their place in content.xml holding what the part read whole
// holds, other OpenDocument files, and files made to hurt. The reading as
// rows are asked for, in every order, is sheet_streaming_test's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/iso_dates.h"
#include "formats/number_formats.h"
#include "io/zip_archive.h"
#include "model/cell_address.h"
#include "ods/reader_parts.h"
#include "ole/automation_error.h"
#include "sheetapp/embedded_excel.h"
#include "sheetapp/testing/ods_fixtures.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "workbook_files.h"

namespace {

using ole::CellError;
using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using ::testing::HasSubstr;
using testing_support::ZipEntry;

// The file name every in-memory read reports, so the errors these tests expect quote "book.ods".
// The package tests quote their scratch path instead.
constexpr const char* kFile = "book.ods";

// Whole days from 1899-12-30 to d, as a double: 1899-12-30 gives 0, 1900-01-01 gives 2, and
// 2024-03-05 gives 45356. That last number is the float the date-style case stores. Callers add
// any time of day as a fraction.
double Serial(std::chrono::year_month_day d) {
  using namespace std::chrono;
  // Subtracting two sys_days values gives a count of whole days, so this part never carries a
  // fraction.
  return static_cast<double>(
      (sys_days(d) - sys_days(year(1899) / December / 30)).count());
}

// Declarations pasted into the root element of every generated part, so each prefix the cases use
// resolves. Without them the parser would refuse the part before any cell is read.
const char* kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:"
    "xmlns:calcext:1.0\"";

// content.xml around `tables`, with automatic styles and what comes in the
// spreadsheet before its tables (calculation settings).
std::string Content(const std::string& tables,
                    const std::string& automatic_styles = "",
                    const std::string& head = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<office:document-content") +
         kNamespaces + "><office:automatic-styles>" + automatic_styles +
         "</office:automatic-styles><office:body><office:spreadsheet>" + head +
         tables + "</office:spreadsheet></office:body></office:document-content>";
}

// Same shape as Content, for styles.xml: named styles and their data styles go inside
// office:styles. An empty argument still gives a well-formed part with no styles.
std::string StylesPart(const std::string& styles) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<office:document-styles") +
         kNamespaces + "><office:styles>" + styles +
         "</office:styles></office:document-styles>";
}

// The name is pasted unescaped, so callers pass names without quotes or ampersands. An empty
// `rows` gives a sheet with no cells.
std::string Table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

// A row with no attributes. Tests that need a row repeat or a default cell style write the row
// element out by hand.
std::string Row(const std::string& cells) {
  return "<table:table-row>" + cells + "</table:table-row>";
}

// Reads the parts straight from memory, so no archive is involved. An empty styles string means no
// styles.xml. Default limits keep the reader's own bounds; tests pass a ReadLimits only to tighten
// them.
Book Read(const std::string& content, const std::string& styles = "",
          const sheetapp::ReadLimits& limits = {}) {
  return sheetapp::ods::ReadOdsXml(content, styles, kFile, limits);
}

// The message of the error `read` raises; fails the test when it raises
// none.
template <class Call>
std::string ErrorOf(Call&& read) {
  // Only ole::AutomationError is caught. Any other exception leaves the helper and fails the test
  // as an uncaught throw.
  try {
    read();
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  // Reached only when `read` returned normally. The placeholder holds none of the texts the
  // callers look for, so their matchers fail as well.
  ADD_FAILURE() << "no error";
  return "(no error)";
}

// A package with `content` and the given mimetype (none when empty),
// as LibreOffice lays it out: mimetype first and stored.
std::string Package(const std::string& content,
                    const std::string& mimetype =
                        "application/vnd.oasis.opendocument.spreadsheet",
                    const std::vector<ZipEntry>& more = {}) {
  // Entries go into the archive in this order: mimetype, content.xml, then `more` as given.
  std::vector<ZipEntry> entries;
  // An empty mimetype leaves the entry out altogether, which the missing-mimetype case relies on.
  if (!mimetype.empty()) entries.push_back({"mimetype", mimetype, false});
  entries.push_back({"content.xml", content});
  for (const ZipEntry& e : more) entries.push_back(e);
  return testing_support::BuildZip(entries);
}

// Peak resident memory of the whole process so far; on Linux getrusage gives ru_maxrss in
// kilobytes. Being a peak, it never falls, so a difference only grows when a read sets a new high.
// The hostile tests allow 50 * 1024, about 50 MB.
long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// --- values ---

const char* kValueStyles =
    "<number:date-style style:name=\"Nd\"><number:day number:style=\"long\"/>"
    "<number:text>.</number:text><number:month number:style=\"long\"/>"
    "<number:text>.</number:text><number:year number:style=\"long\"/>"
    "</number:date-style>"
    "<number:number-style style:name=\"N2\"><number:number "
    "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
    "</number:number-style>"
    "<style:style style:name=\"ce_d\" style:family=\"table-cell\" "
    "style:data-style-name=\"Nd\"/>"
    "<style:style style:name=\"ce_n2\" style:family=\"table-cell\" "
    "style:data-style-name=\"N2\"/>";

// One cell of the values table. `xml` continues after "<table:table-cell ", so it holds the cell's
// attributes and body.
struct ValueCase {
  std::string xml;  // the cell
  // nullopt means the test expects HasValue to be false for the cell.
  std::optional<Variant> want;  // nullopt: nothing stored
  // Compared with book.FormatCode of the cell's format. Date and time values without a cell style
  // expect the display their type chooses.
  std::string format = "General";
  // When true, the test checks only IsUncomputedFormula and skips value and format.
  bool uncomputed = false;
};

// Some worked cases. 10:30 is 630/1440 = 0.4375 of a day. PT1234H05M30S is longer than a day, and
// P1DT12H = 1.5 and -PT6H = -0.25 also fall outside one day, so all three show as [h]:mm:ss.
// PT13H05M, within a day, keeps kTimeFormat. A date at serial 0 shows as a time.
std::vector<ValueCase> ValueCases() {
  // 2024-03-05 as serial 45356; the date-and-time cases add 0.4375 or 1.5/86400 to it.
  const double day = Serial(std::chrono::year(2024) / 3 / 5);
  const std::string cell = "<table:table-cell ";
  // A date under ce_n2 keeps its Date value but shows 0.00. The float 45356 under ce_d becomes
  // that date. office:string-value wins over the shown paragraph, and error text such as #DIV/0!
  // or Err:508 picks the CellError. A formula without a value is uncomputed. A style alone, a void
  // type or an empty paragraph stores nothing.
  return {
      {cell + "office:value-type=\"float\" office:value=\"1.5\">"
              "<text:p>1,5</text:p></table:table-cell>",
       Variant::R8(1.5)},
      {cell + "office:value-type=\"float\" office:value=\"-1.25E-3\"/>",
       Variant::R8(-0.00125)},
      {cell + "office:value-type=\"percentage\" office:value=\"0.25\"/>",
       Variant::R8(0.25)},
      {cell + "office:value-type=\"currency\" office:currency=\"UAH\" "
              "office:value=\"12.5\"/>",
       Variant::R8(12.5)},
      {cell + "office:value-type=\"date\" office:date-value=\"2024-03-05\"/>",
       Variant::Date(day), sheetapp::kDateTimeFormat},
      {cell + "office:value-type=\"date\" "
              "office:date-value=\"2024-03-05T10:30:00\"/>",
       Variant::Date(day + 0.4375), sheetapp::kDateTimeFormat},
      {cell + "office:value-type=\"date\" "
              "office:date-value=\"2024-03-05T00:00:01.5\"/>",
       Variant::Date(day + 1.5 / 86400), sheetapp::kDateTimeFormat},
      {cell + "table:style-name=\"ce_d\" office:value-type=\"date\" "
              "office:date-value=\"2024-03-05\"/>",
       Variant::Date(day), "dd.mm.yyyy"},
      {cell + "office:value-type=\"date\" office:date-value=\"1899-12-30\"/>",
       Variant::Date(0), sheetapp::kTimeFormat},
      {cell + "office:value-type=\"time\" office:time-value=\"PT13H05M00S\"/>",
       Variant::Date((13 * 60 + 5) / 1440.0), sheetapp::kTimeFormat},
      {cell + "office:value-type=\"time\" "
              "office:time-value=\"PT00H00M01.25S\"/>",
       Variant::Date(1.25 / 86400), sheetapp::kTimeFormat},
      {cell + "office:value-type=\"time\" "
              "office:time-value=\"PT1234H05M30S\"/>",
       Variant::Date((1234 * 3600 + 5 * 60 + 30) / 86400.0), "[h]:mm:ss"},
      {cell + "office:value-type=\"time\" office:time-value=\"P1DT12H\"/>",
       Variant::Date(1.5), "[h]:mm:ss"},
      {cell + "office:value-type=\"time\" office:time-value=\"-PT6H\"/>",
       Variant::Date(-0.25), "[h]:mm:ss"},
      {cell + "table:style-name=\"ce_n2\" office:value-type=\"date\" "
              "office:date-value=\"2024-03-05\"/>",
       Variant::Date(day), "0.00"},
      {cell + "table:style-name=\"ce_d\" office:value-type=\"float\" "
              "office:value=\"45356\"/>",
       Variant::Date(day), "dd.mm.yyyy"},
      {cell + "office:value-type=\"boolean\" office:boolean-value=\"true\"/>",
       Variant::Bool(true)},
      {cell + "office:value-type=\"boolean\" office:boolean-value=\"false\"/>",
       Variant::Bool(false)},
      {cell + "office:value-type=\"string\"><text:p>Хліб</text:p>"
              "</table:table-cell>",
       Variant::Str("Хліб")},
      {cell + "office:value-type=\"string\" office:string-value=\"своє\">"
              "<text:p>показане</text:p></table:table-cell>",
       Variant::Str("своє")},
      {cell + "office:value-type=\"string\"/>", Variant::Str("")},
      {cell + "><text:p>без типу</text:p></table:table-cell>",
       Variant::Str("без типу")},
      {cell + "table:formula=\"of:=1+2\" office:value-type=\"float\" "
              "office:value=\"3\"><text:p>3</text:p></table:table-cell>",
       Variant::R8(3)},
      {cell + "table:formula=\"of:=&quot;a&quot;&amp;&quot;b&quot;\" "
              "office:value-type=\"string\" office:string-value=\"ab\"/>",
       Variant::Str("ab")},
      {cell + "table:formula=\"of:=1/0\" office:value-type=\"string\" "
              "office:string-value=\"\" calcext:value-type=\"error\">"
              "<text:p>#DIV/0!</text:p></table:table-cell>",
       Variant::Error(CellError::Div0)},
      {cell + "table:formula=\"of:=X()\" office:value-type=\"string\" "
              "office:string-value=\"\" calcext:value-type=\"error\">"
              "<text:p>Err:508</text:p></table:table-cell>",
       Variant::Error(CellError::Value)},
      {cell + "table:formula=\"of:=[.A1]\"/>", std::nullopt, "General", true},
      {cell + "table:formula=\"of:=[.A1]\" office:value-type=\"float\"/>",
       std::nullopt, "General", true},
      {cell + "table:style-name=\"ce_n2\"/>", std::nullopt},
      {cell + "office:value-type=\"void\"/>", std::nullopt},
      {cell + "><text:p/></table:table-cell>", std::nullopt},
  };
}

TEST(OdsReaderCells, EveryKindOfValueReadsAsItsVariant) {
  const std::vector<ValueCase> cases = ValueCases();
  std::string rows;
  // Each row starts with an empty cell, so case i sits at column 2 of row i + 1, and column 1
  // checks that an empty cell stores nothing.
  for (const ValueCase& c : cases) rows += Row("<table:table-cell/>" + c.xml);
  // All cases share one sheet and the styles of kValueStyles. A single case that made the read
  // throw would fail every case here.
  const Book book = Read(Content(Table("Товари", rows), kValueStyles));
  ASSERT_EQ(book.sheets().size(), 1u);
  const SheetData& sheet = book.sheets()[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].xml);
    // Rows are 1-based: case 0 is row 1.
    const int row = static_cast<int>(i + 1);
    EXPECT_FALSE(sheet.HasValue(row, 1));
    // Checked for every case, so a cell with a computed value must report false here.
    EXPECT_EQ(sheet.IsUncomputedFormula(row, 2), cases[i].uncomputed);
    if (cases[i].uncomputed) continue;
    if (!cases[i].want) {
      EXPECT_FALSE(sheet.HasValue(row, 2));
      continue;
    }
    // The type name is printed because two Variants can differ in type while showing the same
    // number.
    EXPECT_EQ(sheet.GetValue(row, 2), *cases[i].want)
        << "got " << ole::VarTypeName(sheet.GetValue(row, 2).type());
    // FormatCode turns the cell's format index into its code, so codes from different reads
    // compare directly.
    EXPECT_EQ(book.FormatCode(sheet.Format(row, 2)), cases[i].format);
  }
}

// LibreOffice reads a paragraph's character data as it stands, and writes
// a single blank at a paragraph's end as it is ("Хліб </text:p>"), other
// blanks that would collapse as text:s: what it shows is what is read.
TEST(OdsReaderCells, TextsKeepTheSpacesLibreOfficeKeeps) {
  struct Case {
    const char* paragraphs;
    const char* want;
  };
  // A text:s with c="3" gives three spaces and without c gives one. Spans and links add their text
  // in place. An annotation, a note's body and a frame's text drop out, while a note's citation
  // stays. Paragraphs join with "\n", a line break gives "\n", a tab gives "\t", and entities
  // decode.
  const Case cases[] = {
      {"<text:p>a<text:s text:c=\"3\"/>b</text:p>", "a   b"},
      {"<text:p>a <text:s text:c=\"2\"/>b</text:p>", "a   b"},
      {"<text:p><text:s text:c=\"2\"/>x</text:p>", "  x"},
      {"<text:p><text:s/></text:p>", " "},
      {"<text:p>кінець <text:s/></text:p>", "кінець  "},
      {"<text:p>Хліб </text:p>", "Хліб "},
      {"<text:p> Хліб</text:p>", " Хліб"},
      {"<text:p>a  b</text:p>", "a  b"},
      {"<text:p>  a \n\t b  </text:p>", "  a \n\t b  "},
      {"<text:p>a <text:span>b</text:span> c</text:p>", "a b c"},
      {"<text:p>a<text:span> </text:span> b</text:p>", "a  b"},
      {"<text:p>рядок 1</text:p><text:p>рядок 2</text:p>", "рядок 1\nрядок 2"},
      {"<text:p/><text:p>b</text:p>", "\nb"},
      {"<text:p>до<text:line-break/>після</text:p>", "до\nпісля"},
      {"<text:p>a<text:tab/>b</text:p>", "a\tb"},
      {"<text:p>Хліб <text:span text:style-name=\"T1\">«Дар</text:span>"
       "<text:a xlink:href=\"http://x\">ницький»</text:a></text:p>",
       "Хліб «Дарницький»"},
      {"<office:annotation><text:p>примітка</text:p></office:annotation>"
       "<text:p>видно</text:p>",
       "видно"},
      {"<text:p>a<office:annotation><text:p>ні</text:p></office:annotation>b"
       "</text:p>",
       "ab"},
      {"<text:p>1<text:note><text:note-citation>*</text:note-citation>"
       "<text:note-body><text:p>ні</text:p></text:note-body></text:note>"
       "</text:p>",
       "1*"},
      {"<text:p>a<draw:frame><draw:text-box><text:p>ні</text:p>"
       "</draw:text-box></draw:frame>b</text:p>",
       "ab"},
      {"<text:p>&lt;&amp;&gt;</text:p>", "<&>"},
  };
  // One string cell per row, so case i is read back from row i + 1, column 1.
  std::string rows;
  for (const Case& c : cases) {
    rows += Row(std::string("<table:table-cell office:value-type=\"string\">") +
                c.paragraphs + "</table:table-cell>");
  }
  const Book book = Read(Content(Table("Тексти", rows)));
  const SheetData& sheet = book.sheets()[0];
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].paragraphs);
    EXPECT_EQ(sheet.GetValue(static_cast<int>(i + 1), 1),
              Variant::Str(cases[i].want));
  }
}

TEST(OdsReaderCells, BrokenValuesNameTheirCell) {
  struct Case {
    const char* cell;
    const char* says;
  };
  // In the last case columns 3 to 16385 make 16383 cells. That is one more column than the 16384
  // the grid holds, so the error names R2C16385 and quotes XFD1048576 as the last cell. A repeat
  // of 0 is refused outright rather than read as no cells.
  const Case cases[] = {
      {"office:value-type=\"float\" office:value=\"abc\"/>",
       "ячейка C2: не число \"abc\""},
      {"office:value-type=\"float\" office:value=\"inf\"/>", "не число"},
      {"office:value-type=\"float\"/>",
       "ячейка C2: тип значения указан, а самого значения нет"},
      {"office:value-type=\"date\" office:date-value=\"2024-02-30\"/>",
       "ячейка C2: не дата \"2024-02-30\""},
      {"office:value-type=\"date\" office:date-value=\"05.03.2024\"/>",
       "не дата"},
      {"office:value-type=\"time\" office:time-value=\"P1Y\"/>",
       "ячейка C2: не время \"P1Y\""},
      {"office:value-type=\"time\" office:time-value=\"13:05\"/>", "не время"},
      {"office:value-type=\"boolean\" office:boolean-value=\"yes\"/>",
       "не логическое значение"},
      {"office:value-type=\"complex\"/>", "неизвестный тип значения \"complex\""},
      {"table:number-columns-repeated=\"0\"/>", "неверное число повторов \"0\""},
      {"table:number-columns-repeated=\"16383\" office:value-type=\"float\" "
       "office:value=\"1\"/>",
       "ячейка R2C16385: за пределами листа (последняя ячейка листа XFD1048576)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    // Row 1 holds one empty cell, and row 2 two empty cells then the case's cell. So every message
    // names C2, and the XML line is still 2.
    const std::string content = Content(Table(
        "Товари", Row("<table:table-cell/>") +
                      Row("<table:table-cell/><table:table-cell/>"
                          "<table:table-cell " + std::string(c.cell))));
    // Only the in-memory read is tried, so each message names "book.ods" and the content.xml part.
    const std::string error = ErrorOf([&] { Read(content); });
    // Each message carries file, part and XML line before the cell-specific text that the next
    // matcher checks.
    EXPECT_THAT(error, HasSubstr("Файл \"book.ods\" повреждён: часть "
                                 "content.xml, строка 2: "));
    EXPECT_THAT(error, HasSubstr(c.says));
  }
}

// --- styles ---

TEST(OdsReaderStyles, DataStylesReadAsNumberFormatCodes) {
  struct Case {
    const char* style;  // a data style named N
    const char* code;
    bool date;
  };
  // Integer digits alone give General, and decimal-places 0 gives "0". Grouping with 2 places, at
  // least 1 shown, gives #,##0.0#. A style:map applying NP when value() >= 0 puts NP's code first
  // and the style's own "-" section second. Text and currency symbols are quoted, and
  // truncate-on-overflow false gives [h]. Boolean styles show General.
  const Case cases[] = {
      {"<number:number-style style:name=\"N\"><number:number "
       "number:min-integer-digits=\"1\"/></number:number-style>",
       "General", false},
      {"<number:number-style style:name=\"N\"><number:number "
       "number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>"
       "</number:number-style>",
       "0", false},
      {"<number:number-style style:name=\"N\"><number:number "
       "number:decimal-places=\"2\" number:min-decimal-places=\"1\" "
       "number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
       "</number:number-style>",
       "#,##0.0#", false},
      {"<number:percentage-style style:name=\"N\"><number:number "
       "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
       "<number:text>%</number:text></number:percentage-style>",
       "0.00%", false},
      {"<number:number-style style:name=\"N\"><number:scientific-number "
       "number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
       "number:min-exponent-digits=\"2\"/></number:number-style>",
       "0.00E+00", false},
      {"<number:number-style style:name=\"N\"><number:fraction "
       "number:min-integer-digits=\"0\" number:min-numerator-digits=\"1\" "
       "number:min-denominator-digits=\"1\"/></number:number-style>",
       "# ?/?", false},
      {"<number:currency-style style:name=\"N\"><number:number "
       "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>"
       "<number:text> </number:text><number:currency-symbol>грн"
       "</number:currency-symbol></number:currency-style>",
       "0.00 \"грн\"", false},
      {"<number:number-style style:name=\"NP\"><number:number "
       "number:decimal-places=\"1\" number:min-integer-digits=\"1\"/>"
       "</number:number-style><number:number-style style:name=\"N\">"
       "<number:text>-</number:text><number:number number:decimal-places=\"1\" "
       "number:min-integer-digits=\"1\"/><style:map style:condition="
       "\"value()&gt;=0\" style:apply-style-name=\"NP\"/>"
       "</number:number-style>",
       "0.0;-0.0", false},
      {"<number:text-style style:name=\"N\"><number:text-content/>"
       "</number:text-style>",
       "@", false},
      {"<number:boolean-style style:name=\"N\"><number:boolean/>"
       "</number:boolean-style>",
       "General", false},
      {"<number:date-style style:name=\"N\"><number:day number:style=\"long\"/>"
       "<number:text>.</number:text><number:month number:style=\"long\"/>"
       "<number:text>.</number:text><number:year number:style=\"long\"/>"
       "<number:text> </number:text><number:hours number:style=\"long\"/>"
       "<number:text>:</number:text><number:minutes number:style=\"long\"/>"
       "<number:text>:</number:text><number:seconds number:style=\"long\"/>"
       "</number:date-style>",
       "dd.mm.yyyy hh:mm:ss", true},
      {"<number:date-style style:name=\"N\"><number:day/><number:text> "
       "</number:text><number:month number:textual=\"true\"/><number:text> "
       "</number:text><number:year/></number:date-style>",
       "d mmm yy", true},
      {"<number:date-style style:name=\"N\"><number:day-of-week "
       "number:style=\"long\"/><number:text>, в </number:text><number:hours/>"
       "</number:date-style>",
       "dddd, \"в\" h", true},
      {"<number:time-style style:name=\"N\"><number:hours/><number:text>:"
       "</number:text><number:minutes number:style=\"long\"/><number:text> "
       "</number:text><number:am-pm/></number:time-style>",
       "h:mm AM/PM", true},
      {"<number:time-style style:name=\"N\" "
       "number:truncate-on-overflow=\"false\"><number:hours/><number:text>:"
       "</number:text><number:minutes number:style=\"long\"/><number:text>:"
       "</number:text><number:seconds number:style=\"long\" "
       "number:decimal-places=\"2\"/></number:time-style>",
       "[h]:mm:ss.00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // The cell style ce ties the case's data style N to the cell. Both go into content.xml's
    // automatic styles through Content's second argument.
    const std::string styles =
        std::string(c.style) +
        "<style:style style:name=\"ce\" style:family=\"table-cell\" "
        "style:data-style-name=\"N\"/>";
    // The value 2.5 is a float in every case, so any Date type below comes from the style alone.
    const Book book = Read(Content(
        Table("S", Row("<table:table-cell table:style-name=\"ce\" "
                       "office:value-type=\"float\" office:value=\"2.5\"/>")),
        styles));
    const SheetData& sheet = book.sheets()[0];
    EXPECT_EQ(book.FormatCode(sheet.Format(1, 1)), c.code);
    // Date and time styles turn the float into a Date; every other data style keeps it R8.
    EXPECT_EQ(sheet.GetValue(1, 1).type(),
              c.date ? ole::VarType::Date : ole::VarType::R8);
  }
}

TEST(OdsReaderStyles, CellsWithoutAStyleTakeTheirRowsOrColumns) {
  // Named styles and their data styles live in styles.xml, automatic ones
  // in content.xml; a cell style without a data style takes its parent's.
  const std::string named = StylesPart(
      "<number:time-style style:name=\"Nt\"><number:hours "
      "number:style=\"long\"/><number:text>:</number:text><number:minutes "
      "number:style=\"long\"/></number:time-style>"
      "<style:style style:name=\"Час\" style:family=\"table-cell\" "
      "style:data-style-name=\"Nt\"/>");
  // ce_time has no data style of its own and names Час from styles.xml as parent. ce_loop names
  // itself as its parent.
  const std::string automatic =
      "<number:number-style style:name=\"N3\"><number:number "
      "number:decimal-places=\"3\" number:min-integer-digits=\"1\"/>"
      "</number:number-style>"
      "<style:style style:name=\"ce_time\" style:family=\"table-cell\" "
      "style:parent-style-name=\"Час\"/>"
      "<style:style style:name=\"ce_n3\" style:family=\"table-cell\" "
      "style:data-style-name=\"N3\"/>"
      "<style:style style:name=\"ce_loop\" style:family=\"table-cell\" "
      "style:parent-style-name=\"ce_loop\"/>";
  const std::string value =
      "<table:table-cell office:value-type=\"float\" office:value=\"0.5\"/>";
  // Column 1 defaults to ce_time, and columns 2 and 3 (one element repeated twice) to ce_n3. Row 2
  // sets ce_time as its default. Row 3's cell names ce_gone, a style defined nowhere.
  const std::string rows =
      "<table:table-column table:default-cell-style-name=\"ce_time\"/>"
      "<table:table-column table:number-columns-repeated=\"2\" "
      "table:default-cell-style-name=\"ce_n3\"/>" +
      Row(value + value + value) +
      "<table:table-row table:default-cell-style-name=\"ce_time\">" + value +
      "<table:table-cell table:style-name=\"ce_n3\" office:value-type=\"float\""
      " office:value=\"0.5\"/><table:table-cell table:style-name=\"ce_loop\" "
      "office:value-type=\"float\" office:value=\"0.5\"/></table:table-row>" +
      Row("<table:table-cell table:style-name=\"ce_gone\" "
          "office:value-type=\"float\" office:value=\"0.5\"/>");
  const Book book = Read(Content(Table("S", rows), automatic), named);
  const SheetData& sheet = book.sheets()[0];
  struct Want {
    int row, col;
    const char* code;
  };
  // Row 1 takes the column defaults. The self-parented ce_loop ends in General rather than
  // looping. Row 3's undefined ce_gone also shows General, not column 1's hh:mm, so a cell's own
  // style name is not overridden by its column.
  const Want wants[] = {{1, 1, "hh:mm"},   {1, 2, "0.000"}, {1, 3, "0.000"},
                        {2, 1, "hh:mm"},   {2, 2, "0.000"}, {2, 3, "General"},
                        {3, 1, "General"}};
  for (const Want& w : wants) {
    SCOPED_TRACE(sheetapp::CellAddress(w.row, w.col));
    EXPECT_EQ(book.FormatCode(sheet.Format(w.row, w.col)), w.code);
    // Only the time style turns the float 0.5 into a Date, 12:00; every other expectation keeps it
    // R8.
    EXPECT_EQ(sheet.GetValue(w.row, w.col).type(),
              std::string(w.code) == "hh:mm" ? ole::VarType::Date
                                             : ole::VarType::R8);
  }
  // The column's display is the column's format, as the book keeps it.
  EXPECT_EQ(sheet.column_formats().at(1), "hh:mm");
  // column_formats is keyed by 1-based column and holds the code itself, not a format index.
  EXPECT_EQ(sheet.column_formats().at(3), "0.000");
}

TEST(OdsReaderStyles, NullDateCountsForNumbersUnderDateStyles) {
  // A float under a date style counts days from the file's null date; a
  // date value names its day outright; a time of day names no day.
  const std::string styles =
      "<number:date-style style:name=\"Nd\"><number:year/></number:date-style>"
      "<style:style style:name=\"ce_d\" style:family=\"table-cell\" "
      "style:data-style-name=\"Nd\"/>";
  // Two floats under the year-only date style Nd, then a date value with no style.
  const std::string cells =
      "<table:table-cell table:style-name=\"ce_d\" office:value-type=\"float\" "
      "office:value=\"1\"/><table:table-cell table:style-name=\"ce_d\" "
      "office:value-type=\"float\" office:value=\"0.25\"/>"
      "<table:table-cell office:value-type=\"date\" "
      "office:date-value=\"2024-03-05\"/>";
  const double day = Serial(std::chrono::year(2024) / 3 / 5);
  struct Case {
    const char* head;
    double first;
  };
  // Without settings the null date is 1899-12-30, so the float 1 reads as serial 1. A null date of
  // 1904-01-01 moves it to 1904-01-02, and 1899-12-31 moves it to 1900-01-01, serial 2. In every
  // case 0.25 stays 0.25 and the date value stays 2024-03-05.
  const Case cases[] = {
      {"", 1},
      {"<table:calculation-settings><table:null-date "
       "table:date-value=\"1904-01-01\"/></table:calculation-settings>",
       Serial(std::chrono::year(1904) / 1 / 2)},
      {"<table:calculation-settings><table:null-date "
       "table:date-value=\"1899-12-31\"/></table:calculation-settings>",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    // The calculation settings go in through Content's `head`, ahead of the tables.
    const Book book = Read(Content(Table("S", Row(cells)), styles, c.head));
    const SheetData& sheet = book.sheets()[0];
    EXPECT_EQ(sheet.GetValue(1, 1), Variant::Date(c.first));
    EXPECT_EQ(sheet.GetValue(1, 2), Variant::Date(0.25));
    EXPECT_EQ(sheet.GetValue(1, 3), Variant::Date(day));
  }
}

TEST(OdsReaderDates, IsoTextsAsSerials) {
  using std::chrono::year;
  struct Case {
    const char* text;
    std::optional<double> date;      // IsoDateSerial
    std::optional<double> duration;  // IsoDurationDays
  };
  const double leap_day = Serial(year(2024) / 2 / 29);
  // 24:00:00 is the start of the next day. Z and +02:00 leave 06:00 at 0.25, so an offset shifts
  // nothing. Dates refused include February 29 of 2023 and of 2100, 24:00:01, missing seconds, a
  // one-digit offset or month, and a trailing space. Durations refused include years or months, a
  // repeated or out-of-order unit, "P" or "PT" alone, a number without a unit, and a missing P.
  const Case cases[] = {
      {"1899-12-30", 0, std::nullopt},
      {"1900-01-01", 2, std::nullopt},
      {"1800-03-01", Serial(year(1800) / 3 / 1), std::nullopt},
      {"2024-02-29", leap_day, std::nullopt},
      {"2024-02-29T24:00:00", leap_day + 1, std::nullopt},
      {"2024-02-29T06:00:00Z", leap_day + 0.25, std::nullopt},
      {"2024-02-29T06:00:00+02:00", leap_day + 0.25, std::nullopt},
      {"2024-02-29T06:00:00.125", leap_day + (6 * 3600 + 0.125) / 86400,
       std::nullopt},
      {"12024-01-01", Serial(year(12024) / 1 / 1), std::nullopt},
      {"2023-02-29", std::nullopt, std::nullopt},
      {"2100-02-29", std::nullopt, std::nullopt},
      {"2024-02-29T24:00:01", std::nullopt, std::nullopt},
      {"2024-02-29T06:00", std::nullopt, std::nullopt},
      {"2024-02-29T06:00:00+2", std::nullopt, std::nullopt},
      {"2024-2-29", std::nullopt, std::nullopt},
      {"2024-02-29 ", std::nullopt, std::nullopt},
      {"PT13H05M00S", std::nullopt, (13 * 60 + 5) / 1440.0},
      {"PT36H", std::nullopt, 1.5},
      {"P1DT12H", std::nullopt, 1.5},
      {"P2D", std::nullopt, 2},
      {"PT90M", std::nullopt, 90 / 1440.0},
      {"PT0.5S", std::nullopt, 0.5 / 86400},
      {"-PT6H", std::nullopt, -0.25},
      {"PT1H1H", std::nullopt, std::nullopt},
      {"PT1S1M", std::nullopt, std::nullopt},
      {"PT", std::nullopt, std::nullopt},
      {"P", std::nullopt, std::nullopt},
      {"P1Y", std::nullopt, std::nullopt},
      {"P1M", std::nullopt, std::nullopt},
      {"PT5", std::nullopt, std::nullopt},
      {"T13H", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text is tried as both a date and a duration. In every case at most one of the two
    // accepts it.
    EXPECT_EQ(sheetapp::IsoDateSerial(c.text), c.date);
    EXPECT_EQ(sheetapp::IsoDurationDays(c.text), c.duration);
  }
}

// --- layout ---

TEST(OdsReaderLayout, RepeatsAndCoveredCellsTakeTheirPlaces) {
  const std::string one =
      "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>";
  // Row 1: two empty cells, a 1 at column 3, and "x" repeated into columns 4 and 5. Rows 2 to 4
  // repeat a 1, two covered cells, and a 1 at column 4. Rows 5 to 1004 are empty. Row 1005, inside
  // the header rows, holds a covered cell with the value 2. The last repeat runs well past row
  // 1048576 but holds no cells.
  const std::string rows =
      Row("<table:table-cell table:number-columns-repeated=\"2\"/>" + one +
          "<table:table-cell table:number-columns-repeated=\"2\" "
          "office:value-type=\"string\"><text:p>x</text:p></table:table-cell>") +
      "<table:table-row table:number-rows-repeated=\"3\">" + one +
      "<table:covered-table-cell table:number-columns-repeated=\"2\"/>" + one +
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1000\">"
      "<table:table-cell table:number-columns-repeated=\"16384\"/>"
      "</table:table-row>"
      "<table:table-header-rows>" +
      Row("<table:covered-table-cell office:value-type=\"float\" "
          "office:value=\"2\"/>") +
      "</table:table-header-rows>"
      "<table:table-row table:number-rows-repeated=\"1048570\"/>";
  const Book book = Read(Content(Table("S", rows)));
  const SheetData& sheet = book.sheets()[0];
  struct Want {
    int row, col;
    std::optional<Variant> value;
  };
  // Covered cells without a value store nothing, while the covered cell in row 1005 keeps its 2.
  const std::vector<Want> wants = {
      {1, 2, std::nullopt},          {1, 3, Variant::R8(1)},
      {1, 4, Variant::Str("x")},     {1, 5, Variant::Str("x")},
      {1, 6, std::nullopt},          {2, 1, Variant::R8(1)},
      {2, 2, std::nullopt},          {2, 4, Variant::R8(1)},
      {4, 4, Variant::R8(1)},        {5, 1, std::nullopt},
      {1004, 1, std::nullopt},       {1005, 1, Variant::R8(2)},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(sheetapp::CellAddress(w.row, w.col));
    if (w.value) {
      EXPECT_EQ(sheet.GetValue(w.row, w.col), *w.value);
    } else {
      EXPECT_FALSE(sheet.HasValue(w.row, w.col));
    }
  }
  // The empty trailing rows and the 16384 empty cells per row count for nothing, so the extents
  // stop at the last stored value.
  EXPECT_EQ(sheet.MaxRow(), 1005);
  EXPECT_EQ(sheet.MaxCol(), 5);
}

TEST(OdsReaderLayout, SheetsComeInOrderWithTheirNamesAndColumnWidths) {
  // All four widths are given in different units: co1, co2 and co4 each equal one inch, and co3 a
  // tenth of one.
  const std::string styles =
      "<style:style style:name=\"co1\" style:family=\"table-column\">"
      "<style:table-column-properties style:column-width=\"1in\"/>"
      "</style:style>"
      "<style:style style:name=\"co2\" style:family=\"table-column\">"
      "<style:table-column-properties style:column-width=\"2.54cm\"/>"
      "</style:style>"
      "<style:style style:name=\"co3\" style:family=\"table-column\">"
      "<style:table-column-properties style:column-width=\"0.1in\"/>"
      "</style:style>"
      "<style:style style:name=\"co4\" style:family=\"table-column\">"
      "<style:table-column-properties style:column-width=\"72pt\"/>"
      "</style:style>";
  const std::string a = "<table:table-cell office:value-type=\"float\" "
                        "office:value=\"1\"/>";
  const std::string tables =
      Table("Товари",
            "<table:table-column table:style-name=\"co1\"/>"
            "<table:table-column table:style-name=\"co3\" "
            "table:number-columns-repeated=\"2\"/>"
            "<table:table-column table:style-name=\"co4\" "
            "table:number-columns-repeated=\"16381\"/>" +
                Row(a + a + a + a + a)) +
      Table("Групи",
            "<table:table-column table:style-name=\"co2\" "
            "table:number-columns-repeated=\"16384\"/>" + Row(a)) +
      Table("Знижки", "");
  const Book book = Read(Content(tables, styles));
  ASSERT_EQ(book.sheets().size(), 3u);
  EXPECT_EQ(book.sheets()[0].name(), "Товари");
  EXPECT_EQ(book.sheets()[1].name(), "Групи");
  EXPECT_EQ(book.sheets()[2].name(), "Знижки");
  // 96 pixels an inch, 7 a character and 5 of padding; below one
  // character (12 pixels) the padding shrinks with the column. The run to
  // the grid's end counts only as far as the sheet has cells.
  const std::map<int, double> goods = {{1, 13}, {2, 0.8}, {3, 0.8}, {4, 13},
                                       {5, 13}};
  // 1in, 2.54cm and 72pt are all 96 pixels, and (96 - 5) / 7 = 13. 0.1in is 9.6 pixels, under 12,
  // so it reads as 9.6 / 12 = 0.8. co4's run of 16381 columns stops at column 5, the last with a
  // cell.
  EXPECT_EQ(book.sheets()[0].column_widths(), goods);
  const std::map<int, double> groups = {{1, 13}};
  // Групи's 16384 columns of co2 keep only column 1, the only one holding a cell.
  EXPECT_EQ(book.sheets()[1].column_widths(), groups);
  // A table with no columns and no rows has no widths at all.
  EXPECT_TRUE(book.sheets()[2].column_widths().empty());
}

// --- packages ---

std::string FixturePath(const std::string& name) {
  // Fixture files live under the ods folder of the directory the Z347_TEST_DATA_DIR macro names.
  return std::string(Z347_TEST_DATA_DIR) + "/ods/" + name;
}

TEST(OdsReaderPackage, LibreOfficeFileReadsAsCalcShowsIt) {
  // cells.ods: tests/data/ods/cells.fods saved by LibreOffice, which moves
  // the date styles to the columns and writes its own repeats.
  const Book book =
      sheetapp::ods::ReadOdsWithin(FixturePath("cells.ods"), {});
  ASSERT_EQ(book.sheets().size(), 4u);
  const double day = Serial(std::chrono::year(2024) / 3 / 5);
  struct Want {
    int sheet, row, col;
    Variant value;
    const char* code;
  };
  const Want wants[] = {
      {0, 1, 1, Variant::Date(day), "dd.mm.yyyy"},
      {0, 1, 2, Variant::Date(day + 0.4375), "dd.mm.yyyy hh:mm"},
      {0, 1, 3, Variant::Date((13 * 60 + 5) / 1440.0), "hh:mm"},
      {0, 1, 4, Variant::Date((1234 * 3600 + 5 * 60 + 30) / 86400.0),
       "[hh]:mm:ss"},
      {0, 1, 5,
       Variant::Date(Serial(std::chrono::year(2015) / 12 / 31) +
                     (86400 - 1) / 86400.0),
       "dd.mm.yyyy hh:mm:ss"},
      {1, 1, 3, Variant::R8(7), "General"},
      {1, 4, 1, Variant::Str("x"), "General"},
      {1, 4, 3, Variant::R8(1.5), "0.00"},
      {1, 15, 2, Variant::R8(-2), "General"},
      {2, 1, 1, Variant::R8(3), "General"},
      {2, 1, 2, Variant::Str("об'єднана"), "General"},
      {2, 1, 4, Variant::R8(6), "General"},
      {2, 2, 1, Variant::Str("ab"), "General"},
      {2, 2, 2, Variant::Error(CellError::Div0), "General"},
      {2, 2, 3, Variant::Bool(true), "General"},
      {2, 2, 4, Variant::Date(3.5), "dd.mm.yyyy hh:mm"},
      {3, 1, 1, Variant::Str("  два пробіли на початку"), "General"},
      {3, 2, 1, Variant::Str("a   b"), "General"},
      {3, 3, 1, Variant::Str("рядок 1\nрядок 2"), "General"},
      {3, 4, 1, Variant::Str("кінець  "), "General"},
      {3, 5, 1, Variant::Str("Хліб «Дарницький»"), "General"},
  };
  for (const Want& w : wants) {
    const SheetData& sheet = book.sheets()[w.sheet];
    SCOPED_TRACE(sheet.name() + " " + sheetapp::CellAddress(w.row, w.col));
    EXPECT_EQ(sheet.GetValue(w.row, w.col), w.value);
    // A format index of 0 means the cell has no format of its own. The display then falls back to
    // its column's code, then General, which is how cells from columns with date styles get their
    // display here.
    const uint16_t own = sheet.Format(w.row, w.col);
    const auto column = sheet.column_formats().find(w.col);
    const std::string shown =
        own != 0 ? book.FormatCode(own)
        : column != sheet.column_formats().end() ? column->second
                                                 : "General";
    EXPECT_EQ(shown, w.code);
  }
  EXPECT_EQ(book.sheets()[0].name(), "Дати");
  EXPECT_EQ(book.sheets()[1].MaxRow(), 15);
  EXPECT_EQ(book.sheets()[1].MaxCol(), 3);
  EXPECT_FALSE(book.sheets()[2].HasValue(1, 3));  // the covered cell
  EXPECT_DOUBLE_EQ(book.sheets()[0].column_widths().at(1), 15.48);
}

// A sheet read from the package, its table found by its place in
// content.xml, holds what the same content read whole from memory holds:
// every cell's value and display, and the columns' settings.
TEST(OdsReaderPackage, SheetsHoldWhatTheContentReadWholeHolds) {
  // The crafted tables are used twice: whole, and cut at the start of Групи to change their order.
  const std::string tables = testing_support::CraftedOdsTables();
  const std::string contents[] = {
      testing_support::CraftedOdsContent(),
      // The tables in the other order, after a table the spreadsheet
      // does not hold (inside a cell's paragraph).
      testing_support::OdsContent(
          tables.substr(tables.find("<table:table table:name=\"Групи\"")) +
              "<table:table table:name=\"Вкладена\"><table:table-row>"
              "<table:table-cell><text:p><table:table table:name=\"x\"/>"
              "</text:p></table:table-cell></table:table-row></table:table>\n" +
              tables.substr(0, tables.find("<table:table table:name=\"Групи\"")),
          testing_support::CraftedOdsStyles()),
  };
  testing_support::ScratchDir dir;
  // Each content goes through a package on disk and is also read whole from memory, so both reads
  // see the same bytes.
  for (const std::string& content : contents) {
    const std::string path =
        dir.Write("crafted.ods", testing_support::OdsPackage(content));
    const Book read = sheetapp::ods::ReadOdsWithin(path, {});
    const Book whole = Read(content);
    // Sheet counts must match, so the table nested in a cell's paragraph adds no sheet to either
    // read.
    ASSERT_EQ(read.sheets().size(), whole.sheets().size());
    for (size_t i = 0; i < whole.sheets().size(); ++i) {
      const SheetData& a = read.sheets()[i];
      const SheetData& b = whole.sheets()[i];
      SCOPED_TRACE(b.name());
      EXPECT_EQ(a.name(), b.name());
      ASSERT_EQ(a.MaxRow(), b.MaxRow());
      ASSERT_EQ(a.MaxCol(), b.MaxCol());
      // Every cell up to the whole read's extents is compared, empty ones included. Format codes
      // are compared rather than indices, since each book numbers its formats itself.
      for (int r = 1; r <= b.MaxRow(); ++r) {
        for (int c = 1; c <= b.MaxCol(); ++c) {
          ASSERT_EQ(a.GetValue(r, c), b.GetValue(r, c))
              << sheetapp::CellAddress(r, c);
          ASSERT_EQ(read.FormatCode(a.Format(r, c)),
                    whole.FormatCode(b.Format(r, c)))
              << sheetapp::CellAddress(r, c);
        }
      }
      EXPECT_EQ(a.column_widths(), b.column_widths());
      EXPECT_EQ(a.column_formats(), b.column_formats());
    }
  }
}

// Sheets read in turn, as a conversion reads them, inflate content.xml
// once more in all, not once more for each sheet: the bytes inflated for
// a table the sheet after it reads on from. Within bounds that let the
// part be inflated two and a half times, a book of three sheets is read.
TEST(OdsReaderPackage, SheetsReadInTurnInflateTheContentOnceMore) {
  const std::string content = testing_support::CraftedOdsContent();
  testing_support::ScratchDir dir;
  const std::string path =
      dir.Write("crafted.ods", testing_support::OdsPackage(content));
  sheetapp::ReadLimits limits;
  // For a content.xml of 1000 bytes the bound is 2500 inflated bytes, the two and a half times the
  // comment above allows for three sheets.
  limits.total_bytes = content.size() * 5 / 2;
  const Book book = sheetapp::ods::ReadOdsWithin(path, limits);
  ASSERT_EQ(book.sheets().size(), 3u);
  // A cell of the second and of the third sheet are checked, so the later sheets were read within
  // that bound.
  EXPECT_EQ(book.sheets()[1].GetValue(45, 2), Variant::Str("Група 45"));
  EXPECT_EQ(book.sheets()[2].GetValue(1, 2), Variant::Str("знижка"));
}

TEST(OdsReaderPackage, OtherOpenDocumentFilesAreNoWorkbooks) {
  struct Case {
    const char* mimetype;
    const char* says;  // empty: reads
  };
  // Both spreadsheet kinds, plain and template, are read. The text and presentation kinds are
  // refused with their mimetype quoted. A mimetype with a control byte is refused without being
  // quoted. An empty mimetype means the package has no mimetype entry.
  const Case cases[] = {
      {"application/vnd.oasis.opendocument.spreadsheet", ""},
      {"application/vnd.oasis.opendocument.spreadsheet-template", ""},
      {"application/vnd.oasis.opendocument.text",
       "не является книгой Excel: это документ OpenDocument вида "
       "\"application/vnd.oasis.opendocument.text\", а не электронная таблица"},
      {"application/vnd.oasis.opendocument.presentation",
       "не является книгой Excel: это документ OpenDocument вида "
       "\"application/vnd.oasis.opendocument.presentation\", а не"},
      {"application/vnd.oasis.opendocument.spreadsheet\x01",
       "не является книгой Excel: это документ OpenDocument, а не"},
      {"", "не является книгой Excel: в пакете OpenDocument нет части "
           "mimetype"},
  };
  testing_support::ScratchDir dir;
  const std::string content =
      Content(Table("S", Row("<table:table-cell office:value-type=\"float\" "
                             "office:value=\"4\"/>")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mimetype);
    const std::string path = dir.Write("file.ods", Package(content, c.mimetype));
    // An empty `says` marks a mimetype that must read; the cell's 4 proves the content was used.
    if (*c.says == '\0') {
      EXPECT_EQ(sheetapp::ods::ReadOdsWithin(path, {}).sheets()[0].GetValue(1, 1),
                Variant::R8(4));
      continue;
    }
    // Refusals go through ReadOds, and their message quotes the scratch path rather than
    // "book.ods".
    const std::string error = ErrorOf([&] { sheetapp::ReadOds(path); });
    EXPECT_THAT(error, HasSubstr("Файл \"" + path + "\" " + c.says));
  }
  // A package with a valid mimetype and styles.xml but no content.xml.
  const std::string no_content = dir.Write(
      "empty.ods",
      testing_support::BuildZip(
          {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
           {"styles.xml", StylesPart("")}}));
  EXPECT_THAT(ErrorOf([&] { sheetapp::ReadOds(no_content); }),
              HasSubstr("в пакете OpenDocument нет части content.xml"));
  // A content.xml whose spreadsheet holds no table reads as a book with no sheets, which is
  // refused.
  const std::string no_table = dir.Write("blank.ods", Package(Content("")));
  EXPECT_THAT(ErrorOf([&] { sheetapp::ReadOds(no_table); }),
              HasSubstr("не является книгой Excel: в книге нет ни одного листа"));
}

// A package saved with a password: the manifest lists an encryption for
// each part, whose bytes are no XML as they stand. It is refused as
// protected by a password, not as damaged; a manifest that says nothing
// of it, or cannot be read, leaves the parts to be read as they are.
TEST(OdsReaderPackage, EncryptedPartsAreAPasswordNotDamage) {
  const std::string content =
      Content(Table("S", Row("<table:table-cell office:value-type=\"float\" "
                             "office:value=\"4\"/>")));
  // A manifest listing the package root and content.xml, with `entry` placed inside content.xml's
  // file entry.
  auto manifest = [](const std::string& entry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
           "opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
           " <manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument."
           "spreadsheet\"/>\n"
           " <manifest:file-entry manifest:full-path=\"content.xml\" "
           "manifest:media-type=\"text/xml\">" +
           entry + "</manifest:file-entry>\n</manifest:manifest>\n";
  };
  // Encryption data for content.xml; only its presence in the manifest matters here.
  const std::string encryption =
      "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" "
      "manifest:checksum=\"AAAA\"><manifest:algorithm manifest:algorithm-"
      "name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\" "
      "manifest:initialisation-vector=\"AAAA\"/></manifest:encryption-data>";
  // What encrypted content.xml looks like to a reader: bytes, not XML.
  const std::string scrambled = "\x8f\x1d\xe4<\x03\xa7\x99";
  testing_support::ScratchDir dir;

  // The manifest marks content.xml as encrypted and its bytes are not XML. The expected error is
  // the full password message, not the damaged-part one.
  const std::string locked = dir.Write(
      "locked.ods",
      Package(scrambled, "application/vnd.oasis.opendocument.spreadsheet",
              {{"META-INF/manifest.xml", manifest(encryption)}}));
  EXPECT_EQ(ErrorOf([&] { sheetapp::ReadOds(locked); }),
            "Файл \"" + locked +
                "\" не открыт: книга защищена паролем; откройте её в "
                "программе, в которой задан пароль, снимите пароль и "
                "сохраните книгу заново");

  // A manifest without encryption data, and one cut off mid-element, both leave content.xml to be
  // read as it is.
  for (const std::string& says : {manifest(""), std::string("<manifest:manif")}) {
    SCOPED_TRACE(says);
    const std::string open = dir.Write(
        "open.ods",
        Package(content, "application/vnd.oasis.opendocument.spreadsheet",
                {{"META-INF/manifest.xml", says}}));
    EXPECT_EQ(sheetapp::ods::ReadOdsWithin(open, {}).sheets()[0].GetValue(1, 1),
              Variant::R8(4));
  }
}

TEST(OdsReaderPackage, TheEngineOpensAnOdsWhateverItsNameWithItsActiveSheet) {
  testing_support::ScratchDir dir;
  // The view settings name Групи as the active table, the second of the two in the content.
  const std::string settings =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-settings "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\">"
      "<office:settings><config:config-item-set config:name=\"ooo:view-"
      "settings\"><config:config-item-map-indexed config:name=\"Views\">"
      "<config:config-item-map-entry><config:config-item config:name="
      "\"ViewId\" config:type=\"string\">view1</config:config-item>"
      "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">"
      "Групи</config:config-item></config:config-item-map-entry>"
      "</config:config-item-map-indexed></config:config-item-set>"
      "</office:settings></office:document-settings>";
  const std::string content = Content(
      Table("Товари", Row("<table:table-cell office:value-type=\"string\">"
                          "<text:p>Хліб</text:p></table:table-cell>")) +
      Table("Групи", Row("<table:table-cell office:value-type=\"date\" "
                         "office:date-value=\"2024-03-05T12:00:00\"/>")));
  // The file is named .xlsx, yet its package reads as ODS, so the extension does not pick the
  // reader.
  const std::string path =
      dir.Write("saved as.xlsx", Package(content,
                                         "application/vnd.oasis.opendocument."
                                         "spreadsheet",
                                         {{"settings.xml", settings}}));
  // active_sheet counts from 0, so Групи is 1.
  EXPECT_EQ(sheetapp::ReadOds(path).active_sheet, 1);
  auto app = sheetapp::CreateEmbeddedExcel();
  auto book = app->Workbooks()->Open(path);
  auto sheets = book->Worksheets();
  // Worksheets()->Item and Cells()->Item count from 1; sheet 1 is Товари.
  EXPECT_EQ(sheets->Item(1)->Cells()->Item(1, 1)->Value(), Variant::Str("Хліб"));
  // A date reads through the engine as a date and time.
  EXPECT_EQ(sheets->Item(2)->Cells()->Item(1, 1)->Value(),
            Variant::Date(Serial(std::chrono::year(2024) / 3 / 5) + 0.5));
  app->Quit();
}

// --- files made to hurt ---

TEST(OdsReaderHostile, EmptyRepeatsCostNothingHoweverMany) {
  // A billion empty rows and a billion empty cells in a row, as a
  // LibreOffice sheet ends but far past the grid, are counted past.
  const std::string rows =
      Row("<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
          "<table:table-cell table:number-columns-repeated=\"1000000000\"/>"
          "<table:covered-table-cell table:number-columns-repeated="
          "\"1000000000\"/>") +
      "<table:table-row table:number-rows-repeated=\"1000000000\">"
      "<table:table-cell table:number-columns-repeated=\"1000000000\"/>"
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated="
      "\"99999999999999999999999\"><table:table-cell/></table:table-row>";
  // The peak is taken before the read, so only a new high during the read counts.
  const long before = PeakRssKb();
  // One column element repeated a billion times is part of the same table.
  const Book book = Read(Content(
      "<table:table table:name=\"S\"><table:table-column "
      "table:number-columns-repeated=\"1000000000\"/>" + rows +
      "</table:table>"));
  // The row repeat of 99999999999999999999999 is larger than 64 bits can hold, yet it reads
  // because the row is empty, with no error and no growth past 50 MB.
  EXPECT_LT(PeakRssKb() - before, 50 * 1024);
  const SheetData& sheet = book.sheets()[0];
  EXPECT_EQ(sheet.GetValue(1, 1), Variant::R8(1));
  // The empty repeats and covered cells store nothing, so the extents stay at A1, the only value.
  EXPECT_EQ(sheet.MaxRow(), 1);
  EXPECT_EQ(sheet.MaxCol(), 1);
}

TEST(OdsReaderHostile, RepeatsOfValuesPastTheBudgetAreRefusedUnexpanded) {
  // Each row's repeats are weighed before a cell is stored, so none of
  // these grows the book towards its bound first.
  struct Case {
    const char* rows;
    const char* says;
  };
  // 1048576 rows × 16384 cells is 17179869184 cells, against a budget of 40000000. A single cell
  // repeated over 40000001 rows is one past that budget. 1000000 rows × 10 cells stay under the
  // cell budget, but each holds 90000 spaces, which is past 768 MB.
  const Case cases[] = {
      {"<table:table-row table:number-rows-repeated=\"1048576\">"
       "<table:table-cell table:number-columns-repeated=\"16384\" "
       "office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
       "строка 1 листа \"S\" с повторами даёт 17179869184 ячеек, а в книге "
       "их может быть не больше 40000000"},
      {"<table:table-row table:number-rows-repeated=\"40000001\">"
       "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
       "</table:table-row>",
       "с повторами даёт 40000001 ячеек"},
      {"<table:table-row table:number-rows-repeated=\"1000000\">"
       "<table:table-cell table:number-columns-repeated=\"10\" "
       "office:value-type=\"string\"><text:p><text:s text:c=\"90000\"/>"
       "</text:p></table:table-cell></table:table-row>",
       "данные книги заняли бы больше 768 МБ памяти при чтении ячеек листа "
       "\"S\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // Each case is measured on its own, so memory must stay under 50 MB for each refusal.
    const long before = PeakRssKb();
    const std::string error =
        ErrorOf([&] { Read(Content(Table("S", c.rows))); });
    EXPECT_LT(PeakRssKb() - before, 50 * 1024);
    // These are refusals, not damage: the message says the file was not opened.
    EXPECT_THAT(error, HasSubstr("Файл \"book.ods\" не открыт: "));
    EXPECT_THAT(error, HasSubstr(c.says));
  }
  // Within the cell budget a repeat stores every cell, and more of them
  // than the bound allows are refused as the book fills.
  sheetapp::ReadLimits small;
  // A bound of 10 stored cells. One repeated row gives 2 × 4 = 8 cells and reads; two of them give
  // 16 and are refused.
  small.stored_cells = 10;
  const std::string row =
      "<table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell table:number-columns-repeated=\"4\" "
      "office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
  const Book book = Read(Content(Table("S", row)), "", small);
  // The last repeated cell, row 2 column 4, holds the value, so the repeat was expanded in full.
  EXPECT_EQ(book.sheets()[0].GetValue(2, 4), Variant::R8(1));
  EXPECT_THAT(ErrorOf([&] { Read(Content(Table("S", row + row)), "", small); }),
              HasSubstr("в книге больше 10 ячеек"));
}

TEST(OdsReaderHostile, MarkupTricksEndInTheSystemsMessage) {
  std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<office:document-content" + std::string(kNamespaces) +
      "><office:body><office:spreadsheet><table:table table:name=\"S\">"
      "<table:table-row><table:table-cell office:value-type=\"string\">"
      "<text:p>&lol3;</text:p></table:table-cell></table:table-row>"
      "</table:table></office:spreadsheet></office:body>"
      "</office:document-content>";
  std::string deep;
  // 100000 unclosed spans. The read must stop once nesting goes deeper than 256, before it reaches
  // the unclosed end.
  for (int i = 0; i < 100000; ++i) deep += "<text:span>";
  std::string many_sheets;
  // i runs from 0 to 4096 inclusive, 4097 empty tables, one past the 4096 sheets allowed.
  for (int i = 0; i <= 4096; ++i) many_sheets += Table(std::to_string(i), "");
  struct Case {
    const char* what;
    std::string content;
    const char* says;
  };
  const Case cases[] = {
      {"billion laughs", laughs,
       "повреждён: часть content.xml, строка 2: объявление типа документа"},
      {"deep nesting",
       Content(Table("S", Row("<table:table-cell office:value-type=\"string\">"
                              "<text:p>" + deep))),
       "повреждён: часть content.xml, строка 2: элементы вложены глубже 256"},
      {"too many sheets", Content(many_sheets), "больше 4096 листов"},
      {"endless spaces",
       Content(Table("S", Row("<table:table-cell office:value-type=\"string\">"
                              "<text:p><text:s text:c=\"99999999999999999999\"/>"
                              "</text:p></table:table-cell>"))),
       "ячейка A1: текст длиннее 32767 знаков"},
      {"sheet without a name",
       Content("<table:table><table:table-row/></table:table>"),
       "у листа нет имени"},
      {"unclosed", Content("<table:table table:name=\"S\">"),
       "повреждён: часть content.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is read twice, once for each matcher, so the same content must fail the same way
    // both times.
    EXPECT_THAT(ErrorOf([&] { Read(c.content); }),
                HasSubstr("Файл \"book.ods\" "));
    EXPECT_THAT(ErrorOf([&] { Read(c.content); }), HasSubstr(c.says));
  }
  // styles.xml goes through the same checks.
  EXPECT_THAT(ErrorOf([&] { Read(Content(""), laughs); }),
              HasSubstr("часть styles.xml, строка 2: объявление типа"));
}

TEST(OdsReaderHostile, ZipBombsStopAtTheArchivesLimits) {
  // Parts that inflate past the limits, whether the archive says so
  // (refused before inflating) or claims a few bytes (read no further than
  // the claim), and an archive of more entries than a workbook has.
  constexpr uint64_t kMiB = 1 << 20;
  // 4 MiB for any one part and 5 MiB for all parts together.
  sheetapp::ReadLimits limits;
  limits.part_bytes = 4 * kMiB;
  limits.total_bytes = 5 * kMiB;
  uint32_t crc8 = 0;
  // Deflated zeros, 8 MiB here and 3 MiB below by the cases' stated sizes, with their checksums in
  // crc8 and crc3.
  const std::string zeros8 = testing_support::DeflatedZeros(8, crc8);
  uint32_t crc3 = 0;
  const std::string zeros3 = testing_support::DeflatedZeros(3, crc3);
  const ZipEntry mimetype{"mimetype",
                          "application/vnd.oasis.opendocument.spreadsheet",
                          false};
  const ZipEntry content{"content.xml", Content(Table("S", ""))};
  std::vector<ZipEntry> crowd = {mimetype, content};
  // With mimetype and content.xml, the crowd holds two more entries than io::kMaxZipEntries.
  for (uint64_t i = 0; i < io::kMaxZipEntries; ++i) {
    crowd.push_back({"Pictures/" + std::to_string(i), "", false});
  }
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* says;
  };
  const Case cases[] = {
      {"said", {mimetype, {"content.xml", zeros8, true, true, 8 * kMiB, crc8}},
       "не открыт: часть \"content.xml\" после распаковки больше 4 МБ"},
      // Read no further than claimed: what the claim holds is no XML.
      {"not said", {mimetype, {"content.xml", zeros8, true, true, 100, crc8}},
       "повреждён: часть content.xml, строка 1"},
      {"together",
       {mimetype, {"styles.xml", zeros3, true, true, 3 * kMiB, crc3},
        {"content.xml", zeros3, true, true, 3 * kMiB, crc3}},
       "не открыт: части архива после распаковки занимают больше 5 МБ"},
      {"crowd", crowd, "в архиве больше 16384"},
  };
  testing_support::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        dir.Write("bomb.ods", testing_support::BuildZip(c.entries));
    // These go through ReadOdsWithin with the tightened limits; the message quotes the scratch
    // path.
    const std::string error =
        ErrorOf([&] { sheetapp::ods::ReadOdsWithin(path, limits); });
    EXPECT_THAT(error, HasSubstr("Файл \"" + path + "\" "));
    EXPECT_THAT(error, HasSubstr(c.says));
  }
}

}  // namespace
