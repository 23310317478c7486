// Sheets read as their rows are asked for: whatever the order of the
// questions, the answers are those of the sheet read whole at Open; a
// sheet of far-apart or empty rows is read without holding them; a damage
// late in a sheet is raised in the words of a file that does not open,
// and raised again for every later question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ole/automation.h"
#include "ole/automation_error.h"
#include "ole/variant_conv.h"
#include "sheetapp/embedded_excel.h"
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

class StreamingOrderTest
    : public ::testing::TestWithParam<std::tuple<OrderCase, const char*>> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    const std::string xlsx = dir_->Write(
        "book.xlsx", testing_support::BuildZip(TwoSheets().Entries()));
    OpenBook whole(xlsx);
    whole.book().SaveAs(dir_->File("book.xls"));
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
  const std::string path = dir_->File(file);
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
                       ::testing::Values("book.xlsx", "book.xls")),
    [](const auto& test_param) {
      return std::string(std::get<0>(test_param.param).name) +
             (std::string(std::get<1>(test_param.param)) == "book.xls" ? "Xls"
                                                                 : "Xlsx");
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
  std::string sheet_data;
  std::string before;  // ahead of sheetData
  int last_row;        // the one row after row 1 with a value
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
};

class SparseSheetTest : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseSheetTest, IsReadWithoutHoldingItsRows) {
  const SparseCase& c = GetParam();
  testing_support::TempDir dir;
  Package pkg;
  pkg.sheets = {{"S", SheetXml(c.sheet_data, c.before)}};
  sheetapp::Book book =
      sheetapp::OpenXlsx(dir.Write("s.xlsx", testing_support::BuildZip(pkg.Entries())));
  sheetapp::SheetData& sheet = book.sheets()[0];
  sheet.PrepareRows(book, 1, 1);
  EXPECT_EQ(sheet.GetValue(1, 1).AsR8(), 1);
  ASSERT_TRUE(sheet.HasUsedRowsAfter(book, 1));
  sheet.PrepareRows(book, 2, 2);
  EXPECT_TRUE(sheet.GetValue(2, 1).IsEmpty());
  ASSERT_TRUE(sheet.HasUsedRowsAfter(book, 2));
  sheet.PrepareRows(book, c.last_row, c.last_row);
  EXPECT_EQ(sheet.GetValue(c.last_row, 1).AsR8(), 2);
  // A row table for the whole grid alone would take 16 MB.
  EXPECT_LT(sheet.ApproxBytes(), 64u << 10);
  EXPECT_FALSE(sheet.HasUsedRowsAfter(book, c.last_row));
  EXPECT_LT(sheet.ApproxBytes(), 64u << 10);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SparseSheetTest, ::testing::ValuesIn(kSparse),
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

std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(LateDamageTest, RaisesAsAFileThatDoesNotOpenAndKeepsRaisingIt) {
  testing_support::TempDir dir;
  const std::string path =
      dir.Write("late.xlsx", testing_support::BuildZip(LateDamage().Entries()));
  const std::string at_open = ErrorText([&] { sheetapp::ReadXlsx(path); });
  ASSERT_THAT(at_open, ::testing::HasSubstr("лист \"Товари\", строка"));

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

TEST(LateDamageTest, ReadToEndFindsItInASheetNeverAskedFor) {
  testing_support::TempDir dir;
  Package pkg = LateDamage();
  std::swap(pkg.sheets[0], pkg.sheets[1]);
  const std::string path =
      dir.Write("late2.xlsx", testing_support::BuildZip(pkg.Entries()));
  const std::string at_open = ErrorText([&] { sheetapp::ReadXlsx(path); });
  OpenBook book(path);
  EXPECT_FALSE(book.book().Worksheets()->Item(1)->HasUsedRowsAfter(40));
  EXPECT_EQ(ErrorText([&] { book.book().ReadToEnd(); }), at_open);
}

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

}  // namespace
