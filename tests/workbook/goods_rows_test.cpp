// Goods rows through the built-in engine: what a save writes, what a load
// accepts, and the status of every kind of row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ole/variant_conv.h"
#include "cell_readings.h"
#include "workbook/testing/row_fixture.h"

namespace {

using ole::Variant;

// The fields follow the sheet's columns 1 to 12 in order, with the name as column 13. The defaults
// (code 1, a non-zero barcode, every other number 0) form a row that loads with status 0, and the
// tests that save Good{} or an untouched Good rely on that.
struct Good {
  uint8_t group = 0;
  int64_t code = 1;
  uint32_t batch = 0;
  int64_t barcode = 4820000000001;
  uint8_t tax = 0;
  uint8_t weighed = 0;
  uint8_t control = 0;
  uint8_t payout = 0;
  uint8_t kind = 0;
  uint32_t stock = 0;
  uint32_t price = 0;
  uint8_t discount = 0;
  std::string name;  // Windows-1251
};

// Holds one load: ok is the function's return value, status is its status output, and good holds
// the fields it filled.
struct Loaded {
  bool ok = false;
  uint32_t status = 0;
  Good good;
};

// Default name capacity passed to the load; the buffer holds one byte more for the terminating
// zero.
constexpr uint32_t kNameSize = 64;

// Passes the fields in the same column order the load uses. The name goes as a C string, so it
// ends at its first zero byte.
bool Save(uint32_t row, const Good& g) {
  return workbook::SaveGoodToExcelBook(row, g.group, g.code, g.batch, g.barcode,
                                  g.tax, g.weighed, g.control, g.payout,
                                  g.kind, g.stock, g.price, g.discount,
                                  g.name.c_str());
}

// The buffer is pre-filled with 0x7F, so a byte the load never wrote stays recognisable instead of
// looking like text or a terminator.
Loaded Load(uint32_t row, uint32_t nameSize = kNameSize) {
  Loaded l;
  std::vector<char> name(nameSize + 1, '\x7F');
  Good& g = l.good;
  l.ok = workbook::LoadGoodFromExcelBook(row, l.status, g.group, g.code, g.batch,
                                    g.barcode, g.tax, g.weighed, g.control,
                                    g.payout, g.kind, g.stock, g.price,
                                    g.discount, name.data(), nameSize);
  // strnlen is bounded by the whole buffer, so a load that left no zero byte yields at most
  // nameSize + 1 bytes instead of running past the vector.
  g.name = std::string(name.data(), strnlen(name.data(), name.size()));
  return l;
}

// Widens columns 1 to 12 to int64_t so every numeric field compares with one EXPECT_EQ. Any other
// column, including 13 for the name, gives -1, which is why the name is compared on its own.
int64_t FieldOf(const Good& g, int column) {
  switch (column) {
    case 1: return g.group;
    case 2: return g.code;
    case 3: return g.batch;
    case 4: return g.barcode;
    case 5: return g.tax;
    case 6: return g.weighed;
    case 7: return g.control;
    case 8: return g.payout;
    case 9: return g.kind;
    case 10: return g.stock;
    case 11: return g.price;
    case 12: return g.discount;
  }
  return -1;
}

// Reporting the column number with each mismatch points straight at the differing field.
void ExpectSame(const Good& a, const Good& b) {
  for (int c = 1; c <= 12; ++c) {
    EXPECT_EQ(FieldOf(a, c), FieldOf(b, c)) << "column " << c;
  }
  EXPECT_EQ(a.name, b.name);
}

class GoodsRowsTest : public testing_support::RowFixture {};

// Lowest and highest accepted values, every tax group and every discount: each row is written,
// then read back with status 0 and no message.
TEST_F(GoodsRowsTest, SavedRowsReadBackUnchanged) {
  std::vector<Good> goods;
  {
    Good g;  // everything at its lowest
    g.code = 0;
    g.barcode = 0;
    goods.push_back(g);
  }
  {
    Good g;  // everything at its highest accepted value
    g.group = 99;
    // Thirteen nines is the largest code accepted; ten trillion is rejected in the bounds test
    // below.
    g.code = 9999999999999;
    g.batch = 999999;
    g.barcode = 9999999999999;
    g.tax = 4;
    g.weighed = 1;
    g.control = 1;
    g.payout = 1;
    g.kind = 2;
    // Stock and price are stored in thousandths and hundredths, so these are 4294967.000 and
    // 42949672.00. They are the top values the bounds test accepts, and both sit below the
    // uint32_t maximum of 4294967295.
    g.stock = 4294967000;
    g.price = 4294967200;
    g.discount = 20;
    g.name = Cp("Хліб «Український» №1 — 0,5 кг");
    goods.push_back(g);
  }
  // Covers the five accepted tax groups 0 to 4. Alongside, kind cycles 0, 1, 2, weighed cycles 0,
  // 1, and group runs 3, 23, 43, 63, 83.
  for (uint8_t tax = 0; tax <= 4; ++tax) {
    Good g;
    g.tax = tax;
    g.kind = tax % 3;
    g.weighed = tax % 2;
    g.group = static_cast<uint8_t>(tax * 20 + 3);
    g.stock = 1234567;
    g.price = 2550;
    // Upper- and lower-case Cyrillic letters plus ASCII, so the name's trip through the sheet's
    // text is checked letter by letter.
    g.name = Cp("ЁЇЄҐІ ёїєґі ЂЃЉЊЌЋЏ ђѓљњќћџ ЎўЈјЅѕ abc 123");
    goods.push_back(g);
  }
  // Discounts 0 to 20 are all accepted. At d = 0 the name is empty and the group is 0, and code
  // 1000 + d keeps each row distinct.
  for (uint8_t d = 0; d <= 20; ++d) {
    Good g;
    g.discount = d;
    g.group = static_cast<uint8_t>(d * 4);
    g.code = 1000 + d;
    g.name = std::string(d, 'x');
    goods.push_back(g);
  }
  // All rows are saved before any is loaded, so a save that touched a neighbouring row would show
  // up when that row is read.
  for (size_t i = 0; i < goods.size(); ++i) {
    ASSERT_TRUE(Save(static_cast<uint32_t>(i + 2), goods[i]));
  }
  for (size_t i = 0; i < goods.size(); ++i) {
    SCOPED_TRACE(i);
    const Loaded l = Load(static_cast<uint32_t>(i + 2));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, 0u);
    ExpectSame(l.good, goods[i]);
  }
  // Accepted rows raise no message box.
  EXPECT_TRUE(messages.boxes.empty());
}

