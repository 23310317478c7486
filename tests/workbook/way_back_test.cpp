// What the way back asks of an edited workbook beyond each cell: the
// headers, where each sheet ends, which sheet is which, and the words that
// name a cell and its value.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "workbook/testing/row_fixture.h"

namespace {

using ole::Variant;
using workbook::SheetKind;

// Each test gets a freshly created workbook from RowFixture and a recorder for message boxes.
class WayBackTest : public testing_support::RowFixture {};

TEST_F(WayBackTest, HeadersOfANewWorkbookMatch) {
  for (SheetKind kind :
       {SheetKind::Goods, SheetKind::Groups, SheetKind::Discounts}) {
    // The streamed sheet name tells which kind failed.
    EXPECT_TRUE(workbook::CheckHeaders(kind).empty()) << workbook::SheetNameOf(kind);
  }
}

// Each case saves the header, types its variant, checks it and puts the original back, so every
// case starts from the workbook's own header. The three Friday spellings differ only in the
// apostrophe character.
TEST_F(WayBackTest, HeadersAsPeopleRetypeThem) {
  // What a spreadsheet program or a person makes of a header without
  // changing which column it is.
  const struct {
    int sheet, col;
    const char* typed;
  } same[] = {
      {1, 2, "  код ТОВАРУ "},
      {1, 13, "назва товару"},
      {3, 16, "П'ятниця"},
      {3, 16, "П’ятниця"},
      {3, 16, "Пʼятниця"},
      {3, 2, "ЗНИЖКА, %"},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.typed);
    const Variant before = Get(c.sheet, 1, c.col);
    Put(c.sheet, 1, c.col, Text(c.typed));
    // Sheet numbers 1 to 3 become enum values 0 to 2.
    const SheetKind kind = static_cast<SheetKind>(c.sheet - 1);
    EXPECT_TRUE(workbook::CheckHeaders(kind).empty());
    Put(c.sheet, 1, c.col, before);
  }
}

// Column 14 lies right of the goods layout, which ends at M, so only B and M are reported, in
// column order. An empty header is shown as "пустая ячейка".
TEST_F(WayBackTest, HeaderDifferencesNameTheColumn) {
  Put(1, 1, 2, Text("Артикул"));
  Put(1, 1, 13, Variant());
  Put(1, 1, 14, Text("Примітка"));  // right of the layout: not looked at
  const std::vector<workbook::CellProblem> problems =
      workbook::CheckHeaders(SheetKind::Goods);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].column, 2u);
  EXPECT_EQ(problems[0].text,
            "Товари, столбец B: ожидался заголовок «Код товару», найден "
            "«Артикул». Столбцы нельзя вставлять, удалять или переставлять "
            "(новые можно добавлять только справа от последнего)");
  EXPECT_EQ(problems[1].column, 13u);
  EXPECT_EQ(problems[1].text.rfind("Товари, столбец M: ожидался заголовок "
                                   "«Назва товару», найден пустая ячейка.",
                                   0),
            0u)
      << problems[1].text;
  EXPECT_TRUE(workbook::CheckHeaders(SheetKind::Groups).empty());
}

TEST_F(WayBackTest, LastUsedRowFollowsAnyColumn) {
  // A new goods sheet holds only its header row.
  EXPECT_EQ(workbook::LastUsedRow(SheetKind::Goods), 1u);
  Put(2, 40, 1, Variant::I4(5));
  EXPECT_EQ(workbook::LastUsedRow(SheetKind::Groups), 40u);
  // A helper column far to the right counts too: the rows between are
  // read and found empty.
  Put(2, 700, 30, Text("note"));
  // The sheets are separate, so the writes to groups leave the discounts sheet at row 1.
  EXPECT_EQ(workbook::LastUsedRow(SheetKind::Groups), 700u);
  EXPECT_EQ(workbook::LastUsedRow(SheetKind::Discounts), 1u);
}

