// How the row operations talk to the application: one call moves a row,
// the row arrays are reused, the empty-row test asks single cells, and
// every failure shows its operation's own message.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "workbook/testing/scripted_excel.h"
#include "workbook/testing/test_support.h"
#include "workbook/excel_book.h"

namespace {

using testing_support::Script;
using testing_support::MessageRecorder;

// Writes one goods row with fixed field values; only the row number varies, so a test can save any
// row and count the calls that one save made.
bool SaveGood(uint32_t row) {
  return workbook::SaveGoodToExcelBook(row, 0, 1, 0, 2, 0, 0, 0, 0, 0, 1000, 100,
                                  0, "name");
}
// Reads a goods row into locals that are then dropped; the tests look only at the return value and
// the status. The name buffer is one byte longer than the length passed.
bool LoadGood(uint32_t row, uint32_t& status) {
  uint8_t group, tax, weighed, control, payout, kind, discount;
  int64_t code, barcode;
  uint32_t batch, stock, price;
  char name[41];
  return workbook::LoadGoodFromExcelBook(row, status, group, code, batch, barcode,
                                    tax, weighed, control, payout, kind,
                                    stock, price, discount, name, 40);
}
bool SaveGroup(uint32_t row) { return workbook::SaveGroupToExcelBook(row, 0, "g"); }
bool LoadGroup(uint32_t row, uint32_t& status) {
  uint8_t group;
  char name[41];
  return workbook::LoadGroupFromExcelBook(row, status, group, name, 40);
}
bool SaveDiscount(uint32_t row) {
  return workbook::SaveDiscountToExcelBook(row, 0, 500, 1, 2, 1, 1, 1, 40000.5,
                                      40001.5, 0.25, 0.75, 1, 1, 1, 1, 1, 0,
                                      0);
}
// The seven weekday flags are read into d[0] through d[6].
bool LoadDiscount(uint32_t row, uint32_t& status) {
  uint8_t group, byDates, byTime, byWeekdays, d[7];
  uint16_t percent;
  int64_t minCard, maxCard;
  double start, end, from, to;
  return workbook::LoadDiscountFromExcelBook(
      row, status, group, percent, minCard, maxCard, byDates, byTime,
      byWeekdays, start, end, from, to, d[0], d[1], d[2], d[3], d[4], d[5],
      d[6]);
}

// One row type under test: its save and load calls, the sheet its rows live on, the last column of
// its row range, and the text its failure messages begin with.
struct Kind {
  const char* name;
  std::function<bool(uint32_t)> save;
  std::function<bool(uint32_t, uint32_t&)> load;
  int sheet;  // 1 goods, 2 groups, 3 discounts
  // The right end of the A..lastColumn range that each row save or load addresses. For example,
  // "M" gives "A2:M2" for goods row 2.
  const char* lastColumn;
  // The save message is this prefix followed directly by the refused call's text.
  const char* savePrefix;
  // The load message is this prefix, then the row number and ": ", then the refused call's text.
  const char* loadPrefix;
};

// Each entry runs every TEST_P below once, named by its name field through KindName.
const Kind kKinds[] = {
    {"goods", SaveGood, LoadGood, 1, "M", "Ошибка записи данных товаров: ",
     "Ошибка чтения данных товаров, строка "},
    {"groups", SaveGroup, LoadGroup, 2, "B", "Ошибка записи данных групп: ",
     "Ошибка чтения данных групп, строка "},
    {"discounts", SaveDiscount, LoadDiscount, 3, "R",
     "Ошибка записи данных скидок: ", "Ошибка чтения данных скидок, строка "},
};

// Members are initialized before SetUp runs. So the script, the registration and the recorder
// already exist when CreateExcelBook starts the scripted application, and any box it raises is
// recorded.
class RowCallsTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { ASSERT_TRUE(workbook::CreateExcelBook()); }
  // The refuse set is cleared first, so the close in ForgetWorkbook is not refused by a call that
  // a test left scripted to fail.
  void TearDown() override {
    script->refuse.clear();
    testing_support::ForgetWorkbook();
  }
  // Picks the current parameter's sheet from the workbook state and casts it to FakeSheet to reach
  // range_names. A dynamic_cast to a reference throws std::bad_cast if the sheet is of another
  // type.
  testing_support::FakeSheet& Sheet() {
    const auto state = workbook::internal::State();
    const auto& sheet = GetParam().sheet == 1   ? state.GoodsSheet
                        : GetParam().sheet == 2 ? state.GroupsSheet
                                                : state.DiscountsSheet;
    return dynamic_cast<testing_support::FakeSheet&>(*sheet);
  }
  // Declared before registration, so the script exists when Registration copies its pointer.
  std::shared_ptr<Script> script = std::make_shared<Script>();
  testing_support::Registration registration{script};
  MessageRecorder messages;
};