// What lands in the cells: the group shown 1-based, stock and price as
// decimals, the texts as Unicode.
TEST_F(GoodsRowsTest, SaveWritesTheCellsOfTheRow) {
  // Chosen so each column shows a transform: group 0 appears as 1, stock 1234567 thousandths as
  // 1234.567, price 2550 hundredths as 25.5, and tax 4, weighed 1 and kind 1 as their texts.
  Good g;
  g.group = 0;
  g.code = 123;
  g.batch = 77;
  g.barcode = 4820000000001;
  g.tax = 4;
  g.weighed = 1;
  g.control = 1;
  g.kind = 1;
  g.stock = 1234567;
  g.price = 2550;
  g.discount = 7;
  g.name = Cp("Сир твердий");
  ASSERT_TRUE(Save(5, g));
  const struct {
    int col;
    Variant value;
  } cells[] = {
      {1, Variant::R8(1)},         {2, Variant::R8(123)},
      {3, Variant::R8(77)},        {4, Variant::R8(4820000000001)},
      {5, Text("Д")},              {6, Text("Ваговий")},
      {7, Variant::R8(1)},         {8, Variant::R8(0)},
      {9, Text("Послуга")},        {10, Variant::R8(1234.567)},
      {11, Variant::R8(25.5)},     {12, Variant::R8(7)},
      {13, Text("Сир твердий")},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.col);
    const Variant v = Get(1, 5, c.col);
    // Texts must stay strings. Numbers may be any numeric variant and are compared through
    // NumberValue.
    if (c.value.type() == ole::VarType::Str) {
      ASSERT_EQ(v.type(), ole::VarType::Str);
      EXPECT_EQ(v.AsStr(), c.value.AsStr());
    } else {
      ASSERT_TRUE(v.IsNumeric());
      // Exact equality: the double written must be the same double as the literal, e.g. 1234567 /
      // 1000 must equal 1234.567, not a neighbour one bit away.
      EXPECT_EQ(v.NumberValue(), c.value.AsR8());
    }
  }
  // Nothing outside A5:M5.
  EXPECT_TRUE(Get(1, 5, 14).IsEmpty());
  // Rows 4 and 6 stay empty, so the save writes its own row only.
  EXPECT_TRUE(Get(1, 4, 1).IsEmpty());
  EXPECT_TRUE(Get(1, 6, 2).IsEmpty());
}

