// The Excel 97-2003 round trips of xls_roundtrip_test.cpp, read by each
// reader that is not ours (xlrd, and Apache POI's HSSF when Java and POI
// are installed): the same books written by WriteXls keep every value,
// kind and display format, the sheets, the active one and the columns (as
// far as the reader tells them); LibreOffice's files saved again read as
// the originals do.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ole/variant.h"
#include "store/book.h"
#include "testing/independent_reader.h"
#include "sheetapp/testing/sheets_and_columns.h"
#include "testing/scratch_dir.h"
#include "workbook_files.h"

namespace {

using ole::CellError;
using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using testing_support::IndependentReading;
using testing_support::ReadCleanly;
using testing_support::SeenAs;
using testing_support::SeenBook;
using testing_support::SeenCell;
using testing_support::SeenSheet;
using testing_support::WantCell;

// A reader of .xls files that is not ours, run once over all the files of
// a test.
struct XlsReader {
  const char* name;  // as SeenBook::reader names it
  IndependentReading (*read)(const std::vector<std::string>& files);
  bool columns;      // whether it tells the columns' widths and formats
};

const XlsReader kXlsReaders[] = {
    {"xlrd", testing_support::ReadIndependently, true},
    {"poi", testing_support::ReadWithPoi, false},
};

// Shown by its name in the test listing.
void PrintTo(const XlsReader& reader, std::ostream* out) { *out << reader.name; }

class XlsRoundTripInterop : public ::testing::TestWithParam<XlsReader> {};
class XlsResaveInterop : public ::testing::TestWithParam<XlsReader> {};

std::string ReaderName(const ::testing::TestParamInfo<XlsReader>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Readers, XlsRoundTripInterop,
                         ::testing::ValuesIn(kXlsReaders), ReaderName);
INSTANTIATE_TEST_SUITE_P(Readers, XlsResaveInterop,
                         ::testing::ValuesIn(kXlsReaders), ReaderName);

constexpr double kLeapDay = 45351;  // 29 February 2024

std::string Place(int row, int col) {
  return "R" + std::to_string(row) + "C" + std::to_string(col);
}

// One cell: what is written, and what xlrd must find.
struct ValueCase {
  int row, col;
  Variant written;
  const char* format;  // display format set on the cell; nullptr: none
  WantCell seen;       // its format is the cell's, or "General"
};

std::vector<ValueCase> ValueCases() {
  using namespace testing_support;
  const std::string long_text(9000, 'x');
  std::string long_cyrillic;
  for (int i = 0; i < 3000; ++i) long_cyrillic += "ґ";
  const double last_second = 36892 + 86399.0 / 86400;
  return {
      {1, 1, Variant::R8(0), nullptr, WantNumber(0)},
      {1, 2, Variant::R8(-1), nullptr, WantNumber(-1)},
      {1, 3, Variant::R8(0.5), nullptr, WantNumber(0.5)},
      {1, 4, Variant::R8(-0.001), nullptr, WantNumber(-0.001)},
      {1, 5, Variant::R8(1234.567), nullptr, WantNumber(1234.567)},
      {1, 6, Variant::R8(9999999999999), nullptr, WantNumber(9999999999999)},
      {1, 7, Variant::R8(-4294967.2), nullptr, WantNumber(-4294967.2)},
      {1, 8, Variant::R8(536870912), nullptr, WantNumber(536870912)},
      {1, 9, Variant::R8(3.141592653589793), nullptr,
       WantNumber(3.141592653589793)},
      {1, 10, Variant::R8(1e-300), nullptr, WantNumber(1e-300)},
      {1, 11, Variant::R8(12.34), "0.00", WantNumber(12.34)},
      // Whole numbers of every automation width are plain numbers.
      {2, 1, Variant::UI1(200), nullptr, WantNumber(200)},
      {2, 2, Variant::I2(-32768), nullptr, WantNumber(-32768)},
      {2, 3, Variant::I4(-2147483647), nullptr, WantNumber(-2147483647)},
      {2, 4, Variant::UI4(4294967295u), nullptr, WantNumber(4294967295.0)},
      {2, 5, Variant::I8(9999999999999), "0", WantNumber(9999999999999)},
      {3, 1, Variant::Str("Товар"), nullptr, WantText("Товар")},
      {3, 2, Variant::Str("Hello"), "@", WantText("Hello")},
      {3, 3, Variant::Str(""), nullptr, WantText("")},
      {3, 5, Variant::Str("  П`ятниця € 😀  "), nullptr,
       WantText("  П`ятниця € 😀  ")},
      {3, 6, Variant::Str(long_text), nullptr, WantText(long_text)},
      {3, 7, Variant::Str(long_cyrillic), nullptr, WantText(long_cyrillic)},
      {3, 8, Variant::Str("Товар"), nullptr, WantText("Товар")},
      {4, 1, Variant::Bool(true), nullptr, WantBool(true)},
      {4, 2, Variant::Bool(false), nullptr, WantBool(false)},
      {5, 1, Variant::Error(CellError::Null), nullptr, WantError("#NULL!")},
      {5, 2, Variant::Error(CellError::Div0), nullptr, WantError("#DIV/0!")},
      {5, 3, Variant::Error(CellError::Value), nullptr, WantError("#VALUE!")},
      {5, 4, Variant::Error(CellError::Ref), nullptr, WantError("#REF!")},
      {5, 5, Variant::Error(CellError::Name), nullptr, WantError("#NAME?")},
      {5, 6, Variant::Error(CellError::Num), nullptr, WantError("#NUM!")},
      {5, 7, Variant::Error(CellError::NA), nullptr, WantError("#N/A")},
      {6, 1, Variant::Date(kLeapDay), sheetapp::kDateTimeFormat,
       WantDate(kLeapDay, "2024-02-29 00:00:00")},
      {6, 2, Variant::Date(0.5), sheetapp::kTimeFormat,
       WantDate(0.5, "0000-00-00 12:00:00")},
      {6, 3, Variant::Date(kLeapDay + 0.75), sheetapp::kDateTimeFormat,
       WantDate(kLeapDay + 0.75, "2024-02-29 18:00:00")},
      {6, 4, Variant::Date(last_second), sheetapp::kDateTimeFormat,
       WantDate(last_second, "2001-01-01 23:59:59")},
      {6, 5, Variant::Date(kLeapDay), "dd.mm.yyyy",
       WantDate(kLeapDay, "2024-02-29 00:00:00")},
      {7, 2, Variant(), "0.000", WantBlank()},
  };
}

TEST_P(XlsRoundTripInterop, EveryKindOfValueAsTheReaderSeesIt) {
  const std::vector<ValueCase> cases = ValueCases();
  Book book;
  SheetData& sheet = book.sheets().emplace_back("Значення");
  for (const ValueCase& c : cases) {
    sheet.SetValue(c.row, c.col, c.written);
    if (c.format != nullptr) {
      sheet.SetFormat(c.row, c.col, book.FormatIndex(c.format));
    }
  }
  testing_support::ScratchDir dir("z347-xls-interop");
  const std::string path = dir.File("values.xls");
  sheetapp::WriteXls(book, path);

  const IndependentReading reading = GetParam().read({path});
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  const SeenBook& seen = reading.books.at(0);
  ASSERT_TRUE(ReadCleanly(seen, GetParam().name));
  EXPECT_EQ(seen.date_mode, 0);
  ASSERT_EQ(seen.sheets.size(), 1u);
  const SeenSheet& got = seen.sheets[0];
  EXPECT_EQ(got.name, "Значення");
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(Place(c.row, c.col));
    WantCell want = c.seen;
    want.Shown(c.format != nullptr ? c.format : "General");
    EXPECT_TRUE(SeenAs(got.Cell(c.row, c.col), want));
  }
  // Nothing beyond what was written: the cells beside the empty text and
  // beside the formatted blank were never written.
  EXPECT_EQ(got.Cell(3, 4), nullptr);
  EXPECT_EQ(got.Cell(7, 1), nullptr);
  EXPECT_EQ(got.cells.size(), cases.size());
}

