// The record forms of Excel 97-2003 workbooks that LibreOffice does not
// write, built byte by byte: compact numbers, inline and rich texts,
// shared strings split across CONTINUE records in every way the format
// allows, built-in number formats, formula results, sheet kinds and the
// active tab, column settings.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "base/bit_cast.h"
#include "formats/number_formats.h"
#include "ole/variant.h"
#include "xls/biff_records.h"
#include "workbook_files.h"
#include "sheetapp/testing/xls_reader_test_util.h"

namespace {

using ole::CellError;
using ole::Variant;
using ole::VarType;
using sheetapp::Book;
using namespace testing_support;

// Reads a workbook stream written into a compound file.
Book Open(const Bytes& stream) {
  // ReadXls runs inside dir's scope, so the written file is read before Open returns and dir goes
  // out of scope.
  ScratchDir dir;
  std::string path = dir.File("book.xls");
  // EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros work only in
  // functions that return void. A failed write is recorded, and the read still runs.
  EXPECT_TRUE(WriteCompound(path, {{"Workbook", stream}}));
  return sheetapp::ReadXls(path);
}

// Wraps the globals and one sheet's cell records into a workbook stream. The sheet has a Cyrillic
// name, so every test built on this helper also reads a non-Latin sheet name.
Book OpenSheet(const Bytes& globals, const Bytes& cells) {
  return Open(WorkbookStream(globals, {{u"Аркуш", cells}}));
}

void ExpectValue(const Variant& got, const Variant& want) {
  // The type is compared first, and fatally. A wrong kind stops here instead of comparing a number
  // with a string, and the message names the type that was actually read.
  ASSERT_EQ(got.type(), want.type()) << ole::VarTypeName(got.type());
  // Numbers and dates are compared within four ULPs. A value rebuilt from hundredths, such as 1234
  // / 100, need not match the literal 12.34 bit for bit. Every other kind is compared with
  // operator==.
  if (want.type() == VarType::R8 || want.type() == VarType::Date) {
    EXPECT_DOUBLE_EQ(got.NumberValue(), want.NumberValue());
  } else {
    EXPECT_TRUE(got == want);
  }
}

uint32_t RkInt(int32_t v, bool hundredths = false) {
  // Bits 31 to 2 hold the signed integer, bit 1 marks an integer and bit 0 asks for division by
  // 100. RkInt(1234) gives 1234 << 2 = 4936, then 4936 | 2 = 4938. Only 30 bits hold the number,
  // so the range is -536870912 to 536870911, and the cases below use both ends of it.
  return (static_cast<uint32_t>(v) << 2) | 2u | (hundredths ? 1u : 0u);
}
// The high 32 bits of a double whose low 32 bits are zero.
uint32_t RkFloat(double v, bool hundredths = false) {
  // Fits only doubles whose low word is zero and whose high word has its two lowest bits clear.
  // Examples are 1.25, with high word 0x3FF40000, and 0.5. The reader has to clear the two flag
  // bits before rebuilding the double.
  uint64_t bits = base::BitCast<uint64_t>(v);
  // For RkFloat(125, true), the high word of 125, 0x405F4000, gets bit 0 set, and the reader must
  // give 125 / 100 = 1.25.
  return static_cast<uint32_t>(bits >> 32) | (hundredths ? 1u : 0u);
}

// --- numbers ---

TEST(XlsRecords, NumbersInEveryForm) {
  // Case i is written at 0-based row i, column 0, and read back at 1-based row i + 1, column 1, as
  // the loop below does.
  struct Case {
    Bytes record;  // at row r (0-based), column 0
    double value;
  };
  // The RK cases cover integer and float, each with and without the hundredths flag. NUMBER
  // records carry full doubles that the RK forms cannot hold.
  const std::vector<Case> cases = {
      {Rk(0, 0, 0, RkInt(1234)), 1234},
      {Rk(1, 0, 0, RkInt(-5)), -5},
      {Rk(2, 0, 0, RkInt(1234, true)), 12.34},
      {Rk(3, 0, 0, RkInt(-1, true)), -0.01},
      {Rk(4, 0, 0, RkFloat(1.25)), 1.25},
      {Rk(5, 0, 0, RkFloat(125, true)), 1.25},
      {Rk(6, 0, 0, RkInt(536870911)), 536870911},
      {Rk(7, 0, 0, RkInt(-536870912)), -536870912},
      {Rk(8, 0, 0, RkFloat(-2.5)), -2.5},
      {Number(9, 0, 0, 3.141592653589793), 3.141592653589793},
      {Number(10, 0, 0, 1e300), 1e300},
      {Number(11, 0, 0, -4294967.2), -4294967.2},
  };
  Bytes cells;
  for (const Case& c : cases) cells = Cat({cells, c.record});
  // Three numbers in one MULRK: whole, double, whole in hundredths.
  cells = Cat({cells, Record(kMulRk, Body()
                                         .U16(20)
                                         .U16(3)
                                         .U16(0)
                                         .U32(RkInt(7))
                                         .U16(0)
                                         .U32(RkFloat(0.5))
                                         .U16(0)
                                         .U32(RkInt(-250, true))
                                         .U16(5))});
  Book book = OpenSheet({}, cells);
  const auto& sheet = book.sheets().at(0);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    ExpectValue(sheet.GetValue(static_cast<int>(i) + 1, 1),
                Variant::R8(cases[i].value));
  }
  // The MULRK holds row 20, first column 3, three (XF, RK) pairs, then its last column 5. Its
  // values therefore land at 1-based row 21, columns 4 to 6. RkInt(-250, true) reads as -250 / 100
  // = -2.5.
  ExpectValue(sheet.GetValue(21, 4), Variant::R8(7));
  ExpectValue(sheet.GetValue(21, 5), Variant::R8(0.5));
  ExpectValue(sheet.GetValue(21, 6), Variant::R8(-2.5));
  // The columns just before and just after the MULRK's range stay empty, so the reader takes the
  // range from the record's own first and last columns.
  EXPECT_FALSE(sheet.HasValue(21, 3));
  EXPECT_FALSE(sheet.HasValue(21, 7));
}

