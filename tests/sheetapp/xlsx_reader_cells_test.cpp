// ReadXlsx on packages written by hand: every kind of cell value, formats
// and dates, positions without addresses, sheets found through
// relationships, column widths, and the errors of broken content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>

#include "base/bit_cast.h"
#include "formats/number_formats.h"
#include "ole/automation_error.h"
#include "workbook_files.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"

namespace {

using ole::CellError;
using ole::Variant;
using ::testing::HasSubstr;
using testing_support::Package;

// Counts the days from 1899-12-30 to the given date with std::chrono and returns them as a double,
// which matches the 1900 serial numbers for any date after February 1900. For example, 1900-01-01
// gives 2, and 2024-03-05 gives 45356, the serial that CellCases writes for that day.
double Serial(std::chrono::year_month_day d) {
  using namespace std::chrono;
  return static_cast<double>(
      (sys_days(d) - sys_days(year(1899) / December / 30)).count());
}

// Zips the package's entries, writes the archive under a new TempDir with the given file name, and
// reads it back with ReadXlsx. The Book is returned by value, so nothing the caller checks depends
// on the temporary file.
sheetapp::Book ReadPackage(const Package& pkg, const std::string& name =
                                                   "book.xlsx") {
  testing_support::TempDir dir;
  std::string path = dir.Write(name, testing_support::BuildZip(pkg.Entries()));
  return sheetapp::ReadXlsx(path);
}

// Writes the package as broken.xlsx and returns the text of the AutomationError that ReadXlsx
// throws. If the read succeeds it returns "(no error)", so substring checks fail and show that
// text. path_out is set before the read, so callers can look for the path in the message.
// Exceptions of any other type are not caught and reach the test.
std::string ReadError(const Package& pkg, std::string& path_out,
                      const testing_support::TempDir& dir) {
  path_out = dir.Write("broken.xlsx", testing_support::BuildZip(pkg.Entries()));
  try {
    sheetapp::ReadXlsx(path_out);
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  return "(no error)";
}

// Shared strings 0 to 4. Entry 1 joins its runs and keeps the trailing space marked preserve. In
// entry 2 the phonetic rPh text is left out. In entry 3 _x000D_ becomes a carriage return, _x005F_
// escapes the underscore so _x0041_ stays literal, and the two surrogate escapes join into one
// emoji. Entry 4 is an empty text.
const char* kSharedStrings =
    "<si><t>Товар</t></si>"
    "<si><r><t>Ва</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">говий "
    "</t></r></si>"
    "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>"
    "<si><t>a_x000D_b_x005F_x0041_ _xD83D__xDE00_</t></si>"
    "<si><t/></si>";

// Custom formats take ids 164 to 167. Per CellCases, 164 makes a date, 165 stays a plain number,
// 166 has only a colour section, and 167 shows a quoted d, which is literal text rather than a day
// code, so both 166 and 167 stay numbers.
const char* kFormats =
    "<numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[Red]0\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"&quot;d&quot;0\"/>";

// Cell style n uses the format named in the comment.
const char* kCellStyles =
    "<xf numFmtId=\"0\"/>"    // 0 General
    "<xf numFmtId=\"14\"/>"   // 1 built-in date
    "<xf numFmtId=\"164\"/>"  // 2 custom date and time
    "<xf numFmtId=\"165\"/>"  // 3 custom number
    "<xf numFmtId=\"46\"/>"   // 4 built-in elapsed time
    "<xf numFmtId=\"166\"/>"  // 5 colour only: a number
    "<xf numFmtId=\"167\"/>"  // 6 a quoted d: a number
    "<xf numFmtId=\"21\"/>";  // 7 built-in time

// One cell to read. CellsPackage gives its xml the address B plus the row number. format is the
// code that the cell's style must resolve to. uncomputed marks a formula that has no cached value
// to read.
struct CellCase {
  const char* xml;  // the c element, without its address
  // nullopt together with uncomputed false means the cell must hold no value at all.
  std::optional<Variant> want;  // nullopt: no value stored
  const char* format = "General";
  bool uncomputed = false;
};

// Here day is 45356, the serial of 2024-03-05. A str cell becomes an error only when its formula
// is not a quoted text literal and its cached text names an error. Otherwise the cached text is
// kept as text. #SPILL!, which has no CellError of its own, reads as Value. Style 99 is past the
// eight xf entries and reads as General. The t="d" ISO texts turn into serials; a time alone such
// as 18:00:00 gives 0.75.
std::vector<CellCase> CellCases() {
  const double day = Serial(std::chrono::year(2024) / 3 / 5);
  return {
      {"<c><v>42</v></c>", Variant::R8(42)},
      {"<c t=\"n\"><v>-1.25E-3</v></c>", Variant::R8(-0.00125)},
      {"<c t=\"n\"><v> 7 </v></c>", Variant::R8(7)},
      {"<c t=\"s\"><v>0</v></c>", Variant::Str("Товар")},
      {"<c t=\"s\"><v>1</v></c>", Variant::Str("Ваговий ")},
      {"<c t=\"s\"><v>2</v></c>", Variant::Str("漢字")},
      {"<c t=\"s\"><v>3</v></c>", Variant::Str("a\rb_x0041_ 😀")},
      {"<c t=\"s\"><v>4</v></c>", Variant::Str("")},
      {"<c t=\"inlineStr\"><is><t>Штучний</t></is></c>",
       Variant::Str("Штучний")},
      {"<c t=\"inlineStr\"><is><r><t>Тов</t></r><r><t>ар</t></r>"
       "<rPh><t>x</t></rPh></is></c>",
       Variant::Str("Товар")},
      {"<c t=\"inlineStr\"><is><t xml:space=\"preserve\">  x &amp; y </t>"
       "</is></c>",
       Variant::Str("  x & y ")},
      {"<c t=\"str\"><f>A1&amp;\"x\"</f><v>ab</v></c>", Variant::Str("ab")},
      {"<c t=\"str\"><f>\"\"</f><v></v></c>", Variant::Str("")},
      {"<c t=\"str\"><f>#N/A</f><v>#N/A</v></c>",
       Variant::Error(CellError::NA)},
      {"<c t=\"str\"><f>=#REF!</f><v>#REF!</v></c>",
       Variant::Error(CellError::Ref)},
      {"<c t=\"str\"><f>\"#N/A\"</f><v>#N/A</v></c>", Variant::Str("#N/A")},
      {"<c t=\"str\"><f>#N/A</f><v>x</v></c>", Variant::Str("x")},
      {"<c t=\"b\"><v>1</v></c>", Variant::Bool(true)},
      {"<c t=\"b\"><v>0</v></c>", Variant::Bool(false)},
      {"<c t=\"e\"><v>#DIV/0!</v></c>", Variant::Error(CellError::Div0)},
      {"<c t=\"e\"><f>NA()</f><v>#N/A</v></c>", Variant::Error(CellError::NA)},
      {"<c t=\"e\"><v>#SPILL!</v></c>", Variant::Error(CellError::Value)},
      {"<c><f>1+2</f><v>3</v></c>", Variant::R8(3)},
      {"<c t=\"b\"><f>TRUE()</f><v>1</v></c>", Variant::Bool(true)},
      {"<c><f>1+2</f></c>", std::nullopt, "General", true},
      {"<c><f>1+2</f><v/></c>", std::nullopt, "General", true},
      {"<c t=\"str\"><f>T(1)</f></c>", std::nullopt, "General", true},
      {"<c s=\"1\"><v>45356</v></c>", Variant::Date(day), "mm-dd-yy"},
      {"<c s=\"2\"><v>45356.5</v></c>", Variant::Date(day + 0.5),
       "dd.mm.yyyy hh:mm"},
      {"<c s=\"2\"><f>TODAY()</f><v>45356</v></c>", Variant::Date(day),
       "dd.mm.yyyy hh:mm"},
      {"<c s=\"4\"><v>1.5</v></c>", Variant::Date(1.5), "[h]:mm:ss"},
      {"<c s=\"7\"><v>0.75</v></c>", Variant::Date(0.75), "h:mm:ss"},
      {"<c s=\"3\"><v>2.5</v></c>", Variant::R8(2.5), "0.00"},
      {"<c s=\"5\"><v>3</v></c>", Variant::R8(3), "[Red]0"},
      {"<c s=\"6\"><v>4</v></c>", Variant::R8(4), "\"d\"0"},
      {"<c s=\"99\"><v>5</v></c>", Variant::R8(5)},
      {"<c t=\"d\"><v>2024-03-05T12:00:00</v></c>", Variant::Date(day + 0.5)},
      {"<c t=\"d\"><v>2024-03-05</v></c>", Variant::Date(day)},
      {"<c t=\"d\"><v>18:00:00</v></c>", Variant::Date(0.75)},
      {"<c t=\"d\"><v>2024-03-05T06:00:00.000Z</v></c>",
       Variant::Date(day + 0.25)},
      {"<c s=\"3\"/>", std::nullopt},
      {"<c><v></v></c>", std::nullopt},
      {"<c t=\"inlineStr\"/>", std::nullopt},
  };
}

// Case i goes into row i+1, column B. The address is inserted at index 2, right after "<c", which
// works because every case starts with "<c" followed by a space, ">" or "/". For example,
// "<c><v>42</v></c>" becomes "<c r=\"B1\"><v>42</v></c>". workbook_pr is passed through so that
// tests can choose the date system.
Package CellsPackage(const std::vector<CellCase>& cases,
                     const std::string& workbook_pr = "") {
  std::string rows;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string r = std::to_string(i + 1);
    std::string c = cases[i].xml;
    c.insert(2, " r=\"B" + r + "\"");  // after "<c"
    rows += "<row r=\"" + r + "\">" + c + "</row>";
  }
  Package pkg;
  pkg.sheets = {{"Товари", testing_support::SheetXml(rows)}};
  pkg.shared_strings = testing_support::SharedStringsXml(kSharedStrings);
  pkg.styles = testing_support::StylesXml(kFormats, kCellStyles);
  pkg.workbook_pr = workbook_pr;
  return pkg;
}

TEST(XlsxReaderCells, EveryKindOfValueReadsAsItsVariant) {
  std::vector<CellCase> cases = CellCases();
  sheetapp::Book book = ReadPackage(CellsPackage(cases));
  ASSERT_EQ(book.sheets().size(), 1u);
  const sheetapp::SheetData& sheet = book.sheets()[0];
  EXPECT_EQ(sheet.name(), "Товари");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].xml);
    int row = static_cast<int>(i + 1);
    // Nothing is written to column A, so a value found there would mean the B address had been
    // misread.
    EXPECT_FALSE(sheet.HasValue(row, 1));  // column A never written
    EXPECT_EQ(sheet.IsUncomputedFormula(row, 2), cases[i].uncomputed);
    if (cases[i].uncomputed) {
      EXPECT_TRUE(sheet.HasValue(row, 2));  // a formula is not empty
      continue;
    }
    if (!cases[i].want) {
      EXPECT_FALSE(sheet.HasValue(row, 2));
      continue;
    }
    // The variant type name is printed because a Date and an R8 with the same number would
    // otherwise give a message that is hard to read.
    EXPECT_EQ(sheet.GetValue(row, 2), *cases[i].want)
        << "got " << ole::VarTypeName(sheet.GetValue(row, 2).type());
    // The format is checked only for cells that read a value; uncomputed and empty cells have
    // already continued above.
    EXPECT_EQ(book.FormatCode(sheet.Format(row, 2)), cases[i].format);
  }
}