// The scope sets the decimal separator to a comma, so 12.5 is shown as "12,5" and the percent case
// as "7,5%".
TEST_F(WayBackTest, ValuesAsAMessageShowsThem) {
  testing_support::NumberFormatScope comma(",");
  const struct {
    Variant value;
    std::string shown;
    // Most cases leave this false; only the 0.075 case shows its value as a percentage.
    bool percent = false;
  } cases[] = {
      {Variant(), "пустая ячейка"},
      {Variant::Str(""), "пустой текст"},
      {Variant::Str("Хліб"), "«Хліб»"},
      {Variant::Str("25.12.2026 10:30"), "«25.12.2026 10:30»"},
      {Variant::Str(std::string(61, 'x')), "«" + std::string(60, 'x') + "…»"},
      {Variant::R8(12.5), "12,5"},
      // All the digits the cell holds, not fifteen of them.
      {Variant::R8(29.294999999999998), "29,294999999999998"},
      {Variant::R8(0.075), "7,5%", true},
      {Variant::I4(-3), "-3"},
      {Variant::Bool(true), "ИСТИНА"},
      {Variant::Date(42136.354166666664), "12.05.2015 08:30:00"},
      {Variant::Date(0.75), "18:00:00"},
      {Variant::Date(7306), "01.01.1920 00:00:00"},
      // Typed into a date cell: the number typed, not a day of 1901.
      {Variant::Date(540), "540"},
      {Variant::Date(1.5), "1,5"},
      {Variant::Date(-1), "-1"},
      {Variant::Error(ole::CellError::NA), "#N/A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workbook::DescribeValue(c.value, c.percent), c.shown);
  }
}

// --------------------------------------------------------- row reports

struct GoodsLoad {
  bool ok = false;
  uint32_t status = 0;
};

// Every output starts at zero. The name buffer is 64 bytes and the call is given 63.
GoodsLoad LoadGoods(uint32_t row) {
  GoodsLoad l;
  uint8_t g = 0, tax = 0, weighed = 0, control = 0, payout = 0, kind = 0,
          discount = 0;
  int64_t code = 0, barcode = 0;
  uint32_t batch = 0, stock = 0, price = 0;
  char name[64] = {};
  l.ok = workbook::LoadGoodFromExcelBook(row, l.status, g, code, batch, barcode,
                                    tax, weighed, control, payout, kind, stock,
                                    price, discount, name, 63);
  return l;
}

// cells[0] goes to column A, and each value is written through its own single-cell call.
void PutGoods(uint32_t row, const std::vector<Variant>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    workbook::internal::State().GoodsSheet->Cells()->Item(
        static_cast<int>(row), static_cast<int>(c + 1))->SetValue(cells[c]);
  }
}

// Thirteen values for columns A through M. The tests below change single columns and expect
// problems only there, so the rest of the row passes the checks.
std::vector<Variant> GoodRow() {
  return {Variant::I4(1),          Variant::I8(111),
          Variant::I4(2),          Variant::I8(333),
          Variant::Str("Б"),       Variant::Str("Ваговий"),
          Variant::I4(1),          Variant::I4(0),
          Variant::Str("Послуга"), Variant::R8(1.5),
          Variant::R8(2.5),        Variant::I4(3),
          Variant::Str("Хліб")};
}

TEST_F(WayBackTest, EveryBadColumnIsReportedNotOnlyTheHighest) {
  std::vector<Variant> row = GoodRow();
  row[0] = Variant::I4(0);
  row[2] = Variant::I4(1000000);
  row[8] = Variant::Str("Товар ");
  PutGoods(2, row);
  const GoodsLoad l = LoadGoods(2);
  ASSERT_TRUE(l.ok);
  // Columns 1, 3 and 9 are bad, and the status is 265, which is 256 plus 9, the highest of them.
  // The report still lists all three, and the load returns true with no box.
  EXPECT_EQ(l.status, 256u + 9);
  const workbook::RowReport& report = workbook::LastRowReport();
  EXPECT_TRUE(report.has_data);
  EXPECT_EQ(report.name, "Хліб");
  ASSERT_EQ(report.problems.size(), 3u);
  EXPECT_EQ(report.problems[0].text,
            "Товари, A2 («Товарна група»): найдено 0, допустимо: целое число "
            "от 1 до 100");
  EXPECT_EQ(report.problems[1].text,
            "Товари, C2 («Номер партії»): найдено 1000000, допустимо: целое "
            "число от 0 до 999999");
  EXPECT_EQ(report.problems[2].text,
            "Товари, I2 («Товар/послуга/виплата»): найдено «Товар », "
            "допустимо: Товар, Послуга или Виплата");
  for (const auto& p : report.problems) EXPECT_FALSE(p.unreadable);
  EXPECT_TRUE(messages.boxes.empty());
}

// Column A holds text where a number is expected, and column L holds 21. The first is unreadable
// and makes the load fail; the second is readable but still reported.
TEST_F(WayBackTest, AFailedReadingStillReadsTheOtherColumns) {
  std::vector<Variant> row = GoodRow();
  row[0] = Variant::Str("перша");
  row[11] = Variant::I4(21);
  PutGoods(2, row);
  GoodsLoad l = LoadGoods(2);
  EXPECT_FALSE(l.ok);
  ASSERT_EQ(messages.boxes.size(), 1u);
  const std::string& box = messages.boxes[0].text;
  const std::string head = "Ошибка чтения данных товаров, строка 2: ";
  EXPECT_EQ(box.rfind(head, 0), 0u) << box;
  // The box carries the load prefix and row, then each problem on its own line.
  EXPECT_NE(box.find("\nТовари, A2 («Товарна група»): найдено «перша», "
                     "допустимо: целое число от 1 до 100 ("),
            std::string::npos)
      << box;
  const workbook::RowReport& report = workbook::LastRowReport();
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_TRUE(report.problems[0].unreadable);
  EXPECT_EQ(report.problems[1].column, 12u);
  EXPECT_FALSE(report.problems[1].unreadable);

  // With the boxes off the caller collects the problem itself.
  messages.boxes.clear();
  // Switched back on straight after the load, before any expectation can stop the test, so later
  // tests still get their boxes.
  workbook::SetReadErrorBoxes(false);
  l = LoadGoods(2);
  workbook::SetReadErrorBoxes(true);
  EXPECT_FALSE(l.ok);
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(workbook::LastRowReport().problems.size(), 2u);
}