// --- texts ---

TEST(XlsRecords, InlineAndRichTexts) {
  // Case i sits at 0-based row i, column 1, and is read at 1-based row i + 1, column 2.
  struct Case {
    Bytes record;  // at row r, column 1 (0-based)
    const char* text;
  };
  auto label = [](uint16_t row, const std::u16string& s) {
    return Record(kLabel, Body().U16(row).U16(1).U16(0).Str(s));
  };
  // The emoji is a surrogate pair in UTF-16 and must come out as one four-byte UTF-8 character.
  // The empty LABEL must still give a text value, not a blank, since ExpectValue checks the type.
  const std::vector<Case> cases = {
      {label(0, u"Hello"), "Hello"},
      {label(1, u"Привіт, світ"), "Привіт, світ"},
      // Compressed characters are the first 256 code points.
      {label(2, u"caf\u00e9 \u00a7"), "café §"},
      {label(3, u"\U0001F600!"), "😀!"},
      {label(4, u""), ""},
      // RSTRING: the text, then formatting runs to skip.
      {Record(kRString, Body()
                            .U16(5)
                            .U16(1)
                            .U16(0)
                            .Str(u"Жирний текст")
                            .U16(2)
                            .U16(0)
                            .U16(1)
                            .U16(6)
                            .U16(0)),
       "Жирний текст"},
      // LABEL with rich-text options: run count before the characters,
      // runs after them.
      {Record(kLabel, Body()
                          .U16(6)
                          .U16(1)
                          .U16(0)
                          .U16(3)
                          .U8(0x08)
                          .U16(1)
                          .Chars(u"abc", false)
                          .U16(0)
                          .U16(1)),
       "abc"},
  };
  // The RSTRING carries two 4-byte runs after its text: character 0 with font 1, then character 6
  // with font 0. The rich LABEL has option byte 0x08 and one run after the characters. In both,
  // only the characters may reach the cell.
  Bytes cells;
  for (const Case& c : cases) cells = Cat({cells, c.record});
  Book book = OpenSheet({}, cells);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    ExpectValue(book.sheets()[0].GetValue(static_cast<int>(i) + 1, 2),
                Variant::Str(cases[i].text));
  }
}