// Every built-in format of the table named by its id alone, with no numFmt
// of the part's own: the table's code, and a date where the id shows one.
TEST(XlsxReaderCells, EveryBuiltinIdReadsAsTheTablesCode) {
  // xf 0 is a General placeholder, so xf n, and row n, use formats[n-1]. For example, row 1 has
  // s="1", which names formats[0].id. The styles part gets no numFmt of its own.
  const auto formats = sheetapp::BuiltinFormats();
  std::string xfs = "<xf numFmtId=\"0\"/>";
  std::string rows;
  for (size_t i = 0; i < formats.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    xfs += "<xf numFmtId=\"" + std::to_string(formats[i].id) + "\"/>";
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"" + n +
            "\"><v>1.5</v></c></row>";
  }
  Package pkg;
  pkg.sheets = {{"Формати", testing_support::SheetXml(rows)}};
  pkg.styles = testing_support::StylesXml("", xfs);
  const sheetapp::Book book = ReadPackage(pkg);
  const sheetapp::SheetData& sheet = book.sheets()[0];
  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE("id " + std::to_string(formats[i].id));
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(book.FormatCode(sheet.Format(row, 1)), formats[i].code);
    // The same 1.5 must read as a date exactly when IsBuiltinDateFormat marks the id, and as a
    // plain number otherwise.
    EXPECT_EQ(sheet.GetValue(row, 1),
              sheetapp::IsBuiltinDateFormat(formats[i].id) ? Variant::Date(1.5)
                                                           : Variant::R8(1.5));
  }
}