// Every stock and price in range survives the save and the load through
// the engine: all small values, a random spread, and the top of each range.
TEST_F(GoodsRowsTest, StockAndPriceReadBackThroughTheSheet) {
  // The first 5000 pairs run stock upward and price downward at once, so each small value is met
  // in both columns. The rows run from 2 to 15501.
  std::vector<std::pair<uint32_t, uint32_t>> values;
  for (uint32_t v = 0; v < 5000; ++v) values.emplace_back(v, 4999 - v);
  // A fixed seed gives the same random spread on every run.
  std::mt19937 rng(1251);
  std::uniform_int_distribution<uint32_t> stock(0, 4294967000u);
  std::uniform_int_distribution<uint32_t> price(0, 4294967200u);
  for (int i = 0; i < 10000; ++i) values.emplace_back(stock(rng), price(rng));
  // The top 500 values of each range, ending at 4294967000 for stock and 4294967200 for price.
  for (uint32_t k = 0; k < 500; ++k) {
    values.emplace_back(4294967000u - k, 4294967200u - k);
  }
  Good g;
  for (size_t i = 0; i < values.size(); ++i) {
    g.stock = values[i].first;
    g.price = values[i].second;
    ASSERT_TRUE(Save(static_cast<uint32_t>(i + 2), g));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const Loaded l = Load(static_cast<uint32_t>(i + 2));
    // ASSERT stops at the first bad row, so one fault does not print thousands of failures; the
    // streamed index names the pair.
    ASSERT_TRUE(l.ok && l.status == 0) << i;
    ASSERT_EQ(l.good.stock, values[i].first);
    ASSERT_EQ(l.good.price, values[i].second);
  }
}

// The same trip without the sheet, densely: the decimal a save writes,
// read back by the loads' scaled reading, gives the whole number again.
TEST(GoodsAmountsTest, EveryStockAndPriceScalesBack) {
  // Quotient gives the double a save writes for v in units of 1/factor, and VarToScaled reads it
  // back with 3 places for thousandths or 2 for hundredths. rounded starts true, so the check
  // proves VarToScaled cleared it, meaning the decimal had no more places than the column.
  const auto scaledBack = [](uint32_t v, unsigned factor) {
    const double written = workbook::detail::Quotient(v, factor);
    bool rounded = true;
    const int64_t back = ole::VarToScaled(ole::Variant::R8(written),
                                          factor == 1000 ? 3 : 2, false, rounded);
    EXPECT_FALSE(rounded) << v;
    return back;
  };
  // Each factor is checked only within its column's range: up to 4294967000 for stock (factor
  // 1000) and up to 4294967200 for price (factor 100).
  const auto check = [&](uint32_t v) {
    if (v <= 4294967000u) {
      ASSERT_EQ(scaledBack(v, 1000), v);
    }
    if (v <= 4294967200u) {
      ASSERT_EQ(scaledBack(v, 100), v);
    }
  };
  // Every value from 0 to 499999, in both scales.
  for (uint32_t v = 0; v < 500000; ++v) ASSERT_NO_FATAL_FAILURE(check(v));
  // The top 100000 price values; those above 4294967000 check only the price scale.
  for (uint32_t v = 4294967200u; v > 4294967200u - 100000; --v) {
    ASSERT_NO_FATAL_FAILURE(check(v));
  }
  // Random 32-bit values; those above 4294967200 fall outside both ranges and check nothing.
  std::mt19937 rng(36892);
  for (int i = 0; i < 500000; ++i) {
    ASSERT_NO_FATAL_FAILURE(check(static_cast<uint32_t>(rng())));
  }
}

// One sheet cell to write and the load's expected answer for it.
struct CellCase {
  int col;
  Variant value;
  uint32_t status;
  int64_t field;  // the column's value when accepted
};