// Shared string tables given as the bodies of SST and its CONTINUE
// records, each followed by the strings they must give.
struct SstCase {
  const char* name;
  std::vector<Bytes> pieces;  // SST body (after the two counts), CONTINUEs
  // The expected texts in table order. String i is placed in the sheet at 1-based row i + 1,
  // column 1.
  std::vector<std::string> strings;
  uint32_t claimed = 0;  // the unique count the SST claims; 0: the real one
};

// Gives gtest the case's name in failure messages instead of a byte dump of the struct.
void PrintTo(const SstCase& c, std::ostream* os) { *os << c.name; }

// The 16-bit character count and the option byte, with no run count or phonetic size, so it serves
// only plain strings. Bit 0 of the options means wide characters. Header(8, 0) gives the bytes 08
// 00 00.
Bytes Header(uint16_t cch, uint8_t options) {
  return Body().U16(cch).U8(options).bytes();
}

// In each case the character count covers all the pieces. A CONTINUE that goes on with characters
// starts with its own option byte, which may switch between compressed and wide. The first case
// has 4 compressed characters in the SST and 4 wide ones after option byte 1, 8 in all.
std::vector<SstCase> SstCases() {
  return {
      {"compressed then wide at a CONTINUE",
       {Cat({Header(8, 0), Body().Chars(u"abcd", false).bytes()}),
        Body().U8(1).Chars(u"ЖжЖж", true).bytes()},
       {"abcdЖжЖж"}},
      {"wide then compressed at a CONTINUE",
       {Cat({Header(5, 1), Body().Chars(u"Жж", true).bytes()}),
        Body().U8(0).Chars(u"xyz", false).bytes()},
       {"Жжxyz"}},
      {"characters start in the next record",
       {Header(3, 1), Body().U8(0).Chars(u"abc", false).bytes()},
       {"abc"}},
      {"a string split three ways",
       {Cat({Header(6, 0), Body().Chars(u"ab", false).bytes()}),
        Body().U8(1).Chars(u"цд", true).bytes(),
        Body().U8(0).Chars(u"ef", false).bytes()},
       {"abцдef"}},
      {"surrogate pair across a CONTINUE",
       {Cat({Header(2, 1), Body().U16(0xD83D).bytes()}),
        Body().U8(1).U16(0xDE00).bytes()},
       {"😀"}},
      {"rich text runs across a CONTINUE, no option byte for them",
       {Cat({Body().U16(3).U8(0x08).U16(2).bytes(),
             Body().Chars(u"abc", false).U16(0).U16(1).bytes()}),
        Cat({Body().U16(2).U16(0).bytes(), Header(2, 0),
             Body().Chars(u"de", false).bytes()})},
       {"abc", "de"}},
      {"phonetic data across a CONTINUE",
       {Cat({Body().U16(2).U8(0x05).U32(10).Chars(u"яю", true).bytes(),
             Bytes(6, 0xAB)}),
        Cat({Bytes(4, 0xCD), Header(1, 0), Body().Chars(u"z", false).bytes()})},
       {"яю", "z"}},
      {"runs and phonetic data together",
       {Cat({Body().U16(2).U8(0x0C).U16(1).U32(3).Chars(u"pq", false).bytes(),
             Body().U16(0).U16(0).bytes(), Bytes(3, 0x11), Header(0, 0),
             Header(1, 0), Body().Chars(u"r", false).bytes()})},
       {"pq", "", "r"}},
      {"a header at the start of a CONTINUE",
       {Cat({Header(2, 0), Body().Chars(u"ab", false).bytes()}),
        Cat({Header(2, 1), Body().Chars(u"ґє", true).bytes()})},
       {"ab", "ґє"}},
      {"a count of millions for two strings",
       {Cat({Header(1, 0), Body().Chars(u"a", false).bytes(), Header(1, 0),
             Body().Chars(u"b", false).bytes()})},
       {"a", "b"},
       0xFFFFFFFFu},
  };
}