TEST(XlsxReaderCells, Dates1904AreShiftedToThe1900System) {
  // The same day and time of day written in either system reads the same;
  // a time of day alone stays a time; plain numbers keep their value, ISO
  // dates name their day outright.
  const double day = Serial(std::chrono::year(2024) / 3 / 5);
  // 1904-01-01 is serial 1462 in the 1900 system. A 1904 file therefore writes day - 1462 for the
  // same day, and reading has to add 1462 back.
  const double epoch1904 = Serial(std::chrono::year(1904) / 1 / 1);
  for (bool mac : {false, true}) {
    SCOPED_TRACE(mac ? "1904" : "1900");
    // std::to_string keeps six decimals, which is enough for base + 0.25 to stay exact.
    double base = mac ? day - epoch1904 : day;
    std::string date = "<c s=\"2\"><v>" + std::to_string(base + 0.25) +
                       "</v></c>";
    // CellCase holds only the pointer from date.c_str(), so date has to outlive cases.
    std::vector<CellCase> cases = {
        {date.c_str(), std::nullopt},
        {"<c s=\"7\"><v>0.25</v></c>", std::nullopt},
        {"<c s=\"4\"><v>1.25</v></c>", std::nullopt},
        {"<c s=\"3\"><v>43893</v></c>", std::nullopt},
        {"<c t=\"d\"><v>2024-03-05</v></c>", std::nullopt},
    };
    sheetapp::Book book = ReadPackage(
        CellsPackage(cases, mac ? "<workbookPr date1904=\"1\"/>"
                                : "<workbookPr date1904=\"0\"/>"));
    const sheetapp::SheetData& s = book.sheets()[0];
    EXPECT_EQ(s.GetValue(1, 2), Variant::Date(day + 0.25));
    EXPECT_EQ(s.GetValue(2, 2), Variant::Date(0.25));
    // In a 1904 file, the elapsed time in [h]:mm:ss is shifted like a date, while the time-of-day
    // style 7 is not. The plain number under style 3 and the ISO date keep their value in both
    // systems.
    EXPECT_EQ(s.GetValue(3, 2), Variant::Date(mac ? epoch1904 + 1.25 : 1.25));
    EXPECT_EQ(s.GetValue(4, 2), Variant::R8(43893));
    EXPECT_EQ(s.GetValue(5, 2), Variant::Date(day));
  }
}