// One cell of an otherwise valid row at a time.
TEST_F(GoodsRowsTest, AcceptedBoundsAndFirstValuesPast) {
  // In every rejected case the status is 256 plus the column, e.g. 257 for group and 268 for
  // discount. The group column is shown 1 to 100 and read as 0 to 99, so "12" gives 11. Tax,
  // weighed and kind texts match in any letter case, but not with extra spaces or a Latin
  // look-alike letter. Stock and price round once: 0.0015 gives 2 thousandths, and -0.004 rounds
  // to a price of 0, which is kept.
  const CellCase cases[] = {
      {1, Variant::R8(1), 0, 0},
      {1, Variant::R8(100), 0, 99},
      {1, Variant::R8(0), 257, 0},
      {1, Variant::R8(101), 257, 0},
      {1, Variant::R8(257), 257, 0},
      {1, Variant::R8(-1), 257, 0},
      // A fraction in a whole-number column is never rounded away.
      {1, Variant::R8(1.5), 257, 0},
      {1, Variant::R8(2.5), 257, 0},
      {1, Variant::R8(2.0000000000000004), 257, 0},
      {1, Text("12"), 0, 11},
      {1, Text("12.0"), 0, 11},
      {1, Text("2.5"), 257, 0},
      {2, Variant::R8(12344.5), 258, 0},
      {2, Variant::R8(4820000000001.0), 0, 4820000000001},
      {2, Variant::R8(9999999999999), 0, 9999999999999},
      {2, Variant::R8(10000000000000), 258, 0},
      {2, Variant::R8(-1), 258, 0},
      {3, Variant::R8(999999), 0, 999999},
      {3, Variant::R8(1000000), 259, 0},
      {3, Variant::R8(-1), 259, 0},
      {3, Variant::R8(0.5), 259, 0},
      {4, Variant::R8(0), 0, 0},
      {4, Variant::R8(9999999999999), 0, 9999999999999},
      {4, Variant::R8(10000000000000), 260, 0},
      {4, Variant::R8(-1), 260, 0},
      {4, Variant::R8(4820000000001.5), 260, 0},
      {5, Text("А"), 0, 0},
      {5, Text("Д"), 0, 4},
      {5, Text("д"), 0, 4},
      {5, Text("б"), 0, 1},
      {5, Text("A"), 261, 0},   // Latin
      {5, Text("Е"), 261, 0},
      {5, Text(" "), 261, 0},
      {5, Text("ДД"), 261, 0},
      {5, Text(""), 261, 0},
      {5, Variant(), 261, 0},
      {6, Text("Ваговий"), 0, 1},
      {6, Text("штучний"), 0, 0},
      {6, Text("ВАГОВИЙ"), 0, 1},
      {6, Text("Ваговий "), 262, 0},
      {7, Variant::R8(1), 0, 1},
      {7, Variant::R8(2), 263, 0},
      {7, Variant::R8(-1), 263, 0},
      {7, Variant::Bool(true), 263, 0},
      {7, Variant::R8(0.5), 263, 0},
      {8, Variant::R8(0), 0, 0},
      {8, Variant::R8(1), 0, 1},
      {8, Variant::R8(2), 264, 0},
      {9, Text("товар"), 0, 0},
      {9, Text("ПОСЛУГА"), 0, 1},
      {9, Text("Виплата"), 0, 2},
      {9, Text("Товар "), 265, 0},
      {9, Text(" Товар"), 265, 0},
      {9, Text("Tовар"), 265, 0},  // Latin T
      {10, Variant::R8(1234.567), 0, 1234567},
      {10, Variant::R8(-0.001), 266, 0},
      // One rounding to the column's places, halves away from zero, as
      // the sheet shows the number.
      {10, Variant::R8(4294967.0004), 0, 4294967000},
      {10, Variant::R8(4294967.0005), 266, 0},
      {10, Variant::R8(0.0005), 0, 1},
      {10, Variant::R8(0.0004999), 0, 0},
      {10, Variant::R8(0.0015), 0, 2},
      {10, Variant::R8(1.2345), 0, 1235},
      {10, Variant::R8(2.0025), 0, 2003},
      {10, Text("1.2345"), 0, 1235},
      {11, Variant::R8(42949672), 0, 4294967200},
      {11, Variant::R8(42949672.004), 0, 4294967200},
      {11, Variant::R8(42949672.005), 267, 0},
      {11, Variant::R8(42949672.01), 267, 0},
      {11, Variant::R8(0.005), 0, 1},
      {11, Variant::R8(0.015), 0, 2},
      {11, Variant::R8(12.345), 0, 1235},
      {11, Variant::R8(29.294999999999998), 0, 2929},
      {11, Variant::R8(29.295000000000002), 0, 2930},
      {11, Variant::R8(-0.01), 267, 0},
      {11, Variant::R8(-0.004), 0, 0},
      {12, Variant::R8(20), 0, 20},
      {12, Variant::R8(21), 268, 0},
      {12, Variant::R8(-1), 268, 0},
      {12, Variant::R8(2.5), 268, 0},
  };
  // The texts "12.0" and "1.2345" are written with a point, so the scope makes the point the
  // decimal separator for this test.
  const testing_support::NumberFormatScope decimal(".");
  // These values differ from the defaults, so reading group 0 from a cell holding 1 shows the cell
  // was read rather than a default kept.
  Good valid;
  valid.tax = 2;
  valid.weighed = 1;
  valid.kind = 1;
  valid.group = 9;
  uint32_t row = 2;
  // Every case gets its own row: the valid row is saved, then only the case's cell is overwritten.
  for (const auto& c : cases) {
    ASSERT_TRUE(Save(row, valid));
    Put(1, row, c.col, c.value);
    ++row;
  }
  row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.col) + ", row " +
                 std::to_string(row));
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    // A rejected row's fields are not checked; only the status says which column failed.
    if (c.status == 0) {
      EXPECT_EQ(FieldOf(l.good, c.col), c.field);
    }
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// Tax groups 5 to 7 are written as a blank that reads as no group; the
// fourth kind is written as "Виплата" and reads as the third.
TEST_F(GoodsRowsTest, ValuesWithoutTheirOwnText) {
  // Rows 2 to 4 hold taxes 5 to 7 and row 5 holds kind 3. Status 261 is the tax column's
  // rejection.
  const struct {
    uint8_t tax, kind;
    uint32_t status;
    uint8_t kindRead;
  } cases[] = {{5, 0, 261, 0}, {6, 0, 261, 0}, {7, 0, 261, 0}, {0, 3, 0, 2}};
  uint32_t row = 2;
  for (const auto& c : cases) {
    Good g;
    g.tax = c.tax;
    g.kind = c.kind;
    ASSERT_TRUE(Save(row, g));
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(l.good.kind, c.kindRead);
    }
  }
  // Row 2 is the tax 5 case, whose cell holds a single space; row 5 is the kind 3 case.
  EXPECT_EQ(Get(1, 2, 5).AsStr(), " ");
  EXPECT_EQ(Get(1, 5, 9).AsStr(), "Виплата");
}

