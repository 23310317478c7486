// Sheets read as their rows are asked for: whatever the order of the
// questions, the answers are those of the sheet read whole at Open; a
// sheet of far-apart or empty rows is read without holding them; a damage
// late in a sheet is raised in the words of a file that does not open,
// and raised again for every later question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ole/automation.h"
#include "ole/automation_error.h"
#include "ole/variant_conv.h"
#include "ods/reader_parts.h"
#include "sheetapp/embedded_excel.h"
#include "sheetapp/testing/ods_fixtures.h"
#include "sheetapp/testing/xls_reader_test_util.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "workbook_files.h"

namespace {

using ole::Variant;
using testing_support::Package;
using testing_support::SheetXml;

constexpr int kRows = 300;
constexpr int kCols = 5;

// Row r of the first sheet: a shared string, a number, a date (style 1),
// an inline string and, on every seventh row only, a bool. Rows that are
// multiples of 11 are missing; row 13 comes without its number and its
// cells without addresses; a formatted empty cell sits in row 20.
std::string GoodsXml() {
  std::string rows;
  for (int r = 1; r <= kRows; ++r) {
    if (r % 11 == 0) continue;
    const std::string n = std::to_string(r);
    if (r == 13) {
      rows += "<row><c t=\"s\"><v>" + std::to_string(r % 3) + "</v></c><c><v>" +
              n + ".5</v></c></row>";
      continue;
    }
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
            std::to_string(r % 3) + "</v></c><c r=\"B" + n + "\"><v>" + n +
            ".25</v></c><c r=\"C" + n + "\" s=\"1\"><v>" +
            std::to_string(45000 + r) + "</v></c><c r=\"D" + n +
            "\" t=\"inlineStr\"><is><t>рядок " + n + "</t></is></c>";
    if (r % 7 == 0) rows += "<c r=\"E" + n + "\" t=\"b\"><v>1</v></c>";
    if (r == 20) rows += "<c r=\"F20\" s=\"1\"/>";
    rows += "</row>";
  }
  return SheetXml(rows, "<dimension ref=\"A1:F300\"/><cols><col min=\"3\" "
                        "max=\"3\" width=\"12\" style=\"1\"/></cols>");
}

std::string GroupsXml() {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n +
            "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>Група " + n +
            "</t></is></c></row>";
  }
  return SheetXml(rows);
}

Package TwoSheets() {
  Package pkg;
  pkg.sheets = {{"Товари", GoodsXml()}, {"Групи", GroupsXml()}};
  pkg.shared_strings = testing_support::SharedStringsXml(
      "<si><t>нуль</t></si><si><t>один</t></si><si><t>два</t></si>");
  pkg.styles = testing_support::StylesXml(
      "", "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>");
  return pkg;
}

// One question put to an open book: a row of a sheet (A..F), a sheet's
// used range, whether rows follow one, or a write.
struct Ask {
  enum Kind { Row, Used, After, Write } kind;
  int sheet;
  int row;
};

class OpenBook {
 public:
  explicit OpenBook(const std::string& path)
      : app_(sheetapp::CreateEmbeddedExcel()),
        book_(app_->Workbooks()->Open(path)) {}

  // The answer as text, so that answers compare whole.
  std::string Answer(const Ask& ask) {
    std::shared_ptr<ole::Worksheet> sheet =
        book_->Worksheets()->Item(ask.sheet);
    switch (ask.kind) {
      case Ask::Row: {
        const std::string n = std::to_string(ask.row);
        const Variant v = sheet->GetRange("A" + n, "F" + n)->Value();
        std::string text;
        for (int c = 1; c <= 6; ++c) {
          const Variant& cell = v.AsArray()->at(1, c);
          text += std::string(ole::VarTypeName(cell.type())) + ":" +
                  (cell.IsEmpty() ? "" : ole::VarToText(cell)) + "|";
        }
        return text;
      }
      case Ask::Used: {
        std::shared_ptr<ole::Range> used = sheet->UsedRange();
        return std::to_string(used->RowCount()) + "x" +
               std::to_string(used->ColumnCount());
      }
      case Ask::After:
        return sheet->HasUsedRowsAfter(ask.row) ? "more" : "end";
      case Ask::Write:
        sheet->Cells()->Item(ask.row, 2)->SetValue(Variant::R8(-1));
        return "written";
    }
    return {};
  }