TEST_P(RowCallsTest, OneCallPerRowAndTheArrayIsReused) {
  const Kind& kind = GetParam();
  // Drops what CreateExcelBook logged, so the counts below cover only the three saves.
  script->calls.clear();
  script->arraysWritten.clear();
  Sheet().range_names.clear();
  for (uint32_t row = 2; row <= 4; ++row) ASSERT_TRUE(kind.save(row));
  // Three range writes for three rows is one write per row, with no cell-by-cell writes and no
  // reads during a save.
  EXPECT_EQ(script->Count("Range.SetValue"), 3);
  EXPECT_EQ(script->Count("Cell.SetValue"), 0);
  EXPECT_EQ(script->Count("Range.Value") + script->Count("Cell.Value"), 0);
  const std::string last = kind.lastColumn;
  EXPECT_EQ(Sheet().range_names,
            (std::vector<std::string>{"A2:" + last + "2", "A3:" + last + "3",
                                      "A4:" + last + "4"}));
  // The array made with the workbook serves every save.
  ASSERT_EQ(script->arraysWritten.size(), 3u);
  // These compare pointers, so they pass only when the very same VarArray object was handed to
  // each of the three writes.
  EXPECT_EQ(script->arraysWritten[0], script->arraysWritten[1]);
  EXPECT_EQ(script->arraysWritten[1], script->arraysWritten[2]);

  script->calls.clear();
  Sheet().range_names.clear();
  // Starts at 99 so that a load which never sets the status fails the check below.
  uint32_t status = 99;
  ASSERT_TRUE(kind.load(3, status));
  EXPECT_EQ(status, 0u);
  // The whole row comes back from one range read of A3 through the last column.
  EXPECT_EQ(script->Count("Range.Value"), 1);
  // A filled row asks one cell (the goods sheet its code cell) and no more.
  EXPECT_EQ(script->Count("Cell.Value"), 1);
  EXPECT_EQ(script->Count("Range.SetValue") + script->Count("Cell.SetValue"),
            0);
  EXPECT_EQ(Sheet().range_names,
            (std::vector<std::string>{"A3:" + last + "3"}));
  EXPECT_TRUE(messages.boxes.empty());
}

// Row 7 was never written, so every cell reads as an empty Variant and the load reports status 1.
TEST_P(RowCallsTest, EmptyRowAsksItsKeyCells) {
  const Kind& kind = GetParam();
  script->calls.clear();
  uint32_t status = 99;
  ASSERT_TRUE(kind.load(7, status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(script->Count("Range.Value"), 1);
  // Goods: code and barcode; groups and discounts: the number.
  EXPECT_EQ(script->Count("Cell.Value"), kind.sheet == 1 ? 2 : 1);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_P(RowCallsTest, FailuresShowTheOperationsMessage) {
  const Kind& kind = GetParam();
  // Each case refuses one named call. Cell.Value and Sheet.Cells are reached only by a load,
  // through its single-cell check.
  struct Case {
    const char* refuse;
    bool save;
  } cases[] = {{"Range.SetValue", true}, {"GetRange", true},
               {"Range.Value", false},   {"Cell.Value", false},
               {"GetRange", false},      {"Sheet.Cells", false}};
  // Saved once with nothing refused, so the loads below meet a filled row and go on to the
  // single-cell read.
  ASSERT_TRUE(kind.save(12));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refuse) + (c.save ? " save" : " load"));
    // Assigning replaces the set, so only this case's call is refused. Script::Call then throws
    // "<name> отказано".
    script->refuse = {c.refuse};
    messages.boxes.clear();
    uint32_t status = 0;
    if (c.save) {
      EXPECT_FALSE(kind.save(12));
    } else {
      EXPECT_FALSE(kind.load(12, status));
    }
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, messages::MsgKind::Error);
    // For example, refusing Range.Value on goods must give the load prefix, then "12: Range.Value
    // отказано".
    const std::string expected =
        c.save ? std::string(kind.savePrefix) + c.refuse + " отказано"
               : std::string(kind.loadPrefix) + "12: " + c.refuse +
                     " отказано";
    EXPECT_EQ(messages.boxes[0].text, expected);
  }
}

// With the workbook closed, each call must return false and raise exactly one box: the save's box
// first, then the load's.
TEST_P(RowCallsTest, NoWorkbookOpenIsAFailureNotACrash) {
  const Kind& kind = GetParam();
  ASSERT_TRUE(workbook::CloseExcelBook());
  uint32_t status = 0;
  EXPECT_FALSE(kind.save(2));
  EXPECT_FALSE(kind.load(2, status));
  ASSERT_EQ(messages.boxes.size(), 2u);
  // rfind(prefix, 0) can match only at position 0, so comparing its result with 0 tests that the
  // text starts with the prefix.
  EXPECT_EQ(messages.boxes[0].text.rfind(kind.savePrefix, 0), 0u);
  EXPECT_EQ(messages.boxes[1].text.rfind(std::string(kind.loadPrefix) + "2: ",
                                         0),
            0u);
}

// Found by argument-dependent lookup in this namespace, so gtest prints a parameter by its name.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

// Gives the instantiated tests names ending in goods, groups or discounts.
std::string KindName(const ::testing::TestParamInfo<Kind>& kind) {
  return kind.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RowCallsTest, ::testing::ValuesIn(kKinds),
                         KindName);

}  // namespace
