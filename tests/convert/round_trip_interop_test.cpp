// The databases of round_trip_test.cpp (and the worked examples and the
// placement cases of the database-to-workbook tests), converted to
// workbooks and read by readers that are not ours: openpyxl for .xlsx,
// xlrd for .xls. Under the layout's headers every goods record sits in file
// order from row 2 and every group and discount at the row of its number,
// each field shown as the register's record says, and nothing else.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "convert/testing/convert_fixture.h"
#include "convert/converter.h"
#include "convert/testing/db_builder.h"
#include "testing/converter_layout.h"
#include "testing/independent_reader.h"

namespace {

using namespace testing_support;
using testing_support::SeenKind;
using testing_support::WantCell;

// How many of each seed's random databases are read: every one of them is
// a workbook for the reader, in one run of it.
constexpr int kRandomDatabases = 30;

// A millisecond, in days: the date-times must be right to the second.
constexpr double kMillisecondInDays = 0.001 / 86400;

// Windows-1251 to UTF-8 by the C library, not by the converter's tables.
std::string Utf8(const std::string& cp1251) {
  iconv_t cd = ::iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "the C library has no CP1251";
    return {};
  }
  std::string in = cp1251, out(cp1251.size() * 3, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t left = in.size(), room = out.size();
  if (::iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "iconv: " << std::strerror(errno);
  }
  ::iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

// Seconds since 1 January 2001 as "YYYY-MM-DD hh:mm:ss".
std::string DateTimeText(uint32_t seconds) {
  using namespace std::chrono;
  const sys_seconds t =
      sys_days{year{2001} / January / 1} + std::chrono::seconds{seconds};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld",
                static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

WantCell DateTime(uint32_t seconds) {
  return testing_support::WantDate(36892 + seconds / 86400.0, DateTimeText(seconds))
      .Within(kMillisecondInDays);
}

WantCell TimeOfDay(uint16_t minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "0000-00-00 %02d:%02d:00", minutes / 60,
                minutes % 60);
  return testing_support::WantDate(minutes / 1440.0, text)
      .Within(kMillisecondInDays);
}

WantCell Flag(unsigned value, unsigned bit) {
  return testing_support::WantNumber((value >> bit) & 1);
}

// A name's cell: its text, or no cell for an empty name.
WantCell Name(const std::string& cp1251) {
  return cp1251.empty() ? testing_support::WantBlank()
                        : testing_support::WantText(Utf8(cp1251));
}

// Every cell below the headers, (row, column) -> what it shows.
using WantedCells = std::map<std::pair<int, int>, WantCell>;

void PutRow(WantedCells& sheet, int row, const std::vector<WantCell>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    sheet[{row, static_cast<int>(i + 1)}] = cells[i];
  }
}

std::vector<WantCell> GoodsRow(const testing_support::Good& g) {
  using namespace testing_support;
  static const char* const kTax[8] = {"А", "Б", "В", "Г", "Д", " ", " ", " "};
  static const char* const kWeighed[2] = {"Штучний", "Ваговий"};
  static const char* const kKind[4] = {"Товар", "Послуга", "Виплата",
                                       "Виплата"};
  return {WantNumber(g.Group + 1.0),
          WantNumber(static_cast<double>(g.Code)),
          WantNumber(g.Batch),
          WantNumber(static_cast<double>(g.Barcode)),
          WantText(kTax[g.Flags & 7]),
          WantText(kWeighed[(g.Flags >> 3) & 1]),
          Flag(g.Flags, 4),
          Flag(g.Flags, 5),
          WantText(kKind[(g.Flags >> 6) & 3]),
          WantNumber(g.Stock / 1000.0),
          WantNumber(g.Price / 100.0),
          WantNumber(g.DiscountGroup),
          Name(g.Name)};
}

std::vector<WantCell> DiscountsRow(const testing_support::Discount& d) {
  using namespace testing_support;
  std::vector<WantCell> row = {WantNumber(d.Number + 1.0),
                               WantNumber(d.Percent / 100.0),
                               WantNumber(static_cast<double>(d.MinCard)),
                               WantNumber(static_cast<double>(d.MaxCard)),
                               Flag(d.Conditions, 0),
                               Flag(d.Conditions, 1),
                               Flag(d.Conditions, 2),
                               DateTime(d.StartSeconds),
                               DateTime(d.EndSeconds),
                               TimeOfDay(d.FromMinutes),
                               TimeOfDay(d.ToMinutes)};
  for (unsigned day = 0; day < 7; ++day) row.push_back(Flag(d.Weekdays, day));
  return row;
}

// The three sheets' cells below the headers for `db`; a later record of a
// group or discount number takes the row of an earlier one.
std::vector<WantedCells> SheetsOf(const testing_support::Database& db) {
  std::vector<WantedCells> sheets(3);
  for (size_t i = 0; i < db.Goods.size(); ++i) {
    PutRow(sheets[0], static_cast<int>(i + 2), GoodsRow(db.Goods[i]));
  }
  for (const testing_support::Group& g : db.Groups) {
    PutRow(sheets[1], g.Number + 2,
           {testing_support::WantNumber(g.Number + 1.0), Name(g.Name)});
  }
  for (const testing_support::Discount& d : db.Discounts) {
    PutRow(sheets[2], d.Number + 2, DiscountsRow(d));
  }
  return sheets;
}

// A database with records in any order, not only the order this system
// writes them in.
struct Source {
  std::string label;
  std::string bytes;
  testing_support::Database db;  // what the workbook must show
};

std::vector<Source> FixedSources() {
  using testing_support::Record;
  testing_support::Database examples;
  examples.Goods = {testing_support::Bread()};
  examples.Groups = {testing_support::Drinks()};
  examples.Discounts = {testing_support::WeekdayDiscount()};

  // Groups and discounts among the goods, numbers past the register's, and
  // a number given twice, the later record winning.
  const testing_support::Group first{0, "First"}, early{150, "Old"}, late{150, "New"};
  testing_support::Discount d1 = testing_support::WeekdayDiscount(), d26 = d1;
  d26.Number = 25;
  testing_support::Database placed;
  placed.Groups = {early, testing_support::Drinks(), first, late};
  placed.Discounts = {d26, d1};
  const std::string placed_bytes =
      "Z347DATA" + Record(early) + Record(testing_support::Drinks()) + Record(d26) +
      Record(first) + Record(late) + Record(d1);
  return {{"empty", "Z347DATA", {}},
          {"worked examples", examples.Bytes(), examples},
          {"placed by number", placed_bytes, placed}};
}

struct Format {
  const char* extension;
  const char* reader;
  uint64_t seed;  // round_trip_test.cpp's seed for the format
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.extension; }

class RoundTripInterop : public ConversionTest,
                         public ::testing::WithParamInterface<Format> {};

void ExpectSheet(const testing_support::SeenSheet& got, const WantedCells& want,
                 const testing_support::LayoutSheet& layout) {
  size_t filled = 0;
  for (const auto& [place, cell] : want) {
    const auto [row, col] = place;
    SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
    if (cell.kind == SeenKind::kBlank) {
      EXPECT_EQ(got.Cell(row, col), nullptr);
      continue;
    }
    ++filled;
    WantCell shown = cell;
    const char* format = layout.columns.at(static_cast<size_t>(col - 1)).format;
    // Dates carry the engine's date display; every other value its
    // column's format.
    if (cell.kind != SeenKind::kDate) shown.Shown(*format ? format : "General");
    EXPECT_TRUE(testing_support::SeenAs(got.Cell(row, col), shown));
  }
  size_t headers = 0;
  for (const auto& [place, cell] : got.cells) headers += place.first == 1;
  EXPECT_EQ(got.cells.size(), headers + filled) << "cells nobody wrote";
}

TEST_P(RoundTripInterop, DatabasesAsOtherReadersSeeTheirWorkbooks) {
  const Format& f = GetParam();
  std::vector<Source> sources = FixedSources();
  testing_support::RandomDatabases random(f.seed);
  for (int i = 0; i < kRandomDatabases; ++i) {
    const testing_support::Database db = random.Next();
    sources.push_back({"random database " + std::to_string(i), db.Bytes(), db});
  }
  std::vector<std::string> books;
  for (size_t i = 0; i < sources.size(); ++i) {
    const fs::path bin = Path("db" + std::to_string(i) + ".bin");
    books.push_back(Path("db" + std::to_string(i) + f.extension).string());
    WriteBytes(bin, sources[i].bytes);
    ASSERT_TRUE(convert::ConvertBinToXls(bin.string(), books.back()))
        << sources[i].label;
  }

  const testing_support::IndependentReading reading =
      testing_support::ReadIndependently(books);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  const auto& layout = testing_support::ConverterLayout();
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].label);
    const testing_support::SeenBook& seen = reading.books.at(i);
    ASSERT_TRUE(testing_support::ReadCleanly(seen, f.reader));
    EXPECT_EQ(seen.date_mode, 0);
    testing_support::ExpectConverterLayout(seen);
    ASSERT_EQ(seen.sheets.size(), layout.size());
    const std::vector<WantedCells> want = SheetsOf(sources[i].db);
    for (size_t s = 0; s < layout.size(); ++s) {
      SCOPED_TRACE(layout[s].name);
      ExpectSheet(seen.sheets[s], want[s], layout[s]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripInterop,
                         ::testing::Values(Format{".xlsx", "openpyxl", 20240501},
                                           Format{".xls", "xlrd", 20240502}),
                         [](const auto& p) {
                           return std::string(p.param.extension + 1);
                         });

}  // namespace