struct NumberAt {
  int row, col;
  double v;
};

// The sheet holds these numbers and no other value.
void ExpectNumbersOnly(const sheetapp::SheetData& s,
                       std::initializer_list<NumberAt> want) {
  // Counts every stored value over rows 1 to MaxRow and columns 1 to RowLength. If this count
  // equals the number of expected entries, any value in a place not listed shows up as a count
  // mismatch.
  int stored = 0;
  for (int r = 1; r <= s.MaxRow(); ++r) {
    for (int c = 1; c <= s.RowLength(r); ++c) stored += s.HasValue(r, c);
  }
  EXPECT_EQ(stored, static_cast<int>(want.size()));
  for (const NumberAt& w : want) {
    EXPECT_EQ(s.GetValue(w.row, w.col), Variant::R8(w.v))
        << "row " << w.row << " col " << w.col;
  }
}

// A row without r follows the previous row, and a cell without r follows the previous cell. An
// address moves both. In row 4, after 3 in A4 and 4 in D4, the next cell is E4 (5). The next row
// is 5: C5 is written but holds no value, so 6 lands in D5. Row 7 is empty. The row after it would
// be 8, but B9 moves it to 9, so 8 goes to C9 and the last row is 10.
TEST(XlsxReaderCells, CellsAndRowsWithoutAddressesFollowInOrder) {
  Package pkg;
  pkg.sheets = {{"S", testing_support::SheetXml(
                          "<row><c><v>1</v></c><c><v>2</v></c></row>"
                          "<row r=\"4\"><c><v>3</v></c><c r=\"D4\"><v>4</v>"
                          "</c><c><v>5</v></c></row>"
                          "<row><c r=\"C5\"/><c><v>6</v></c></row>"
                          "<row r=\"7\"/>"
                          "<row><c r=\"B9\"><v>7</v></c><c><v>8</v></c></row>"
                          "<row><c><v>9</v></c></row>")}};
  sheetapp::Book book = ReadPackage(pkg);
  const sheetapp::SheetData& s = book.sheets()[0];
  ExpectNumbersOnly(s, {{1, 1, 1}, {1, 2, 2}, {4, 1, 3}, {4, 4, 4}, {4, 5, 5},
                        {5, 4, 6}, {9, 2, 7}, {9, 3, 8}, {10, 1, 9}});
  EXPECT_EQ(s.MaxRow(), 10);
}