// With several bad cells, the status names the highest bad column: columns 1 and 12 give 268 in
// either write order, and columns 3 and 7 give 263. A row with both code and barcode empty gives 1
// whatever else is wrong.
TEST_F(GoodsRowsTest, HighestBadColumnAndEmptyRowWin) {
  const struct {
    std::vector<std::pair<int, Variant>> cells;
    uint32_t status;
  } cases[] = {
      {{{1, Variant::R8(0)}, {12, Variant::R8(21)}}, 268},
      {{{12, Variant::R8(21)}, {1, Variant::R8(0)}, {5, Text("Z")}}, 268},
      {{{3, Variant::R8(-5)}, {7, Variant::R8(3)}}, 263},
      {{{1, Variant::R8(0)}, {12, Variant::R8(21)}, {2, Variant()},
        {4, Variant()}},
       1},
      // Code alone, or barcode alone, keeps the row.
      {{{2, Variant()}}, 0},
      {{{4, Variant()}}, 0},
      {{{2, Variant()}, {4, Variant()}}, 1},
  };
  Good valid;
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(Save(row, valid));
    for (const auto& [col, value] : c.cells) Put(1, row, col, value);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    // Only the case that empties the code cell alone both passes and starts with column 2; its
    // empty code reads as 0.
    if (c.status == 0 && c.cells[0].first == 2) {
      EXPECT_EQ(l.good.code, 0);
    }
  }
}

