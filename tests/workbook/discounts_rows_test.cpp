// Discounts rows through the built-in engine.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ole/testing/date_format_scope.h"
#include "workbook/testing/row_fixture.h"

namespace {

using ole::Variant;

// Tests that discount records survive a trip through workbook::SaveDiscountToExcelBook and
// LoadDiscountFromExcelBook on sheet 3, one record a row. Discount mirrors the 18 columns, Save
// and Load spread it over the long argument lists, and FieldOf maps a column number to its field
// so reads can be compared column by column. Each test writes rows with Save, may overwrite single
// cells through RowFixture's Put, then loads them and checks the status and any message boxes
// raised. A good row gives status 0, an empty row 1, and a bad column 256 plus its number, the
// highest bad column winning.
struct Discount {
  uint8_t group = 0;
  uint16_t percent = 0;
  int64_t minCard = 0;
  int64_t maxCard = 0;
  uint8_t byDates = 0, byTime = 0, byWeekdays = 0;
  double start = 36892, end = 36892, from = 0, to = 0;
  uint8_t days[7] = {0, 0, 0, 0, 0, 0, 0};
};

// ok is the loader's return value; status and d are what it filled in by reference.
struct Loaded {
  bool ok = false;
  uint32_t status = 0;
  Discount d;
};

bool Save(uint32_t row, const Discount& d) {
  return workbook::SaveDiscountToExcelBook(
      row, d.group, d.percent, d.minCard, d.maxCard, d.byDates, d.byTime,
      d.byWeekdays, d.start, d.end, d.from, d.to, d.days[0], d.days[1],
      d.days[2], d.days[3], d.days[4], d.days[5], d.days[6]);
}

Loaded Load(uint32_t row) {
  Loaded l;
  Discount& d = l.d;
  l.ok = workbook::LoadDiscountFromExcelBook(
      row, l.status, d.group, d.percent, d.minCard, d.maxCard, d.byDates,
      d.byTime, d.byWeekdays, d.start, d.end, d.from, d.to, d.days[0],
      d.days[1], d.days[2], d.days[3], d.days[4], d.days[5], d.days[6]);
  return l;
}

// The value of column c as the record holds it.
double FieldOf(const Discount& d, int c) {
  // Columns 12 to 18 fall to the default and map to days[0] to days[6].
  switch (c) {
    case 1: return d.group;
    case 2: return d.percent;
    case 3: return static_cast<double>(d.minCard);
    case 4: return static_cast<double>(d.maxCard);
    case 5: return d.byDates;
    case 6: return d.byTime;
    case 7: return d.byWeekdays;
    case 8: return d.start;
    case 9: return d.end;
    case 10: return d.from;
    case 11: return d.to;
    default: return d.days[c - 12];
  }
}

// Dates are day counts, so one second is 1/86400 of a unit; the bound checks step just this far
// past each limit.
constexpr double kSecond = 1.0 / 86400;

class DiscountsRowsTest : public testing_support::RowFixture {};

// Every percent, with dates and times of day spread over their ranges,
// reads back exactly as written.
TEST_F(DiscountsRowsTest, EveryPercentAndDateReadsBack) {
  // A fixed seed makes every run write the same rows.
  std::mt19937 rng(20);
  // 3124137600 seconds is 36159 days, so start and end run from 36892 to 73051, the two dates
  // column 8 accepts.
  std::uniform_int_distribution<uint32_t> seconds(0, 3124137600u);  // 2001..2100
  // Up to 1440 inclusive, so from and to can reach 1.0.
  std::uniform_int_distribution<uint32_t> minutes(0, 1440);
  std::uniform_int_distribution<int64_t> card(0, 9999999999999);
  std::vector<Discount> rows;
  // Bits of p set the flags: bit 0 byDates, bit 1 byTime, bit 2 byWeekdays, bits 3 to 9 the days;
  // p = 13 gives byDates 1, byTime 0, byWeekdays 1, days[0] 1.
  for (int p = 0; p <= 9999; ++p) {
    Discount d;
    // The group is held from 0 to 19; the cell shows it plus one.
    d.group = static_cast<uint8_t>(p % 20);
    d.percent = static_cast<uint16_t>(p);
    d.minCard = card(rng);
    d.maxCard = card(rng);
    d.byDates = p & 1;
    d.byTime = (p >> 1) & 1;
    d.byWeekdays = (p >> 2) & 1;
    d.start = 36892 + seconds(rng) / 86400.0;
    d.end = 36892 + seconds(rng) / 86400.0;
    d.from = minutes(rng) / 1440.0;
    d.to = minutes(rng) / 1440.0;
    for (int k = 0; k < 7; ++k) d.days[k] = (p >> (k + 3)) & 1;
    rows.push_back(d);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(Save(static_cast<uint32_t>(i + 2), rows[i]));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Loaded l = Load(static_cast<uint32_t>(i + 2));
    ASSERT_TRUE(l.ok && l.status == 0) << i;
    // Exact equality: a date must come back bit for bit, not just close.
    for (int c = 1; c <= 18; ++c) {
      ASSERT_EQ(FieldOf(l.d, c), FieldOf(rows[i], c))
          << "row " << i + 2 << " column " << c;
    }
  }
  // No message box may be shown for good rows.
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(DiscountsRowsTest, SaveWritesTheCellsOfTheRow) {
  Discount d;
  d.group = 4;
  // The percent is kept in hundredths, so 1050 is written as 10.5.
  d.percent = 1050;
  d.minCard = 500;
  // minCard above maxCard on purpose; see the check below.
  d.maxCard = 100;
  d.start = 42136.354166666664;  // 2015-05-12 08:30
  d.to = 0.75;
  d.days[4] = 1;
  ASSERT_TRUE(Save(6, d));
  // Group 4 is written as 5.
  EXPECT_EQ(Get(3, 6, 1).NumberValue(), 5.0);
  EXPECT_EQ(Get(3, 6, 2).NumberValue(), 10.5);
  EXPECT_EQ(Get(3, 6, 3).NumberValue(), 500.0);
  const Variant start = Get(3, 6, 8);
  ASSERT_EQ(start.type(), ole::VarType::Date);
  EXPECT_EQ(start.AsDate(), d.start);
  const Variant to = Get(3, 6, 11);
  ASSERT_EQ(to.type(), ole::VarType::Date);
  EXPECT_EQ(to.AsDate(), 0.75);
  EXPECT_EQ(Get(3, 6, 16).NumberValue(), 1.0);
  // Column 19 lies past the record and must stay untouched.
  EXPECT_TRUE(Get(3, 6, 19).IsEmpty());
  // No test relates two columns: the card range upside down is accepted.
  const Loaded l = Load(6);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.status, 0u);
}

TEST_F(DiscountsRowsTest, AcceptedBoundsAndFirstValuesPast) {
  const struct {
    int col;
    Variant value;
    uint32_t status;
    double field;
  } cases[] = {
      {1, Variant::R8(1), 0, 0},
      {1, Variant::R8(20), 0, 19},
      {1, Variant::R8(0), 257, 0},
      {1, Variant::R8(21), 257, 0},
      {1, Variant::R8(1.5), 257, 0},
      {2, Variant::R8(99.99), 0, 9999},
      {2, Variant::R8(99.994), 0, 9999},
      {2, Variant::R8(99.995), 258, 0},
      {2, Variant::R8(-0.01), 258, 0},
      {2, Variant::R8(10.5), 0, 1050},
      {2, Variant::R8(0), 0, 0},
      {2, Variant::R8(7.125), 0, 713},
      {2, Text("7.5"), 0, 750},
      {3, Variant::R8(0), 0, 0},
      {3, Variant::R8(9999999999999), 0, 9999999999999},
      {3, Variant::R8(10000000000000), 259, 0},
      {4, Variant::R8(9999999999999), 0, 9999999999999},
      {4, Variant::R8(10000000000000), 260, 0},
      {4, Variant::R8(-1), 260, 0},
      {5, Variant::R8(1), 0, 1},
      {5, Variant::R8(2), 261, 0},
      {5, Variant::R8(0.5), 261, 0},
      {6, Variant::R8(-1), 262, 0},
      {7, Variant::R8(2), 263, 0},
      {8, Variant::Date(36892), 0, 36892},
      {8, Variant::Date(36892 - kSecond), 264, 0},
      {8, Variant::Date(73051), 0, 73051},
      {8, Variant::Date(73051 + kSecond), 264, 0},
      {8, Variant::R8(50000.5), 0, 50000.5},
      {8, Text("40000.25"), 0, 40000.25},
      // Dates typed as text read as the dates they show.
      {8, Text("25.12.2026 10:30"), 0, 46381.4375},
      {8, Text("2026-12-25T10:30"), 0, 46381.4375},
      {8, Text("31.12.2000 23:59"), 264, 0},
      {10, Text("08:30"), 0, 0.35416666666666669},
      {11, Text("24:00"), 0, 1},
      {9, Variant::Date(36892), 0, 36892},
      {9, Variant::Date(36892 - kSecond), 265, 0},
      {9, Variant::Date(73051), 0, 73051},
      {9, Variant::Date(73051 + kSecond), 265, 0},
      {10, Variant::Date(0), 0, 0},
      {10, Variant::Date(1), 0, 1},
      {10, Variant::Date(42136.354166666664), 266, 0},
      {10, Variant::Date(-kSecond), 266, 0},
      {10, Variant::Date(1 + kSecond), 266, 0},
      {11, Variant::Date(0.5), 0, 0.5},
      {11, Variant::Date(1 + kSecond), 267, 0},
      {12, Variant::R8(1), 0, 1},
      {12, Variant::R8(2), 268, 0},
      {16, Variant::R8(2), 272, 0},
      {18, Variant::R8(1), 0, 1},
      {18, Variant::R8(-1), 274, 0},
  };
  // Fixes the decimal separator and day-month-year order for the test, so text such as "7.5" or
  // "25.12.2026 10:30" parses the same on any machine.
  const testing_support::NumberFormatScope decimal(".");
  const testing_support::DateFormatScope dates(testing_support::DayMonthYear());
  Discount valid;
  valid.group = 3;
  uint32_t row = 2;
  // Each case gets its own row from 2 upwards; the read loop walks the rows in the same order.
  for (const auto& c : cases) {
    ASSERT_TRUE(Save(row, valid));
    Put(3, row, c.col, c.value);
    ++row;
  }
  row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.col) + ", row " +
                 std::to_string(row));
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(FieldOf(l.d, c.col), c.field);
    }
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// A percent above the register's range is written all the same and
// refused on reading.
TEST_F(DiscountsRowsTest, PercentPastTheRange) {
  // Both are past 9999: the cell gets 100 and 655.35, and reading gives 258.
  for (const uint16_t percent : {uint16_t{10000}, uint16_t{65535}}) {
    Discount d;
    d.percent = percent;
    ASSERT_TRUE(Save(2, d));
    EXPECT_EQ(Get(3, 2, 2).NumberValue(), percent / 100.0);
    const Loaded l = Load(2);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, 258u);
  }
}