// A cell's address is checked against its row's number as written in
// the row before: an address that only starts or ends like it, or spells
// it with leading zeros, still names the row its digits say.
TEST(XlsxReaderCells, AddressesNamingAnotherRowMoveThere) {
  // Inside row 1, B10 and C010 both land in row 10, and D100 in row 100. Inside row 120, the
  // lowercase e120 still lands on E120, and F1200 and G12000 go to rows 1200 and 12000 even though
  // they start with "120".
  Package pkg;
  pkg.sheets = {{"S", testing_support::SheetXml(
                          "<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                          "<c r=\"B10\"><v>2</v></c><c r=\"C010\"><v>3</v></c>"
                          "<c r=\"D100\"><v>4</v></c></row>"
                          "<row r=\"120\"><c r=\"e120\"><v>5</v></c>"
                          "<c r=\"F1200\"><v>6</v></c><c r=\"G12000\"><v>7</v>"
                          "</c></row>")}};
  sheetapp::Book book = ReadPackage(pkg);
  const sheetapp::SheetData& s = book.sheets()[0];
  ExpectNumbersOnly(s, {{1, 1, 1}, {10, 2, 2}, {10, 3, 3}, {100, 4, 4},
                        {120, 5, 5}, {1200, 6, 6}, {12000, 7, 7}});
}