// Emptying the code in B and the barcode in D gives status 1 while other cells still hold data.
// Row 3 was never written, so it gives status 1 with has_data false.
TEST_F(WayBackTest, RowsEmptyByTheirKeyStillTellWhetherTheyHoldData) {
  std::vector<Variant> row = GoodRow();
  row[1] = Variant();
  row[3] = Variant();
  PutGoods(2, row);
  GoodsLoad l = LoadGoods(2);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.status, 1u);
  EXPECT_TRUE(workbook::LastRowReport().has_data);
  l = LoadGoods(3);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.status, 1u);
  EXPECT_FALSE(workbook::LastRowReport().has_data);
}

// -------------------------------------------------- sheets found by name

class SheetLookupTest : public ::testing::Test {
 protected:
  // Each test writes real files under its own scratch directory.
  void SetUp() override { scratch_.emplace("z347-lookup"); }
  // The book is closed before the directory is removed.
  void TearDown() override {
    workbook::CloseExcelBook();
    scratch_.reset();
  }

  // A workbook whose sheets bear `names` in order; each sheet's Z1 holds
  // its first name, so the test can tell which one was taken.
  std::string BookWith(const std::vector<std::string>& names) {
    // Sheets are added after the last one until there are enough. All of them are then renamed
    // tmp1, tmp2 and so on before the final names are set, so no final name meets a name another
    // sheet still holds.
    EXPECT_TRUE(workbook::CreateExcelBook());
    auto sheets = workbook::internal::State().ExcelApp->Workbooks()->Item(1)
                      ->Worksheets();
    while (sheets->Count() < static_cast<int>(names.size())) {
      sheets->Add(sheets->Item(sheets->Count()));
    }
    for (int i = 1; i <= sheets->Count(); ++i) {
      sheets->Item(i)->SetName("tmp" + std::to_string(i));
    }
    for (int i = 1; i <= sheets->Count(); ++i) {
      sheets->Item(i)->SetName(names[static_cast<size_t>(i - 1)]);
      sheets->Item(i)->GetRange("Z1", "Z1")->SetValue(
          Variant::Str(names[static_cast<size_t>(i - 1)]));
    }
    // Saved and closed, so OpenExcelBook has to find the sheets in the file.
    const std::string file = (scratch_->path() / "book.xlsx").string();
    EXPECT_TRUE(workbook::SaveExcelBook(file));
    workbook::CloseExcelBook();
    return file;
  }

  // Z1 holds the sheet's first name, which tells which sheet the workbook took.
  static std::string Marker(const std::shared_ptr<ole::Worksheet>& sheet) {
    return sheet->GetRange("Z1", "Z1")->Value().AsStr();
  }

  testing_support::MessageRecorder messages;
  std::optional<testing_support::ScratchDir> scratch_;
};

// A name match ignores case and surrounding spaces. A sheet with no match is taken by its place,
// as the Sheet1 case shows. In the last case, "Знижки" at place 4 is chosen by name over
// "Discounts" at place 3.
TEST_F(SheetLookupTest, EachSheetByItsNameOrElseItsPlace) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> taken;  // goods, groups, discounts
  } cases[] = {
      {{"Нотатки", "Товари", "Групи", "Знижки"},
       {"Товари", "Групи", "Знижки"}},
      {{"Знижки", "Групи", "Товари"}, {"Товари", "Групи", "Знижки"}},
      {{" товари", "ГРУПИ", "Знижки "}, {" товари", "ГРУПИ", "Знижки "}},
      {{"Sheet1", "Sheet2", "Sheet3"}, {"Sheet1", "Sheet2", "Sheet3"}},
      {{"Goods", "Групи", "Discounts", "Знижки"},
       {"Goods", "Групи", "Знижки"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    const std::string file = BookWith(c.names);
    ASSERT_TRUE(workbook::OpenExcelBook(file));
    const auto state = workbook::internal::State();
    EXPECT_EQ(Marker(state.GoodsSheet), c.taken[0]);
    EXPECT_EQ(Marker(state.GroupsSheet), c.taken[1]);
    EXPECT_EQ(Marker(state.DiscountsSheet), c.taken[2]);
    workbook::CloseExcelBook();
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// Groups is found neither by name nor by place, because place 2 holds a sheet whose name matches
// goods. The open fails with one box.
TEST_F(SheetLookupTest, APlaceTakenByAnotherNameIsNoStandIn) {
  // Groups has lost its name, and its place holds the goods sheet.
  const std::string file = BookWith({"Нотатки", "Товари", "Sheet3", "Знижки"});
  EXPECT_FALSE(workbook::OpenExcelBook(file));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text,
            "Ошибка открытия книги Excel: В книге нет листа «Групи», и на его "
            "месте (лист 2) стоит лист «Товари». Верните листу его имя");
  // A failed open leaves no workbook state behind.
  EXPECT_TRUE(workbook::internal::StateIsEmpty());
}

}  // namespace