// A discount typed as "7,5%" is 0.075 under a percent format: 7.5 %, as
// the sheet shows it, not 0.08 %.
TEST_F(DiscountsRowsTest, TypedPercentReadsAsShown) {
  // Under a percent format the cell holds a fraction: 0.075 is 7.5 %, so 750 hundredths. 1.0 is
  // 100 %, or 10000, past the range, and 0.1 with a plain format is 0.1 %, so 10.
  const struct {
    double value;
    const char* format;
    uint32_t status;
    uint16_t percent;
  } cases[] = {
      {0.1, "0%", 0, 1000},
      {0.075, "0.0%", 0, 750},
      {0.9999, "0.00%", 0, 9999},
      {1.0, "0%", 258, 0},
      {0.1, "0.00", 0, 10},
  };
  Discount valid;
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(Save(row, valid));
    Put(3, row, 2, Variant::R8(c.value));
    // The format is set after the value, so Load sees both.
    Sheet(3)->Cells()->Item(static_cast<int>(row), 2)->SetNumberFormat(c.format);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(l.d.percent, c.percent);
    }
  }
}

// Bad columns 12 and 18 give 274 and the higher column wins. An empty column 1 gives status 1 even
// with bad columns in the row.
TEST_F(DiscountsRowsTest, HighestBadColumnAndEmptyRowWin) {
  const struct {
    std::vector<std::pair<int, Variant>> cells;
    uint32_t status;
  } cases[] = {
      {{{12, Variant::R8(2)}, {18, Variant::R8(2)}}, 274},
      {{{1, Variant::R8(0)}, {2, Variant::R8(-1)}, {9, Variant::R8(1)}}, 265},
      {{{8, Variant::R8(0)}, {3, Variant::R8(-1)}}, 264},
      {{{1, Variant()}, {12, Variant::R8(2)}, {18, Variant::R8(2)}}, 1},
      {{{1, Variant()}}, 1},
  };
  Discount valid;
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(Save(row, valid));
    for (const auto& [col, value] : c.cells) Put(3, row, col, value);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
  }
  // Never written: its empty date cells read as 0, which is out of range,
  // yet the row is just empty.
  const Loaded l = Load(50);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.status, 1u);
  EXPECT_TRUE(messages.boxes.empty());
}