// Texts of numbers as std::from_chars reads them: the edges of plain
// decimals (signs, leading zeros, 2^53, nineteen digits and more, many
// places after the point) and what is not one (exponents, a bare point),
// then decimals of every length and every place of the point.
std::vector<std::string> NumberTexts() {
  // The fixed texts come first: edge cases of signs, zeros, 2^53 ± 1, long integers, small
  // fractions, exponents, and a bare point at either end.
  std::vector<std::string> texts = {
      "0", "-0", "-0.0", "007", "-007.50", " 12 ", "\t3\n", "4820000000001",
      "79.19", "1.237", "0.1", "0.3", "2.675", "-1.005", "9007199254740991",
      "9007199254740992", "9007199254740993", "-9007199254740993",
      "900719925474099.3", "9007199254740.993", "1234567890123456789",
      "9999999999999999999", "12345678901234567890", "18446744073709551617",
      "0.0000000000000000001", "0.00000000000000000001",
      "0000000000000000000000000000000000000000001", "0.1234567890123456789",
      "1e3", "1E-3", "-2.5e-300", "1.5e300", ".5", "5.", "-.25"};
  // A 64-bit linear congruential step, taking bits 33 and up for each digit, makes the same list
  // on every run.
  uint64_t seed = 0x9E3779B97F4A7C15u;  // any fixed start will do
  auto next_digit = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<char>('0' + (seed >> 33) % 10);
  };
  // This adds 4 texts for each length from 1 to 21 and each point position, 924 in all. point 0
  // adds no point, and odd rounds add a minus sign. For example, length 3 with point 1 gives
  // "d.dd". Leading zeros happen at random.
  for (int length = 1; length <= 21; ++length) {
    for (int point = 0; point < length; ++point) {
      for (int round = 0; round < 4; ++round) {
        std::string t;
        for (int i = 0; i < length; ++i) t += next_digit();
        if (point > 0) t.insert(static_cast<size_t>(point), ".");
        if (round % 2 == 1) t.insert(0, "-");
        texts.push_back(t);
      }
    }
  }
  return texts;
}

TEST(XlsxReaderCells, NumbersReadBitForBitAsFromCharsReadsThem) {
  const std::vector<std::string> texts = NumberTexts();
  std::string rows;
  for (const std::string& t : texts) rows += "<row><c><v>" + t + "</v></c></row>";
  Package pkg;
  pkg.sheets = {{"S", testing_support::SheetXml(rows)}};
  sheetapp::Book book = ReadPackage(pkg);
  const sheetapp::SheetData& s = book.sheets()[0];
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    std::string_view v = texts[i];
    // The surrounding spaces, tabs and newlines are trimmed first, as the reader does for " 12 "
    // and "\t3\n". from_chars would not skip them.
    v.remove_prefix(std::min(v.find_first_not_of(" \t\n"), v.size()));
    v.remove_suffix(v.size() - v.find_last_not_of(" \t\n") - 1);
    double want = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), want);
    // Every text in the list has to be one that from_chars takes whole. That is why "+1", which
    // from_chars refuses, appears only among the broken cases.
    ASSERT_TRUE(ec == std::errc() && end == v.data() + v.size());
    const Variant got = s.GetValue(static_cast<int>(i + 1), 1);
    ASSERT_EQ(got.type(), ole::VarType::R8);
    // The bits are compared, not the values, so -0 is told apart from 0 and every rounding has to
    // match from_chars exactly.
    EXPECT_EQ(base::BitCast<uint64_t>(got.AsR8()), base::BitCast<uint64_t>(want))
        << got.AsR8() << " != " << want;
  }
}