// Status 1 comes with ok true: the call succeeds and reports the empty row rather than failing.
// Row 1000000 reads like a never-written row.
TEST_F(GoodsRowsTest, EmptyRowEndsTheTable) {
  // Never written at all; and written, then emptied down to the name.
  Good g;
  g.name = Cp("Назва без коду");
  ASSERT_TRUE(Save(3, g));
  // Columns 1 to 12 are emptied while column 13 keeps the name; a name alone does not make the row
  // count.
  for (int col = 1; col <= 12; ++col) Put(1, 3, col, Variant());
  for (uint32_t row : {2u, 3u, 1000000u}) {
    const Loaded l = Load(row);
    ASSERT_TRUE(l.ok) << row;
    EXPECT_EQ(l.status, 1u) << row;
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// The load copies at most size bytes of the name and puts a zero byte after them, writing nothing
// past index size.
TEST_F(GoodsRowsTest, NamesAreCutToNameSize) {
  const std::string forty = Cp("Абвгдежзийклмнопрстуфхцчшщьюяєіїґ0123456");
  ASSERT_EQ(forty.size(), 40u);
  const struct {
    std::string name;
    uint32_t size;
    std::string read;
  } cases[] = {
      {forty, 40, forty},
      {forty + "Z", 40, forty},
      {forty, 39, forty.substr(0, 39)},
      {forty, 0, ""},
      {"", 40, ""},
  };
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(row);
    Good g;
    g.name = c.name;
    ASSERT_TRUE(Save(row, g));
    // The seven bytes of 0x7F past the allowed size + 1 reveal any write beyond them.
    std::vector<char> buffer(c.size + 8, '\x7F');
    uint32_t status;
    Good r;
    ASSERT_TRUE(workbook::LoadGoodFromExcelBook(
        row, status, r.group, r.code, r.batch, r.barcode, r.tax, r.weighed,
        r.control, r.payout, r.kind, r.stock, r.price, r.discount,
        buffer.data(), c.size));
    EXPECT_EQ(std::string(buffer.data()), c.read);
    // The zero byte follows the text and nothing past it is touched.
    EXPECT_EQ(buffer[c.read.size()], '\0');
    for (size_t i = c.size + 1; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], '\x7F') << i;
    }
    ++row;
  }
}

// A number in the name cell is read as its text with a point. A character outside the name's
// single-byte encoding becomes '?', and a zero inside the text ends the name there.
TEST_F(GoodsRowsTest, NameCellOfOtherKinds) {
  const struct {
    Variant value;
    std::string name;
  } cases[] = {
      {Variant::R8(12.5), "12.5"},
      {Variant::R8(42), "42"},
      {Text("Сік 中 «Ягідка»"), Cp("Сік ? «Ягідка»")},
      {Text(std::string("до\0після", sizeof("до\0після") - 1)), Cp("до")},
  };
  const testing_support::NumberFormatScope decimal(".");
  uint32_t row = 2;
  for (const auto& c : cases) {
    // Good{} is a valid row, so only the name cell varies.
    ASSERT_TRUE(Save(row, Good{}));
    Put(1, row, 13, c.value);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, 0u);
    EXPECT_EQ(l.good.name, c.name);
  }
}