  // Every sheet read whole first, as the book was read at Open before.
  void ReadWhole() {
    for (int i = 1; i <= book_->Worksheets()->Count(); ++i) {
      book_->Worksheets()->Item(i)->UsedRange();
    }
  }

  ole::Workbook& book() { return *book_; }

 private:
  std::shared_ptr<ole::Application> app_;
  std::shared_ptr<ole::Workbook> book_;
};

std::vector<Ask> InOrder(int sheet, int from, int to) {
  std::vector<Ask> asks;
  for (int r = from; r <= to; ++r) asks.push_back({Ask::Row, sheet, r});
  return asks;
}

// As a conversion reads: a row, then whether any follows.
std::vector<Ask> DownToTheEnd(int sheet, int last) {
  std::vector<Ask> asks;
  for (int r = 1; r <= last + 1; ++r) {
    asks.push_back({Ask::After, sheet, r - 1});
    asks.push_back({Ask::Row, sheet, r});
  }
  return asks;
}

struct OrderCase {
  const char* name;
  std::function<std::vector<Ask>()> asks;
};

std::vector<Ask> Joined(std::vector<std::vector<Ask>> parts) {
  std::vector<Ask> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const OrderCase kOrders[] = {
    {"InOrder", [] { return InOrder(1, 1, kRows + 2); }},
    {"DownToTheEnd", [] { return DownToTheEnd(1, kRows); }},
    {"Backwards",
     [] {
       std::vector<Ask> asks = InOrder(1, 1, kRows);
       return std::vector<Ask>(asks.rbegin(), asks.rend());
     }},
    {"EachTwice",
     [] {
       std::vector<Ask> asks;
       for (int r = 1; r <= kRows; ++r) {
         asks.push_back({Ask::Row, 1, r});
         asks.push_back({Ask::Row, 1, r});
       }
       return asks;
     }},
    {"BackAfterPassing",
     [] {
       return Joined({InOrder(1, 1, 150), InOrder(1, 5, 8),
                      {{Ask::After, 1, 100}}, InOrder(1, 140, 160)});
     }},
    {"FarAheadThenBack",
     [] {
       return Joined({{{Ask::Row, 1, 290}, {Ask::Row, 1, 2}},
                      InOrder(1, 280, kRows + 1)});
     }},
    {"AcrossSheets",
     [] {
       std::vector<Ask> asks;
       for (int r = 1; r <= 45; ++r) {
         asks.push_back({Ask::Row, 2, r});
         asks.push_back({Ask::Row, 1, r * 6});
         asks.push_back({Ask::After, 2, r});
       }
       return asks;
     }},
    {"UsedRangeMidway",
     [] {
       return Joined({InOrder(1, 1, 30), {{Ask::Used, 1, 0}},
                      InOrder(1, 31, 60), {{Ask::After, 1, kRows}}});
     }},
    {"WriteMidway",
     [] {
       return Joined({InOrder(1, 1, 30), {{Ask::Write, 1, 10}},
                      InOrder(1, 8, 12), InOrder(1, 31, 40),
                      {{Ask::Used, 1, 0}}});
     }},
};

// The book as each format holds it, and an .ods with what a table can
// hold beside plain rows (ods_fixtures.h): (file, name in the test's).
const std::pair<const char*, const char*> kOrderFiles[] = {
    {"book.xlsx", "Xlsx"},
    {"book.xls", "Xls"},
    {"book.ods", "Ods"},
    {"crafted.ods", "CraftedOds"},
};

class StreamingOrderTest
    : public ::testing::TestWithParam<
          std::tuple<OrderCase, std::pair<const char*, const char*>>> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    const std::string xlsx = dir_->Write(
        "book.xlsx", testing_support::BuildZip(TwoSheets().Entries()));
    OpenBook whole(xlsx);
    whole.book().SaveAs(dir_->File("book.xls"));
    whole.book().SaveAs(dir_->File("book.ods"));
    dir_->Write("crafted.ods", testing_support::OdsPackage(
                                   testing_support::CraftedOdsContent()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static testing_support::TempDir* dir_;
};

testing_support::TempDir* StreamingOrderTest::dir_ = nullptr;

TEST_P(StreamingOrderTest, AnswersAsTheBookReadWhole) {
  const auto& [order, file] = GetParam();
  const std::string path = dir_->File(file.first);
  OpenBook asked(path);
  OpenBook whole(path);
  whole.ReadWhole();
  const std::vector<Ask> asks = order.asks();
  for (size_t i = 0; i < asks.size(); ++i) {
    ASSERT_EQ(asked.Answer(asks[i]), whole.Answer(asks[i]))
        << "question " << i << ": kind " << asks[i].kind << ", sheet "
        << asks[i].sheet << ", row " << asks[i].row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StreamingOrderTest,
    ::testing::Combine(::testing::ValuesIn(kOrders),
                       ::testing::ValuesIn(kOrderFiles)),
    [](const auto& test_param) {
      return std::string(std::get<0>(test_param.param).name) +
             std::get<1>(test_param.param).second;
    });

// The answers do not depend on what is read: the first sheet's row 7 and
// the end of its data, as the fixture holds them.
TEST(StreamingOrderFixture, HoldsWhatTheCasesCompare) {
  testing_support::TempDir dir;
  OpenBook book(dir.Write("b.xlsx",
                          testing_support::BuildZip(TwoSheets().Entries())));
  EXPECT_EQ(book.Answer({Ask::Row, 1, 7}),
            "VT_BSTR:один|VT_R8:7.25|VT_DATE:" +
                ole::VarToText(Variant::Date(45007)) +
                "|VT_BSTR:рядок 7|VT_BOOL:" +
                ole::VarToText(Variant::Bool(true)) + "|VT_EMPTY:|");
  EXPECT_EQ(book.Answer({Ask::After, 1, kRows - 1}), "more");
  EXPECT_EQ(book.Answer({Ask::After, 1, kRows}), "end");
}

// --- rows the store never holds ---

struct SparseCase {
  const char* name;
  // .xlsx: the rows of sheetData; .ods: the rows of the table.
  std::string sheet_data;
  std::string before;  // .xlsx: ahead of sheetData
  int last_row;        // the one row after row 1 with a value of 2
  bool ods = false;
  // Column A of the rows between; none when they are empty.
  std::optional<double> between = std::nullopt;
  // What the sheet may hold once read past them; a row table for the
  // whole grid alone would take 16 MB.
  size_t most_bytes = 64u << 10;
};

std::string EmptyRows(int from, int to) {
  std::string rows;
  for (int r = from; r <= to; ++r) rows += "<row r=\"" + std::to_string(r) + "\"/>";
  return rows;
}

const SparseCase kSparse[] = {
    {"MillionEmptyRows",
     "<row r=\"1\"><c><v>1</v></c></row>" + EmptyRows(2, 1000000) +
         "<row r=\"1000001\"><c><v>2</v></c></row>",
     "", 1000001},
    {"RowsFarApart",
     "<row r=\"1\"><c><v>1</v></c></row><row r=\"1048576\"><c><v>2</v></c></row>",
     "", 1048576},
    {"WholeGridDimension",
     "<row r=\"1\"><c><v>1</v></c></row><row r=\"900000\"><c><v>2</v></c></row>",
     "<dimension ref=\"A1:XFD1048576\"/>", 900000},
    {"OdsMillionEmptyRows",
     testing_support::OdsRow(testing_support::OdsNumber(1)) +
         testing_support::OdsRow(
             "<table:table-cell table:number-columns-repeated=\"16384\"/>",
             1000000) +
         testing_support::OdsRow(testing_support::OdsNumber(2)),
     "", 1000002, true},
    {"OdsFormattedEmptiesAcrossTheGrid",
     testing_support::OdsRow(testing_support::OdsNumber(1)) +
         testing_support::OdsRow("<table:table-cell table:style-name=\"ce1\" "
                                 "table:number-columns-repeated=\"16384\"/>",
                                 1048000) +
         testing_support::OdsRow(testing_support::OdsNumber(2)),
     "", 1048002, true},
    {"OdsRowRepeatedDownTheSheet",
     testing_support::OdsRow(testing_support::OdsNumber(1)) +
         testing_support::OdsRow(testing_support::OdsNumber(3), 200000) +
         testing_support::OdsRow(testing_support::OdsNumber(2)),
     // Rows far ahead are read on a step of 4,096 rows at a time, each
     // step held until it is let go: 64 KB of cells here, where the
     // repeats all stored at once would take 6 MB.
     "", 200002, true, 3, 256u << 10},
};

class SparseSheetTest : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseSheetTest, IsReadWithoutHoldingItsRows) {
  const SparseCase& c = GetParam();
  testing_support::TempDir dir;
  Package pkg;
  pkg.sheets = {{"S", SheetXml(c.sheet_data, c.before)}};
  sheetapp::Book book =
      c.ods ? sheetapp::ReadOds(dir.Write(
                  "s.ods", testing_support::OdsPackage(testing_support::OdsContent(
                               "<table:table table:name=\"S\">" + c.sheet_data +
                               "</table:table>"))))
            : sheetapp::OpenXlsx(
                  dir.Write("s.xlsx", testing_support::BuildZip(pkg.Entries())));
  sheetapp::SheetData& sheet = book.sheets()[0];
  sheet.PrepareRows(book, 1, 1);
  EXPECT_EQ(sheet.GetValue(1, 1).AsR8(), 1);
  ASSERT_TRUE(sheet.HasUsedRowsAfter(book, 1));
  for (int row : {2, c.last_row - 1}) {
    sheet.PrepareRows(book, row, row);
    if (c.between) {
      EXPECT_EQ(sheet.GetValue(row, 1).AsR8(), *c.between) << "row " << row;
    } else {
      EXPECT_TRUE(sheet.GetValue(row, 1).IsEmpty()) << "row " << row;
    }
    ASSERT_TRUE(sheet.HasUsedRowsAfter(book, row));
  }
  sheet.PrepareRows(book, c.last_row, c.last_row);
  EXPECT_EQ(sheet.GetValue(c.last_row, 1).AsR8(), 2);
  EXPECT_LT(sheet.ApproxBytes(), c.most_bytes);
  EXPECT_FALSE(sheet.HasUsedRowsAfter(book, c.last_row));
  EXPECT_LT(sheet.ApproxBytes(), c.most_bytes);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SparseSheetTest, ::testing::ValuesIn(kSparse),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

// An .xls sheet of the format's 65,536 rows, a number in column A of each
// row listed (its value the 1-based row), read down as a conversion reads
// it: the store never holds more than a few rows.
struct XlsSheetCase {
  const char* name;
  std::vector<int> rows;  // 1-based
};

std::vector<int> EveryRow() {
  std::vector<int> rows;
  for (int r = 1; r <= 65536; ++r) rows.push_back(r);
  return rows;
}

const XlsSheetCase kXlsSheets[] = {
    {"EveryRowFilled", EveryRow()},
    {"RowsFarApart", {1, 2, 30000, 65536}},
};

class XlsSheetTest : public ::testing::TestWithParam<XlsSheetCase> {};

TEST_P(XlsSheetTest, IsReadDownWithoutHoldingItsRows) {
  const XlsSheetCase& c = GetParam();
  testing_support::Bytes cells;
  for (int r : c.rows) {
    const testing_support::Bytes n = testing_support::Number(
        static_cast<uint16_t>(r - 1), 0, 0, r);
    cells.insert(cells.end(), n.begin(), n.end());
  }
  testing_support::TempDir dir;
  const std::string path = dir.File("s.xls");
  ASSERT_TRUE(testing_support::WriteCompound(
      path, {{"Workbook", testing_support::WorkbookStream(
                              {}, {{u"S", cells}, {u"T", {}}})}}));
  sheetapp::Book book = sheetapp::OpenXls(path);
  sheetapp::SheetData& sheet = book.sheets()[0];
  size_t most = 0;
  size_t next = 0;  // into c.rows
  for (int r = 1; sheet.HasUsedRowsAfter(book, r - 1); ++r) {
    sheet.PrepareRows(book, r, r);
    const bool listed = next < c.rows.size() && c.rows[next] == r;
    ASSERT_EQ(sheet.GetValue(r, 1).IsEmpty(), !listed) << "row " << r;
    if (listed) {
      EXPECT_EQ(sheet.GetValue(r, 1).AsR8(), r) << "row " << r;
      ++next;
    }
    most = std::max(most, sheet.ApproxBytes());
  }
  EXPECT_EQ(next, c.rows.size());
  // The whole sheet of numbers would take more than a megabyte.
  EXPECT_LT(most, 64u << 10);
  // Asked again from the top, it is read again from its start.
  sheet.PrepareRows(book, 1, 2);
  EXPECT_EQ(sheet.GetValue(1, 1).AsR8(), 1);
  EXPECT_EQ(sheet.GetValue(2, 1).AsR8(), 2);
  EXPECT_FALSE(book.sheets()[1].HasUsedRowsAfter(book, 0));
}

INSTANTIATE_TEST_SUITE_P(Sheets, XlsSheetTest, ::testing::ValuesIn(kXlsSheets),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

// .xls records where Excel never puts them: a row's cells after a later
// row's, a column's date format after the cells under it. Asked row by
// row, the sheet answers as read whole, and each case's point holds.
struct XlsPlaceCase {
  const char* name;
  testing_support::Bytes cells;  // the sheet's records
  Ask ask;
  const char* answer_begins;
};

testing_support::Bytes NumbersDown(int from, int to, int skip) {
  testing_support::Bytes out;
  for (int r = from; r <= to; ++r) {
    if (r == skip) continue;
    const auto n = testing_support::Number(static_cast<uint16_t>(r - 1), 0, 0, r);
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// Column A (and B) shown with XF 16, a date format.
testing_support::Bytes DateColumns() {
  using testing_support::Body;
  return testing_support::Record(
      testing_support::kColInfo,
      Body().U16(0).U16(1).U16(3000).U16(16).U16(0).U16(0));
}

const XlsPlaceCase kXlsPlaces[] = {
    {"RowAfterALaterOne",
     testing_support::Cat({NumbersDown(1, 40, 20),
                           testing_support::Number(19, 0, 0, 20)}),
     {Ask::Row, 1, 20}, "VT_R8:20|"},
    {"ColumnFormatAfterTheCells",
     testing_support::Cat({NumbersDown(1, 40, 0), DateColumns()}),
     {Ask::Row, 1, 1}, "VT_DATE:"},
};

class XlsRecordsOutOfPlaceTest : public ::testing::TestWithParam<XlsPlaceCase> {};

TEST_P(XlsRecordsOutOfPlaceTest, AnswerAsTheSheetReadWhole) {
  const XlsPlaceCase& c = GetParam();
  testing_support::TempDir dir;
  const std::string path = dir.File("p.xls");
  ASSERT_TRUE(testing_support::WriteCompound(
      path, {{"Workbook", testing_support::WorkbookStream(
                              testing_support::Xf(14), {{u"S", c.cells}})}}));
  OpenBook asked(path);
  OpenBook whole(path);
  whole.ReadWhole();
  EXPECT_THAT(asked.Answer(c.ask), ::testing::StartsWith(c.answer_begins));
  for (const Ask& ask : Joined({DownToTheEnd(1, 40), {{Ask::Used, 1, 0}}})) {
    ASSERT_EQ(asked.Answer(ask), whole.Answer(ask))
        << "kind " << ask.kind << ", row " << ask.row;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsRecordsOutOfPlaceTest,
                         ::testing::ValuesIn(kXlsPlaces),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

// --- a damage late in a sheet ---

// 3,000 good rows (more than one chunk of the parse), then a broken tag.
Package LateDamage() {
  std::string rows;
  for (int r = 1; r <= 3000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n +
            "\" t=\"inlineStr\"><is><t>довгий текст рядка номер " + n +
            " для обсягу</t></is></c></row>";
  }
  rows += "<row r=\"3001\"><c r=\"A3001\"><v>1</v></row>";
  Package pkg;
  pkg.sheets = {{"Товари", SheetXml(rows)},
                {"Групи", GroupsXml()}};
  return pkg;
}

// The same sheets in an .xls: 3,000 rows of texts (more than one window
// of the record reader), then a cell naming a shared string the book does
// not have.
testing_support::Bytes LateDamageXls(bool goods_first) {
  using testing_support::Body;
  using testing_support::Record;
  testing_support::Bytes goods;
  for (int r = 1; r <= 3000; ++r) {
    const std::string n = std::to_string(r);
    const std::u16string digits(n.begin(), n.end());
    goods = testing_support::Cat(
        {goods, Record(testing_support::kLabel,
                       Body().U16(static_cast<uint16_t>(r - 1)).U16(0).U16(0).Str(
                           u"довгий текст рядка номер " + digits + u" для обсягу"))});
  }
  goods = testing_support::Cat({goods, testing_support::LabelSst(3000, 0, 0, 5)});
  testing_support::Bytes groups;
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    const auto row = static_cast<uint16_t>(r - 1);
    groups = testing_support::Cat(
        {groups, testing_support::Number(row, 0, 0, r),
         Record(testing_support::kLabel,
                Body().U16(row).U16(1).U16(0).Str(u"Група " +
                                                  std::u16string(n.begin(), n.end())))});
  }
  std::vector<testing_support::SheetSpec> sheets = {{u"Товари", goods},
                                                    {u"Групи", groups}};
  if (!goods_first) std::swap(sheets[0], sheets[1]);
  return testing_support::WorkbookStream({}, sheets);
}

// The same in an .ods, over lines as LibreOffice lays content.xml out: a
// number that is none.
std::string LateDamageOds(bool goods_first) {
  using testing_support::OdsRow;
  std::string goods = "<table:table table:name=\"Товари\">\n";
  for (int r = 1; r <= 3000; ++r) {
    goods += OdsRow(testing_support::OdsText(
        "довгий текст рядка номер " + std::to_string(r) + " для обсягу"));
  }
  goods += OdsRow("<table:table-cell office:value-type=\"float\" "
                  "office:value=\"x\"/>") +
           "</table:table>\n";
  std::string groups = "<table:table table:name=\"Групи\">\n";
  for (int r = 1; r <= 40; ++r) {
    groups += OdsRow(testing_support::OdsNumber(r) +
                     testing_support::OdsText("Група " + std::to_string(r)));
  }
  groups += "</table:table>\n";
  return testing_support::OdsContent(goods_first ? goods + groups
                                                 : groups + goods);
}

std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  return "(no error)";
}

// A late damage in each format: the file, the reading of the file whole
// that tells it at Open, and the place its message names.
struct LateDamageCase {
  const char* name;
  std::function<std::string(testing_support::TempDir&, bool goods_first)> write;
  std::function<void(const std::string& path, bool goods_first)> read_whole;
  const char* place;
};

const LateDamageCase kLateDamage[] = {
    {"Xlsx",
     [](testing_support::TempDir& dir, bool goods_first) {
       Package pkg = LateDamage();
       if (!goods_first) std::swap(pkg.sheets[0], pkg.sheets[1]);
       return dir.Write("late.xlsx", testing_support::BuildZip(pkg.Entries()));
     },
     [](const std::string& path, bool) { sheetapp::ReadXlsx(path); },
     "лист \"Товари\", строка"},
    {"Xls",
     [](testing_support::TempDir& dir, bool goods_first) {
       const std::string path = dir.File("late.xls");
       EXPECT_TRUE(testing_support::WriteCompound(
           path, {{"Workbook", LateDamageXls(goods_first)}}));
       return path;
     },
     [](const std::string& path, bool) { sheetapp::ReadXls(path); },
     "лист \"Товари\": ячейка A3001: ссылка на строку 5 общей таблицы"},
    // Read whole from memory, as the content is: the lines the message
    // names are those of the part, whatever a sheet's reading passed over.
    {"Ods",
     [](testing_support::TempDir& dir, bool goods_first) {
       return dir.Write("late.ods",
                        testing_support::OdsPackage(LateDamageOds(goods_first)));
     },
     [](const std::string& path, bool goods_first) {
       sheetapp::ods::ReadOdsXml(LateDamageOds(goods_first), "", path, {});
     },
     "часть content.xml, строка 30"},
};

class LateDamageTest : public ::testing::TestWithParam<LateDamageCase> {};

TEST_P(LateDamageTest, RaisesAsAFileThatDoesNotOpenAndKeepsRaisingIt) {
  testing_support::TempDir dir;
  const std::string path = GetParam().write(dir, true);
  const std::string at_open =
      ErrorText([&] { GetParam().read_whole(path, true); });
  ASSERT_THAT(at_open, ::testing::HasSubstr(GetParam().place));

  OpenBook book(path);
  std::shared_ptr<ole::Worksheet> goods = book.book().Worksheets()->Item(1);
  EXPECT_EQ(ole::VarToText(goods->Cells()->Item(2, 1)->Value()),
            "довгий текст рядка номер 2 для обсягу");
  // The second sheet reads on its own.
  EXPECT_EQ(ole::VarToText(
                book.book().Worksheets()->Item(2)->Cells()->Item(40, 1)->Value()),
            "40");
  // Far enough to stand just before the damage: no reading reaches it.
  EXPECT_TRUE(goods->HasUsedRowsAfter(2990));
  // Past it, the reading fails; a row read before fails since as well.
  const std::vector<std::function<void()>> calls = {
      [&] { goods->HasUsedRowsAfter(3000); },
      [&] { goods->Cells()->Item(3, 1)->Value(); },
      [&] { goods->UsedRange(); },
      [&] { book.book().ReadToEnd(); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(ErrorText(calls[i]), at_open) << "call " << i;
  }
}

TEST_P(LateDamageTest, ReadToEndFindsItInASheetNeverAskedFor) {
  testing_support::TempDir dir;
  const std::string path = GetParam().write(dir, false);
  const std::string at_open =
      ErrorText([&] { GetParam().read_whole(path, false); });
  ASSERT_THAT(at_open, ::testing::HasSubstr(GetParam().place));
  OpenBook book(path);
  EXPECT_FALSE(book.book().Worksheets()->Item(1)->HasUsedRowsAfter(40));
  EXPECT_EQ(ErrorText([&] { book.book().ReadToEnd(); }), at_open);
}

INSTANTIATE_TEST_SUITE_P(Formats, LateDamageTest, ::testing::ValuesIn(kLateDamage),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

// Row 20 written after row 40: read whole, the sheet has it; read as its
// rows are asked for, row 20 has been answered for as empty by the time it
// comes, so the sheet is refused rather than read without it.
TEST(RowsOutOfOrderTest, AreReadWholeOrRefusedNeverAnsweredWithoutThem) {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    if (r == 20) continue;
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
  }
  rows += "<row r=\"20\"><c r=\"A20\"><v>20</v></c></row>";
  Package pkg;
  pkg.sheets = {{"Товари", SheetXml(rows)}};
  testing_support::TempDir dir;
  const std::string path =
      dir.Write("order.xlsx", testing_support::BuildZip(pkg.Entries()));
  EXPECT_EQ(sheetapp::ReadXlsx(path).sheets()[0].GetValue(20, 1).NumberValue(),
            20);

  OpenBook book(path);
  std::shared_ptr<ole::Worksheet> goods = book.book().Worksheets()->Item(1);
  const std::string refusal = ErrorText([&] {
    for (int r = 1; r <= 41; ++r) goods->Cells()->Item(r, 1)->Value();
  });
  EXPECT_THAT(refusal, ::testing::HasSubstr("лист \"Товари\""));
  EXPECT_THAT(refusal, ::testing::HasSubstr(
                           "строка 20 записана после строки 40"));
  EXPECT_EQ(ErrorText([&] { book.book().ReadToEnd(); }), refusal);
}

// The same for an .ods column described after the rows, which no writer
// puts there: read whole, its date display shows the numbers above it as
// dates. Asked first for more than the rows before it, the sheet is read
// whole; asked row by row, row 1 has been answered as a number by the
// time the column comes, so the sheet is refused.
TEST(RowsOutOfOrderTest, AnOdsColumnAfterTheRowsIsReadWholeOrRefused) {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    rows += testing_support::OdsRow(testing_support::OdsNumber(45000 + r, "Plain"));
  }
  const std::string content = testing_support::OdsContent(
      "<table:table table:name=\"Товари\">" + rows +
          "<table:table-column table:default-cell-style-name=\"ce1\"/>"
          "</table:table>",
      testing_support::CraftedOdsStyles());
  testing_support::TempDir dir;
  const std::string path =
      dir.Write("columns.ods", testing_support::OdsPackage(content));
  EXPECT_EQ(sheetapp::ods::ReadOdsXml(content, "", path, {})
                .sheets()[0]
                .column_formats()
                .count(1),
            1u);

  OpenBook ahead(path);
  EXPECT_EQ(ahead.Answer({Ask::After, 1, 50}), "end");
  EXPECT_EQ(ahead.book().Worksheets()->Item(1)->Cells()->Item(1, 1)->Value(),
            Variant::Date(45001));

  OpenBook book(path);
  std::shared_ptr<ole::Worksheet> goods = book.book().Worksheets()->Item(1);
  const std::string refusal = ErrorText([&] {
    for (int r = 1; r <= 41; ++r) goods->Cells()->Item(r, 1)->Value();
  });
  EXPECT_THAT(refusal, ::testing::HasSubstr("часть content.xml"));
  EXPECT_THAT(refusal,
              ::testing::HasSubstr("столбцы листа описаны после его строк"));
  EXPECT_EQ(ErrorText([&] { book.book().ReadToEnd(); }), refusal);
}

}  // namespace