// Relationship a points to /Parts/Z.xml, but the entry is parts/z.xml, so targets are matched
// without regard to letter case. b resolves against book/ to book/sheets/sheet1.xml, and d
// resolves through ".." and "." to other/x.xml. The chart sheet c has no entry and is dropped,
// while the other sheets keep their workbook order.
TEST(XlsxReaderCells, SheetsComeInWorkbookOrderThroughRelationships) {
  // Part names unrelated to the order, targets absolute, relative with
  // "..", in other letter case; a chart sheet between the worksheets; the
  // workbook part itself not at xl/workbook.xml.
  auto sheet = [](int v) {
    return testing_support::SheetXml("<row r=\"1\"><c r=\"A1\"><v>" +
                               std::to_string(v) + "</v></c></row>");
  };
  std::string wb = std::string("<workbook xmlns=\"") + testing_support::kMainNs +
                   "\" xmlns:rel=\"" + testing_support::kRelNs +
                   "\"><bookViews><workbookView activeTab=\"3\"/>"
                   "</bookViews><sheets>"
                   "<sheet name=\"Товари\" sheetId=\"1\" rel:id=\"a\"/>"
                   "<sheet name=\"Діаграма\" sheetId=\"2\" rel:id=\"c\"/>"
                   "<sheet name=\"Групи\" sheetId=\"3\" rel:id=\"b\"/>"
                   "<sheet name=\"Знижки\" sheetId=\"4\" rel:id=\"d\"/>"
                   "</sheets></workbook>";
  std::vector<testing_support::ZipEntry> entries = {
      {"_rels/.rels",
       testing_support::RelsXml({{"r1", "officeDocument", "/book/main.xml"}})},
      {"book/main.xml", wb},
      {"book/_rels/main.xml.rels",
       testing_support::RelsXml({{"a", "worksheet", "/Parts/Z.xml"},
                           {"b", "worksheet", "sheets/sheet1.xml"},
                           {"c", "chartsheet", "charts/c.xml"},
                           {"d", "worksheet", "../other/./x.xml"}})},
      {"parts/z.xml", sheet(1)},
      {"book/sheets/sheet1.xml", sheet(2)},
      {"other/x.xml", sheet(3)},
  };
  testing_support::TempDir dir;
  sheetapp::Book book = sheetapp::ReadXlsx(
      dir.Write("order.xlsx", testing_support::BuildZip(entries)));
  ASSERT_EQ(book.sheets().size(), 3u);
  const char* names[] = {"Товари", "Групи", "Знижки"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(book.sheets()[i].name(), names[i]);
    EXPECT_EQ(book.sheets()[i].GetValue(1, 1), Variant::R8(i + 1));
  }
  // activeTab 3 counts the chart sheet. Once that sheet is dropped, the same sheet, Знижки, is
  // index 2.
  EXPECT_EQ(book.active_sheet, 2);
}

TEST(XlsxReaderCells, ColumnWidthsAndFormatsAreKept) {
  Package pkg;
  pkg.styles = testing_support::StylesXml(kFormats, kCellStyles);
  pkg.sheets = {{"S", testing_support::SheetXml(
                          "", "<cols>"
                              "<col min=\"1\" max=\"1\" width=\"13.7109375\" "
                              "customWidth=\"1\"/>"
                              "<col min=\"3\" max=\"4\" width=\"9.140625\" "
                              "style=\"3\"/>"
                              "<col min=\"4\" max=\"5\" width=\"20\" "
                              "hidden=\"1\"/>"
                              "<col min=\"7\" max=\"7\" style=\"2\"/>"
                              "</cols>")}};
  sheetapp::Book book = ReadPackage(pkg);
  const sheetapp::SheetData& s = book.sheets()[0];
  // File widths count the cell padding (5 px of 7 px digits).
  std::map<int, double> widths = {{1, 13}, {3, 8.43}, {4, 8.43}, {5, 0}};
  EXPECT_EQ(s.column_widths(), widths);
  std::map<int, std::string> formats = {
      {3, "0.00"}, {4, "0.00"}, {7, "dd.mm.yyyy hh:mm"}};
  EXPECT_EQ(s.column_formats(), formats);
}