// The goods layout's widths and formats and a fractional width, on the
// first of four sheets, with each sheet active in turn.
TEST_P(XlsRoundTripInterop, SheetsActiveSheetAndColumnsAsTheReaderSeesThem) {
  const auto& columns = testing_support::GoodsLikeColumns();
  const auto& names = testing_support::FourSheetNames();
  testing_support::ScratchDir dir("z347-xls-interop");
  std::vector<std::string> files;
  for (size_t active = 0; active < names.size(); ++active) {
    Book book;
    for (const std::string& n : names) {
      book.sheets().emplace_back(n).SetValue(1, 1, Variant::Str(n));
    }
    for (const testing_support::ColumnCase& c : columns) {
      book.sheets()[0].column_widths()[c.col] = c.width;
      if (c.format != nullptr) book.sheets()[0].column_formats()[c.col] = c.format;
    }
    book.active_sheet = static_cast<int>(active);
    files.push_back(dir.File("active" + std::to_string(active) + ".xls"));
    sheetapp::WriteXls(book, files.back());
  }

  const IndependentReading reading = GetParam().read(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  for (size_t active = 0; active < names.size(); ++active) {
    SCOPED_TRACE("active sheet " + std::to_string(active));
    const SeenBook& seen = reading.books.at(active);
    ASSERT_TRUE(ReadCleanly(seen, GetParam().name));
    ASSERT_EQ(seen.sheets.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const SeenSheet& s = seen.sheets[i];
      EXPECT_EQ(s.name, names[i]);
      EXPECT_EQ(s.active, i == active);
      EXPECT_TRUE(SeenAs(s.Cell(1, 1), testing_support::WantText(names[i])));
    }
    if (!GetParam().columns) continue;
    const SeenSheet& goods = seen.sheets[0];
    EXPECT_EQ(goods.columns.size(), columns.size());
    for (const testing_support::ColumnCase& c : columns) {
      SCOPED_TRACE("column " + std::to_string(c.col));
      auto it = goods.columns.find(c.col);
      ASSERT_NE(it, goods.columns.end());
      EXPECT_EQ(it->second.Pixels(), testing_support::ExcelPixels(c.width))
          << "stored as " << it->second.width << " characters";
      EXPECT_FALSE(it->second.hidden);
      EXPECT_EQ(it->second.format, c.format != nullptr ? c.format : "General");
    }
    EXPECT_TRUE(seen.sheets[1].columns.empty());
  }
}

// --- LibreOffice's files saved again ---

// Days between the two date systems' day 0.
constexpr double k1904Shift = 1462;

// A cell's value for a failure message.
std::string Shown(const SeenCell& cell) {
  char number[32];
  std::snprintf(number, sizeof number, "%.17g", cell.number);
  return std::string(number) + " \"" + cell.text.substr(0, 40) + "\" " +
         (cell.flag ? "TRUE " : "FALSE ") + cell.date_time;
}

// How a cell of the saved file differs from the same cell of LibreOffice's;
// "" when it does not. A file of the 1904 date system comes back in the
// 1900 one: its dates move by the days between the two, and a time of day
// alone, which names no day, stays that time.
std::string CellDifference(const SeenCell& got, const SeenCell& want,
                           double date_shift) {
  using testing_support::SeenKind;
  using testing_support::SeenKindName;
  if (got.kind != want.kind) {
    return std::string("a ") + SeenKindName(got.kind) + ", not a " +
           SeenKindName(want.kind);
  }
  if (got.format != want.format) {
    return "format \"" + got.format + "\", not \"" + want.format + "\"";
  }
  const bool time_of_day = want.number >= 0 && want.number < 1;
  const double shift =
      want.kind == SeenKind::kDate && !time_of_day ? date_shift : 0;
  if (!testing_support::SameDouble(got.number, want.number + shift) ||
      got.text != want.text || got.flag != want.flag ||
      got.date_time != want.date_time) {
    return Shown(got) + ", not " + Shown(want) + " moved by " +
           std::to_string(shift);
  }
  return "";
}

void ExpectSameSheet(const SeenSheet& got, const SeenSheet& want,
                     double date_shift) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.active, want.active);
  EXPECT_EQ(got.columns.size(), want.columns.size());
  for (const auto& [col, column] : want.columns) {
    SCOPED_TRACE("column " + std::to_string(col));
    auto it = got.columns.find(col);
    ASSERT_NE(it, got.columns.end());
    // The engine keeps a width to the hundredth of a character.
    EXPECT_NEAR(it->second.width, column.width, 0.01);
    EXPECT_EQ(it->second.hidden, column.hidden);
    EXPECT_EQ(it->second.format, column.format);
  }
  EXPECT_EQ(got.cells.size(), want.cells.size());
  int differences = 0;
  for (const auto& [place, cell] : want.cells) {
    const SeenCell* other = got.Cell(place.first, place.second);
    const std::string difference =
        other == nullptr ? "missing"
                         : CellDifference(*other, cell, date_shift);
    if (difference.empty()) continue;
    ADD_FAILURE() << Place(place.first, place.second) << ": " << difference;
    if (++differences == 10) return;
  }
}