// A number typed as "10%" is stored as 0.1 under a percent format, and the
// sheet shows 10: in any column it reads as the hundredfold it shows.
TEST_F(GoodsRowsTest, PercentFormatReadsAsShown) {
  // Under a percent format, the stored value is multiplied by 100 before the column's own rules
  // apply. So 0.1 gives 10, a price of 1000 hundredths; 0.05 gives group 5, read 0-based as 4; and
  // 1.0 gives 100, past the control column's 0 or 1. A quoted sign, or a percent only in a later
  // section, leaves the value unscaled, so 0.1 reads as a price of 10 hundredths.
  const struct {
    int col;
    double value;
    const char* format;
    uint32_t status;
    int64_t field;
  } cases[] = {
      {11, 0.1, "0%", 0, 1000},          // 10 %: a price of 10.00
      {11, 0.075, "0.0%", 0, 750},
      {11, 0.12345, "0.00%", 0, 1235},    // 12.345 rounded once
      {10, 0.015, "0%", 0, 1500},
      {1, 0.05, "0%", 0, 4},              // group 5
      {1, 0.055, "0.0%", 257, 0},         // 5.5: a fraction
      {7, 0.01, "0%", 0, 1},
      {7, 1.0, "0%", 263, 0},             // 100, not 1
      {12, 0.2, "0%", 0, 20},
      {11, 0.1, "0.00\"%\"", 0, 10},     // a quoted sign does not scale
      {11, 0.1, "[Red]0%", 0, 1000},
      {11, 0.1, "0;0%", 0, 10},          // only the first section counts
  };
  Good valid;
  uint32_t row = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.col) + ", " + c.format);
    ASSERT_TRUE(Save(row, valid));
    Put(1, row, c.col, Variant::R8(c.value));
    // The format is set after the value, straight on the cell, so the load sees the value together
    // with its format.
    Sheet(1)->Cells()->Item(static_cast<int>(row), c.col)->SetNumberFormat(c.format);
    const Loaded l = Load(row++);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(FieldOf(l.good, c.col), c.field);
    }
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// What the register gets other than the sheet holds is told cell by cell;
// a number that fits the column's places is not.
TEST_F(GoodsRowsTest, RoundedNumbersAreReportedAsChanges) {
  // With a comma as the decimal separator, the change texts print their numbers with a comma.
  const testing_support::NumberFormatScope comma(",");
  Good g;
  // 1500 and 2550 save as 1.5 and 25.5, which fit three and two places, so row 2 reports nothing.
  g.stock = 1500;
  g.price = 2550;
  ASSERT_TRUE(Save(2, g));
  ASSERT_TRUE(Save(3, g));
  Put(1, 3, 10, Variant::R8(1.2345));
  Put(1, 3, 11, Variant::R8(29.294999999999998));
  const Loaded plain = Load(2);
  ASSERT_TRUE(plain.ok);
  // LastRowReport is read right after each load; after row 3 it holds that row's changes.
  EXPECT_TRUE(workbook::LastRowReport().changes.empty());
  const Loaded l = Load(3);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.status, 0u);
  const auto& changes = workbook::LastRowReport().changes;
  // One change per rounded cell, in column order: 1.2345 is stored as 1235 thousandths and
  // 29.294999999999998 as 2929 hundredths.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].column, 10u);
  EXPECT_EQ(changes[0].text,
            "Товари, J3 («Наявність, шт/кг»): в таблице 1,2345, в базу "
            "записано 1,235 (округлено до тысячных)");
  EXPECT_EQ(changes[1].text,
            "Товари, K3 («Ціна, грн»): в таблице 29,294999999999998, в базу "
            "записано 29,29 (округлено до сотых)");
}

// A reading that fails ends the operation with a message naming the row.
TEST_F(GoodsRowsTest, UnreadableCellsFailWithTheRowNumber) {
  // Non-numeric text in numeric columns, 1e300 in the discount column, and an error value. The
  // rows differ so that the row number in the message is checked across a range.
  const struct {
    uint32_t row;
    int col;
    Variant value;
  } cases[] = {
      {2, 1, Text("дванадцять")},
      {17, 2, Text("12a")},
      {305, 10, Text("багато")},
      {4096, 11, Text("1.2.3")},
      {9, 12, Variant::R8(1e300)},
      {10, 3, Variant::Error(ole::CellError::NA)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(Save(c.row, Good{}));
    Put(1, c.row, c.col, c.value);
    // Cleared for each case, so the count checks this load alone.
    messages.boxes.clear();
    EXPECT_FALSE(Load(c.row).ok);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, messages::MsgKind::Error);
    const std::string prefix = "Ошибка чтения данных товаров, строка " +
                               std::to_string(c.row) + ": ";
    EXPECT_EQ(messages.boxes[0].text.rfind(prefix, 0), 0u)
        << messages.boxes[0].text;
    // Something must follow the prefix, so the message says more than the row.
    EXPECT_GT(messages.boxes[0].text.size(), prefix.size());
  }
}

// Each failure shows its own box, the save's first; only the load's message names the row.
TEST_F(GoodsRowsTest, RowOutsideTheGridFailsWithMessages) {
  EXPECT_FALSE(Save(2000000, Good{}));
  EXPECT_FALSE(Load(2000000).ok);
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(messages.boxes[0].text.rfind("Ошибка записи данных товаров: ", 0),
            0u);
  EXPECT_EQ(messages.boxes[1].text.rfind(
                "Ошибка чтения данных товаров, строка 2000000: ", 0),
            0u);
}

}  // namespace