TEST(XlsxReaderCells, BrokenContentNamesFileSheetAndLine) {
  struct Case {
    std::string rows;
    std::vector<std::string> expect;  // substrings of the message
  };
  // 98,302 characters, far past the 32,767 limit however the length is counted.
  const std::string kLongText(32767 * 3 + 1, 'x');
  // Refused cases: string index 5 in a one-entry table, XFE (one column past XFD), row 1,048,577
  // (one past the grid), a style with a trailing space, and a style of 2^32. In the case with "1."
  // in A1 and "1.5." in B1, the message names B1, which shows that "1." is accepted.
  const std::vector<Case> cases = {
      {"<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n<c r=\"B1\"><v>2</c>",
       {"лист \"Товари\", строка 4",
        "закрывающий тег не соответствует открывающему"}},
      {"<row r=\"1\">\n\n<c r=\"C1\"><v>1,5</v></c></row>",
       {"строка 4", "ячейка C1", "не число", "1,5"}},
      {"<row><c t=\"s\"><v>5</v></c></row>",
       {"ячейка A1: в таблице строк нет строки №5"}},
      {"<row><c t=\"s\"><v>-1</v></c></row>",
       {"ячейка A1: неверный номер строки в таблице строк \"-1\""}},
      {"<row><c t=\"x\"><v>1</v></c></row>", {"тип ячейки \"x\""}},
      {"<row><c t=\"b\"><v>2</v></c></row>",
       {"ячейка A1: не логическое значение \"2\""}},
      {"<row><c t=\"d\"><v>2024-13-01</v></c></row>",
       {"ячейка A1: не дата \"2024-13-01\""}},
      {"<row><c r=\"XFE1\"><v>1</v></c></row>", {"XFE1", "за пределами"}},
      {"<row><c r=\"A1048577\"><v>1</v></c></row>",
       {"A1048577", "за пределами"}},
      {"<row r=\"1048577\"><c><v>1</v></c></row>", {"за пределами"}},
      {"<row><c r=\"1A\"><v>1</v></c></row>", {"адрес ячейки \"1A\""}},
      {"<row><c r=\"B$2\"><v>1</v></c></row>", {"B$2"}},
      {"<row><c t=\"inlineStr\"><is><t>" + kLongText + "</t></is></c></row>",
       {"ячейка A1: текст длиннее 32767 знаков"}},
      {"<row><c r=\"C2\" s=\"x\"><v>1</v></c></row>",
       {"ячейка C2: неверный номер стиля"}},
      {"<row><c s=\"1 \"><v>1</v></c></row>", {"ячейка A1: неверный номер стиля"}},
      {"<row><c s=\"4294967296\"><v>1</v></c></row>",
       {"ячейка A1: неверный номер стиля"}},
      {"<row><c><v>+1</v></c></row>", {"ячейка A1: не число \"+1\""}},
      {"<row><c><v>1.</v></c><c><v>1.5.</v></c></row>",
       {"ячейка B1: не число \"1.5.\""}},
      {"<row><c><v>-</v></c></row>", {"ячейка A1: не число \"-\""}},
      {"<row><c><v>1</v></c>&bogus;</row>",
       {"ссылка на неизвестную сущность"}},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.substr(0, 80));
    Package pkg;
    pkg.sheets = {{"Товари", testing_support::SheetXml(c.rows)}};
    pkg.shared_strings = testing_support::SharedStringsXml("<si><t>a</t></si>");
    std::string path;
    std::string msg = ReadError(pkg, path, dir);
    // Every message has to name the path that ReadError wrote, whatever the fault.
    EXPECT_THAT(msg, HasSubstr("Файл \"" + path + "\" повреждён"));
    for (const std::string& s : c.expect) EXPECT_THAT(msg, HasSubstr(s));
  }
}

TEST(XlsxReaderCells, RowOfMoreThanTheGridsColumnsIsRefused) {
  // Cells without addresses run past XFD.
  std::string row = "<row>";
  // Each cell has no address and takes the next column, so the 16,385th one would be XFE1.
  for (int i = 0; i < 16385; ++i) row += "<c><v>1</v></c>";
  Package pkg;
  pkg.sheets = {{"S", testing_support::SheetXml(row + "</row>")}};
  testing_support::TempDir dir;
  std::string path;
  EXPECT_THAT(ReadError(pkg, path, dir), HasSubstr("XFE1"));
  // One fewer fits exactly.
  pkg.sheets = {{"S", testing_support::SheetXml(row.substr(0, row.size() - 15) +
                                          "</row>")}};
  sheetapp::Book book = ReadPackage(pkg);
  EXPECT_EQ(book.sheets()[0].MaxCol(), 16384);
  EXPECT_TRUE(book.sheets()[0].HasValue(1, 16384));
}

}  // namespace