TEST_P(XlsResaveInterop, TheReaderSeesTheSavedFilesAsLibreOfficesOwn) {
  const std::vector<std::string> names = {"kinds", "dates", "dates1904",
                                          "shop1904", "sheets", "strings"};
  testing_support::ScratchDir dir("z347-xls-interop");
  std::vector<std::string> files;
  for (const std::string& name : names) {
    const std::string original =
        std::string(Z347_TEST_DATA_DIR) + "/xls/" + name + ".xls";
    files.push_back(original);
    files.push_back(dir.File(name + ".xls"));
    sheetapp::WriteXls(sheetapp::ReadXls(original), files.back());
  }

  const IndependentReading reading = GetParam().read(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const SeenBook& original = reading.books.at(2 * i);
    const SeenBook& saved = reading.books.at(2 * i + 1);
    ASSERT_EQ(original.failure, "");
    ASSERT_TRUE(ReadCleanly(saved, GetParam().name));
    EXPECT_EQ(saved.date_mode, 0);
    ASSERT_EQ(saved.sheets.size(), original.sheets.size());
    for (size_t s = 0; s < original.sheets.size(); ++s) {
      SCOPED_TRACE(original.sheets[s].name);
      ExpectSameSheet(saved.sheets[s], original.sheets[s],
                      original.date_mode == 1 ? k1904Shift : 0);
    }
  }
}

}  // namespace