// In the middle shapes, option byte 0 at the start of a CONTINUE overrides the wide flag of the
// header. A surrogate pair split between records must be joined before conversion. Runs continue
// into a CONTINUE raw, with no option byte, since only characters get one. A header that opens a
// record must not be taken for an option byte.
class XlsSharedStrings : public ::testing::TestWithParam<SstCase> {};

// The last shapes split 10 phonetic bytes 6 and 4. They also mix a run count, which comes before
// the phonetic size, with phonetic data and then an empty string. Finally a unique count of
// 0xFFFFFFFF is given for two strings, and both must still read correctly.
TEST_P(XlsSharedStrings, GiveTheirTexts) {
  const SstCase& c = GetParam();
  // A claimed count of 0 stands for the real one. The value is then written as both the total
  // count and the unique count.
  uint32_t unique =
      c.claimed ? c.claimed : static_cast<uint32_t>(c.strings.size());
  Bytes globals =
      Record(kSst, Cat({Body().U32(unique).U32(unique).bytes(), c.pieces[0]}));
  // Each further piece becomes its own CONTINUE record, placed right after the SST in the order
  // listed.
  for (size_t i = 1; i < c.pieces.size(); ++i) {
    globals = Cat({globals, Record(kContinue, c.pieces[i])});
  }
  Bytes cells;
  for (size_t i = 0; i < c.strings.size(); ++i) {
    // Each LABELSST sits at 0-based row i, column 0, with XF 0 and string index i, so the table
    // index and the row agree.
    cells = Cat({cells, LabelSst(static_cast<uint16_t>(i), 0, 0,
                                 static_cast<uint32_t>(i))});
  }
  Book book = OpenSheet(globals, cells);
  for (size_t i = 0; i < c.strings.size(); ++i) {
    SCOPED_TRACE("string " + std::to_string(i));
    ExpectValue(book.sheets()[0].GetValue(static_cast<int>(i) + 1, 1),
                Variant::Str(c.strings[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, XlsSharedStrings,
                         ::testing::ValuesIn(SstCases()),
                         CaseName());

// --- number formats and dates ---

TEST(XlsRecords, NumberFormatsDecideDates) {
  struct Case {
    uint16_t format;  // number format id of the cell's XF
    double value;
    bool date;
    const char* code;  // what the book keeps for the cell
  };
  // Ids 164 to 168 come from the FORMAT records below, and their code text decides whether they
  // are dates. "[Red]0.00" has its only d inside brackets, and in "d" 0 the d is quoted, so
  // neither counts as a date.
  const std::vector<Case> cases = {
      {14, 45351, true, "mm-dd-yy"},
      {15, 45351, true, "d-mmm-yy"},
      {22, 45351.75, true, "m/d/yy h:mm"},
      {18, 0.25, true, "h:mm AM/PM"},
      {45, 0.01, true, "mm:ss"},
      {46, 1.5, true, "[h]:mm:ss"},
      {47, 0.01, true, "mm:ss.0"},
      {0, 45351, false, "General"},
      {2, 45351, false, "0.00"},
      {49, 45351, false, "@"},
      {30, 45351, false, "General"},  // a locale's own, with no FORMAT
      {164, 45351.5, true, "yyyy-mm-dd hh:mm"},
      {165, 45351, false, "0.000"},
      {166, 45351, false, "[Red]0.00"},
      {167, 45351, false, "\"d\" 0"},
      {168, 45351, true, "dd.mm.yyyy"},  // FORMAT gives a built-in number
      {14, -1, false, "mm-dd-yy"},       // no date before 1899-12-30
      {14, 2958466, false, "mm-dd-yy"},  // nor after 9999-12-31
  };
  Bytes globals = Cat({Format(164, u"yyyy-mm-dd hh:mm"), Format(165, u"0.000"),
                       Format(166, u"[Red]0.00"), Format(167, u"\"d\" 0"),
                       Format(168, u"dd.mm.yyyy")});
  Bytes cells;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Cell i uses XF 16 + i, paired with the i-th Xf appended here, so cases and XFs must stay in
    // the same order. The FORMAT records come first in globals.
    globals = Cat({globals, Xf(cases[i].format)});
    cells = Cat({cells, Number(static_cast<uint16_t>(i), 0,
                               static_cast<uint16_t>(16 + i), cases[i].value)});
  }
  Book book = OpenSheet(globals, cells);
  const auto& sheet = book.sheets()[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("format " + std::to_string(cases[i].format) + " value " +
                 std::to_string(cases[i].value));
    int row = static_cast<int>(i) + 1;
    ExpectValue(sheet.GetValue(row, 1), cases[i].date
                                            ? Variant::Date(cases[i].value)
                                            : Variant::R8(cases[i].value));
    // Format gives the cell's index in the book's format list, and FormatCode turns that index
    // back into the code text the case expects.
    EXPECT_EQ(book.FormatCode(sheet.Format(row, 1)), cases[i].code);
  }
}

// Every built-in format of the table named by its id alone, with no FORMAT
// record: the table's code, and a date where the id shows one.
TEST(XlsRecords, EveryBuiltinIdReadsAsTheTablesCode) {
  // Every cell holds 1.5, so only the id can make one cell a Date and another an R8. Both the
  // table and the date test come from the library.
  const auto formats = sheetapp::BuiltinFormats();
  Bytes globals, cells;
  for (size_t i = 0; i < formats.size(); ++i) {
    globals = Cat({globals, Xf(formats[i].id)});
    // As above, cell i points at XF 16 + i, the i-th Xf appended.
    cells = Cat({cells, Number(static_cast<uint16_t>(i), 0,
                               static_cast<uint16_t>(16 + i), 1.5)});
  }
  Book book = OpenSheet(globals, cells);
  const auto& sheet = book.sheets()[0];
  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE("id " + std::to_string(formats[i].id));
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(book.FormatCode(sheet.Format(row, 1)), formats[i].code);
    ExpectValue(sheet.GetValue(row, 1),
                sheetapp::IsBuiltinDateFormat(formats[i].id)
                    ? Variant::Date(1.5)
                    : Variant::R8(1.5));
  }
}

TEST(XlsRecords, FormatOfABuiltinNumberOverriddenByTheFile) {
  // A FORMAT record for id 14 replaces that id's built-in code. The cell is still read as a date,
  // and the code kept is the file's.
  Book book = OpenSheet(Cat({Format(14, u"dd.mm.yyyy"), Xf(14)}),
                        Number(0, 0, 16, 45351));
  ExpectValue(book.sheets()[0].GetValue(1, 1), Variant::Date(45351));
  EXPECT_EQ(book.FormatCode(book.sheets()[0].Format(1, 1)), "dd.mm.yyyy");
}

// Dates of the 1904 system move to the 1900 system; a time of day alone
// stays the time it shows, as in an .xlsx file of either system.
TEST(XlsRecords, DatesOf1904SystemMoveTo1900TimesOfDayStay) {
  for (bool is1904 : {false, true}) {
    SCOPED_TRACE(is1904 ? "1904" : "1900");
    // XF 16 has id 14 and XF 17 has id 21, and the expectations read both as dates.
    Bytes globals =
        Cat({Record(kDate1904, Body().U16(is1904 ? 1 : 0)), Xf(14), Xf(21)});
    Bytes cells =
        Cat({Number(0, 0, 16, 43889), Rk(1, 0, 17, RkFloat(0.5)),
             Number(2, 0, 0, 43889), Formula(3, 0, 16, FormulaNumber(43889)),
             Number(4, 0, 17, 1), Number(5, 0, 17, 0.999)});
    Book book = OpenSheet(globals, cells);
    const auto& sheet = book.sheets()[0];
    // There are 1462 days between the two systems' day 0. In a 1904 file, 43889 reads as 43889 +
    // 1462 = 45351.
    const double shift = is1904 ? 1462 : 0;
    ExpectValue(sheet.GetValue(1, 1), Variant::Date(43889 + shift));
    ExpectValue(sheet.GetValue(2, 1), Variant::Date(0.5));
    ExpectValue(sheet.GetValue(3, 1), Variant::R8(43889));
    ExpectValue(sheet.GetValue(4, 1), Variant::Date(43889 + shift));
    // The value 1 is not below 1, so it names a day and moves to 1463. The value 0.999 is below 1,
    // so it is a time of day and stays as it is.
    ExpectValue(sheet.GetValue(5, 1), Variant::Date(1 + shift));
    ExpectValue(sheet.GetValue(6, 1), Variant::Date(0.999));
  }
}

// --- booleans, errors, blanks, formulas ---

TEST(XlsRecords, BooleansErrorsAndBlanks) {
  struct Case {
    Bytes record;  // at row r, column 0
    Variant value;
  };
  // BoolErr takes the row, column, XF, a value byte and whether that byte is an error code. Each
  // error byte pairs with the error listed beside it.
  const std::vector<Case> cases = {
      {BoolErr(0, 0, 0, 1, false), Variant::Bool(true)},
      {BoolErr(1, 0, 0, 0, false), Variant::Bool(false)},
      {BoolErr(2, 0, 0, 0x00, true), Variant::Error(CellError::Null)},
      {BoolErr(3, 0, 0, 0x07, true), Variant::Error(CellError::Div0)},
      {BoolErr(4, 0, 0, 0x0F, true), Variant::Error(CellError::Value)},
      {BoolErr(5, 0, 0, 0x17, true), Variant::Error(CellError::Ref)},
      {BoolErr(6, 0, 0, 0x1D, true), Variant::Error(CellError::Name)},
      {BoolErr(7, 0, 0, 0x24, true), Variant::Error(CellError::Num)},
      {BoolErr(8, 0, 0, 0x2A, true), Variant::Error(CellError::NA)},
  };
  Bytes cells;
  for (const Case& c : cases) cells = Cat({cells, c.record});
  // Blank cells: a format only where the XF has one.
  cells = Cat(
      {cells, Blank(20, 0, 16), Blank(20, 1, 0),
       Record(kMulBlank, Body().U16(21).U16(2).U16(16).U16(0).U16(16).U16(4))});
  // Xf(2) becomes XF 16, whose code is 0.00. Row 20 has blanks at column 0 with XF 16 and at
  // column 1 with XF 0. The MULBLANK is row 21, first column 2, XFs 16, 0 and 16, last column 4,
  // so it fills 1-based row 22, columns 3 to 5.
  Book book = OpenSheet(Xf(2), cells);
  const auto& sheet = book.sheets()[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    ExpectValue(sheet.GetValue(static_cast<int>(i) + 1, 1), cases[i].value);
  }
  // fixed2 is the book's index for 0.00, taken from a blank cell. A blank keeps its format but
  // holds no value.
  const uint16_t fixed2 = sheet.Format(21, 1);
  EXPECT_EQ(book.FormatCode(fixed2), "0.00");
  EXPECT_FALSE(sheet.HasValue(21, 1));
  // A blank with XF 0 gets format 0, like a cell that was never formatted, and the middle MULBLANK
  // cell does the same.
  EXPECT_EQ(sheet.Format(21, 2), 0);
  EXPECT_EQ(sheet.Format(22, 3), fixed2);
  EXPECT_EQ(sheet.Format(22, 4), 0);
  EXPECT_EQ(sheet.Format(22, 5), fixed2);
  EXPECT_FALSE(sheet.HasValue(22, 3) || sheet.HasValue(22, 5));
}

TEST(XlsRecords, FormulasByTheirCachedResults) {
  // Going by the expectations, FormulaOther kind 1 gives a boolean and kind 2 an error byte. Kind
  // 3 gives an empty text, and kind 0 a text taken from the STRING record that follows.
  Bytes cells = Cat({
      Formula(0, 0, 0, FormulaNumber(-7.5)),
      Formula(1, 0, 0, FormulaOther(1, 1)),
      Formula(2, 0, 0, FormulaOther(1, 0)),
      Formula(3, 0, 0, FormulaOther(2, 0x00)),
      Formula(4, 0, 0, FormulaOther(2, 0x2A)),
      Formula(5, 0, 0, FormulaOther(3)),
      // A text result comes in the STRING record, which may follow a
      // shared formula's record.
      Formula(6, 0, 0, FormulaOther(0)),
      Record(kShrFmla, Bytes(10, 0)),
      Record(kString, Body().Str(u"Результат")),
      // No STRING: the formula has no value to give.
      Formula(7, 0, 0, FormulaOther(0)),
      Number(8, 0, 0, 1),
      // A long text result continued in a CONTINUE record.
      Formula(9, 0, 0, FormulaOther(0)),
      Record(kString, Cat({Body().U16(6).U8(0).Chars(u"abc", false).bytes()})),
      Record(kContinue, Body().U8(1).Chars(u"жзи", true)),
  });
  Book book = OpenSheet({}, cells);
  const auto& sheet = book.sheets()[0];
  ExpectValue(sheet.GetValue(1, 1), Variant::R8(-7.5));
  ExpectValue(sheet.GetValue(2, 1), Variant::Bool(true));
  ExpectValue(sheet.GetValue(3, 1), Variant::Bool(false));
  ExpectValue(sheet.GetValue(4, 1), Variant::Error(CellError::Null));
  ExpectValue(sheet.GetValue(5, 1), Variant::Error(CellError::NA));
  ExpectValue(sheet.GetValue(6, 1), Variant::Str(""));
  // Kind 3 gives an empty text that still counts as a value, unlike a blank.
  EXPECT_TRUE(sheet.HasValue(6, 1));
  ExpectValue(sheet.GetValue(7, 1), Variant::Str("Результат"));
  // Row 7 (0-based) meets the NUMBER of row 8 before any STRING. It stays uncomputed, and that
  // NUMBER is not taken as its result. Row 6 found its STRING past the SHRFMLA, so it counts as
  // computed.
  EXPECT_TRUE(sheet.IsUncomputedFormula(8, 1));
  EXPECT_FALSE(sheet.IsUncomputedFormula(7, 1));
  ExpectValue(sheet.GetValue(9, 1), Variant::R8(1));
  // The six-character STRING ends after three compressed characters. The CONTINUE's option byte 1
  // switches to wide for the other three.
  ExpectValue(sheet.GetValue(10, 1), Variant::Str("abcжзи"));
}

// --- sheets ---

// Tabs: worksheet "A", chart "C", worksheet "B", dialog "D", worksheet "E".
std::vector<SheetSpec> MixedSheets() {
  // D differs from a worksheet only by its WSBOOL bytes 0x10 and 0x04. In B, reading must resume
  // after the embedded chart's EOF, since B's value 3 at row 1 comes after it.
  return {
      {u"A", Number(0, 0, 0, 1)},
      {u"C", Bytes{}, 2, 0x0020},
      {u"B",
       Cat({Number(0, 0, 0, 2),
            // A chart embedded in the sheet: its substream is not
            // the sheet's.
            Bof(0x0020), Number(5, 5, 0, 99), Eof(), Number(1, 0, 0, 3)})},
      {u"D",
       Cat({Record(kWsBool, Body().U8(0x10).U8(0x04)), Number(0, 0, 0, 4)})},
      {u"E", Number(0, 0, 0, 5)},
  };
}

TEST(XlsRecords, OnlyWorksheetsAreKeptAndTheActiveTabFollows) {
  struct Case {
    uint16_t tab;  // WINDOW1's active tab among all five
    int active;    // among the worksheets kept
  };
  // Tabs 0, 2 and 4 are A, B and E, which map to 0, 1 and 2 among the sheets kept. Tab 1 is the
  // chart and tab 3 the dialog, and 9 lies past the last of five tabs. All three fall back to the
  // first kept sheet, 0.
  for (const Case& c :
       std::vector<Case>{{0, 0}, {2, 1}, {4, 2}, {1, 0}, {3, 0}, {9, 0}}) {
    SCOPED_TRACE("tab " + std::to_string(c.tab));
    // Only the sixth field, the active tab, changes between cases.
    Bytes window = Record(kWindow1, Body()
                                        .U16(0)
                                        .U16(0)
                                        .U16(100)
                                        .U16(100)
                                        .U16(0x38)
                                        .U16(c.tab)
                                        .U16(0)
                                        .U16(1)
                                        .U16(600));
    Book book = Open(WorkbookStream(window, MixedSheets()));
    // Three of the five tabs survive, since the chart and the dialog are dropped.
    ASSERT_EQ(book.sheets().size(), 3u);
    EXPECT_EQ(book.sheets()[0].name(), "A");
    EXPECT_EQ(book.sheets()[1].name(), "B");
    EXPECT_EQ(book.sheets()[2].name(), "E");
    EXPECT_EQ(book.active_sheet, c.active);
    const auto& b = book.sheets()[1];
    // B gets 2 and 3 from its own records. Nothing appears at 1-based (6, 6), where the embedded
    // chart's NUMBER sat.
    ExpectValue(b.GetValue(1, 1), Variant::R8(2));
    ExpectValue(b.GetValue(2, 1), Variant::R8(3));
    EXPECT_FALSE(b.HasValue(6, 6));
  }
}

TEST(XlsRecords, ColumnWidthsAndFormats) {
  // The body holds the first and last 0-based column, the width, the XF, the option flags and a
  // zero field. Option value 1 hides the columns, as column 3 shows.
  auto colinfo = [](uint16_t first, uint16_t last, uint16_t width, uint16_t xf,
                    uint16_t options) {
    return Record(
        kColInfo,
        Body().U16(first).U16(last).U16(width).U16(xf).U16(options).U16(0));
  };
  Bytes cells = Cat({colinfo(0, 1, 3510, 16, 0), colinfo(2, 2, 5000, 0, 1),
                     colinfo(250, 256, 2340, 17, 0)});
  // Xf(3) becomes XF 16 with code #,##0 and Xf(14) becomes XF 17 with mm-dd-yy, the two XFs the
  // COLINFO records name.
  Book book = OpenSheet(Cat({Xf(3), Xf(14)}), cells);
  const auto& sheet = book.sheets()[0];
  const auto& widths = sheet.column_widths();
  const auto& formats = sheet.column_formats();
  // Entries are keyed by 1-based column. The range 0 to 1 fills columns 1 and 2, each with the
  // width converted from 3510.
  EXPECT_DOUBLE_EQ(widths.at(1), sheetapp::biff::ColumnWidthFromBiff(3510));
  EXPECT_DOUBLE_EQ(widths.at(2), widths.at(1));
  EXPECT_EQ(widths.at(3), 0);  // hidden
  EXPECT_EQ(formats.at(1), "#,##0");
  EXPECT_EQ(formats.at(2), "#,##0");
  // Column 3 uses XF 0, so it gets no format entry, though it still has a width entry of 0.
  EXPECT_EQ(formats.count(3), 0u);
  // The range that runs to column 257 stops at the grid's last column.
  for (int c = 251; c <= 256; ++c) {
    EXPECT_DOUBLE_EQ(widths.at(c), sheetapp::biff::ColumnWidthFromBiff(2340));
    EXPECT_EQ(formats.at(c), "mm-dd-yy");
  }
  // That makes nine widths: columns 1 to 3 and 251 to 256. The last record names 0-based columns
  // 250 to 256, seven in all, but only six of them fall inside the grid.
  EXPECT_EQ(widths.size(), 3u + 6u);
}

}  // namespace