// Cells that cannot be read as their type make Load return false and show one error box whose text
// begins with the row number. 30000000 percent is 3e9 hundredths.
TEST_F(DiscountsRowsTest, UnreadableCellsFailWithTheRowNumber) {
  const struct {
    uint32_t row;
    int col;
    Variant value;
  } cases[] = {
      {2, 8, Text("01.13.2015 08:30")},
      {21, 9, Text("2015-02-30")},
      {7, 10, Text("08:61")},
      {3, 1, Text("перша")},
      {4, 2, Variant::R8(30000000)},  // a percent past 32 bits
      {5, 12, Variant::Error(ole::CellError::Value)},
  };
  const testing_support::NumberFormatScope decimal(".");
  const testing_support::DateFormatScope dates(testing_support::DayMonthYear());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(Save(c.row, Discount{}));
    Put(3, c.row, c.col, c.value);
    // Cleared so that only this row's box is counted.
    messages.boxes.clear();
    EXPECT_FALSE(Load(c.row).ok);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, messages::MsgKind::Error);
    const std::string prefix = "Ошибка чтения данных скидок, строка " +
                               std::to_string(c.row) + ": ";
    // rfind at position 0 is 0 only when the text starts with the prefix.
    EXPECT_EQ(messages.boxes[0].text.rfind(prefix, 0), 0u)
        << messages.boxes[0].text;
    // Something must follow the prefix.
    EXPECT_GT(messages.boxes[0].text.size(), prefix.size());
  }
}

}  // namespace
