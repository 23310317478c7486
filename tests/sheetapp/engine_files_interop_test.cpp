// What the engine saves, read by readers that are not ours (openpyxl for
// .xlsx, xlrd for .xls), for the books its own round trips check against
// its own reader: the values of the .xlsx round trip, every kind of value
// through a range with the displays that decide a date, the file kinds
// SaveAs picks, and texts of every length the cell store keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sheetapp/testing/engine_test_util.h"
#include "model/cell_address.h"
#include "ole/automation.h"
#include "ole/variant.h"
#include "store/book.h"
#include "testing/independent_reader.h"
#include "testing/scratch_dir.h"
#include "workbook_files.h"

namespace {

using testing_support::NewBook;
using ole::CellError;
using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using testing_support::IndependentReading;
using testing_support::ReadCleanly;
using testing_support::ReadIndependently;
using testing_support::SeenAs;
using testing_support::SeenBook;
using testing_support::SeenSheet;
using testing_support::WantCell;

constexpr double kFifthOfMarch = 45356;  // 5 March 2024
constexpr double kIdesOfMarch = 45000;   // 15 March 2023

// The reader each file kind goes to.
const char* ReaderOf(const std::string& file) {
  return file.size() > 4 && file.compare(file.size() - 4, 4, ".xls") == 0
             ? "xlrd"
             : "openpyxl";
}

// --- the .xlsx round trip of xlsx_reader_interop_test.cpp ---

TEST(XlsxRoundTripInterop, WhatTheEngineSavesAsOpenpyxlReadsIt) {
  using namespace testing_support;
  struct Case {
    Variant written;
    const char* format;  // nullptr: none
    WantCell seen;       // its format is the cell's, or "General"
  };
  const std::vector<Case> cases = {
      {Variant::R8(1234.567), "0.000", WantNumber(1234.567)},
      {Variant::R8(-1e-300), nullptr, WantNumber(-1e-300)},
      {Variant::I4(-7), nullptr, WantNumber(-7)},
      {Variant::I8(9999999999999), "0", WantNumber(9999999999999.0)},
      {Variant::UI1(200), nullptr, WantNumber(200)},
      {Variant::Str("Хліб \"житній\" <1&2>"), "@",
       WantText("Хліб \"житній\" <1&2>")},
      {Variant::Str(" "), nullptr, WantText(" ")},
      {Variant::Bool(false), nullptr, WantBool(false)},
      {Variant::Error(CellError::NA), nullptr, WantError("#N/A")},
      {Variant::Error(CellError::Div0), nullptr, WantError("#DIV/0!")},
      // A text that reads like an error stays a text.
      {Variant::Str("#N/A"), nullptr, WantText("#N/A")},
      {Variant::Date(kFifthOfMarch + 0.5), sheetapp::kDateTimeFormat,
       WantDate(kFifthOfMarch + 0.5, "2024-03-05 12:00:00")},
      {Variant::Date(0.25), sheetapp::kTimeFormat,
       WantDate(0.25, "0000-00-00 06:00:00")},
  };
  // Widths a column can have on screen, below a character and above.
  const std::map<int, double> widths = {{1, 0.5}, {2, 1},     {3, 8.43},
                                        {4, 13},  {5, 20.57}, {9, 100}};
  Book book;
  book.sheets().emplace_back("Товари");
  book.sheets().emplace_back("Знижки").SetValue(1, 1, Variant::Str("x"));
  book.active_sheet = 1;
  SheetData& goods = book.sheets()[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    const int row = static_cast<int>(i + 2);
    goods.SetValue(row, 3, cases[i].written);
    if (cases[i].format) goods.SetFormat(row, 3, book.FormatIndex(cases[i].format));
  }
  goods.column_widths() = widths;
  goods.column_formats()[5] = "0.00";
  testing_support::ScratchDir dir("z347-engine-interop");
  const std::string path = dir.File("round.xlsx");
  sheetapp::WriteXlsx(book, path);

  const IndependentReading reading = ReadIndependently({path});
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  const SeenBook& seen = reading.books.at(0);
  ASSERT_TRUE(ReadCleanly(seen, "openpyxl"));
  ASSERT_EQ(seen.sheets.size(), 2u);
  EXPECT_EQ(seen.sheets[0].name, "Товари");
  EXPECT_EQ(seen.sheets[1].name, "Знижки");
  EXPECT_FALSE(seen.sheets[0].active);
  EXPECT_TRUE(seen.sheets[1].active);
  EXPECT_TRUE(SeenAs(seen.sheets[1].Cell(1, 1), WantText("x")));
  const SeenSheet& got = seen.sheets[0];
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 2));
    WantCell want = cases[i].seen;
    want.Shown(cases[i].format ? cases[i].format : "General");
    EXPECT_TRUE(SeenAs(got.Cell(static_cast<int>(i + 2), 3), want));
  }
  EXPECT_EQ(got.cells.size(), cases.size());
  EXPECT_EQ(got.columns.size(), widths.size());
  for (const auto& [col, width] : widths) {
    SCOPED_TRACE("column " + std::to_string(col));
    auto it = got.columns.find(col);
    ASSERT_NE(it, got.columns.end());
    EXPECT_EQ(it->second.Pixels(), ExcelPixels(width))
        << "stored as " << it->second.width << " characters";
    EXPECT_EQ(it->second.format, col == 5 ? "0.00" : "General");
  }
}

// --- values through ranges, saved (engine_values_test.cpp) ---

// One value of every kind a cell holds, and what a reader finds for it.
struct KindCase {
  Variant written;
  WantCell seen;  // kBlank: no cell at all
};

std::vector<KindCase> EveryKind() {
  using namespace testing_support;
  return {
      {Variant::UI1(250), WantNumber(250)},
      {Variant::I2(-32768), WantNumber(-32768)},
      {Variant::I4(2147483647), WantNumber(2147483647)},
      {Variant::UI4(4294967295u), WantNumber(4294967295.0)},
      {Variant::I8(9999999999999), WantNumber(9999999999999.0)},
      {Variant::R8(-1234.5678), WantNumber(-1234.5678)},
      {Variant::R8(0.1), WantNumber(0.1)},
      {Variant::Date(kIdesOfMarch + 0.75),
       WantDate(kIdesOfMarch + 0.75, "2023-03-15 18:00:00")},
      {Variant::Date(0.5), WantDate(0.5, "0000-00-00 12:00:00")},
      {Variant::Str("Назва «товару» ё ї є ґ"),
       WantText("Назва «товару» ё ї є ґ")},
      {Variant::Bool(true), WantBool(true)},
      {Variant::Bool(false), WantBool(false)},
      {Variant::Error(CellError::NA), WantError("#N/A")},
      {Variant::Error(CellError::Div0), WantError("#DIV/0!")},
      {Variant(), WantBlank()},
  };
}

// A display decides whether a number is a date; each case in a column of
// its own on the second sheet, written into row 2.
struct DisplayCase {
  const char* column_format;  // nullptr: none
  const char* cell_format;    // nullptr: none
  std::vector<Variant> writes;  // in order
  WantCell seen;
};

std::vector<DisplayCase> DisplayCases() {
  using namespace testing_support;
  const double noon = kIdesOfMarch + 0.5;
  const char* noon_text = "2023-03-15 12:00:00";
  return {
      {nullptr, nullptr, {Variant::Date(noon)}, WantDate(noon, noon_text)},
      {nullptr, nullptr, {Variant::Date(0.25)},
       WantDate(0.25, "0000-00-00 06:00:00")},
      {"General", nullptr, {Variant::Date(noon)}, WantDate(noon, noon_text)},
      {"0", nullptr, {Variant::Date(noon)}, WantNumber(noon)},
      {nullptr, "0.00", {Variant::Date(noon)}, WantNumber(noon)},
      {"@", "General", {Variant::Date(noon)}, WantNumber(noon)},
      {"dd/mm/yyyy", nullptr, {Variant::R8(noon)}, WantDate(noon, noon_text)},
      // Days before the 1900 system's false leap day the readers show
      // each in their own way: only the serial counts.
      {nullptr, "[h]:mm", {Variant::I4(2)}, WantDate(2, "")},
      {nullptr, "[Red]0.0", {Variant::R8(2)}, WantNumber(2)},
      {nullptr, nullptr, {Variant::Date(noon), Variant::R8(3)},
       WantDate(3, "")},
      {nullptr, nullptr, {Variant::R8(3)}, WantNumber(3)},
  };
}

// The two sheets through the automation objects, saved as `path`.
void SaveKindsAndDisplays(const std::string& path) {
  NewBook b;
  auto values = b.sheets->Item(1);
  const std::vector<KindCase> kinds = EveryKind();
  const int n = static_cast<int>(kinds.size());
  Variant row = ole::VarArrayCreate(1, n);
  for (int i = 0; i < n; ++i) {
    row.AsArray()->at(1, i + 1) = kinds[static_cast<size_t>(i)].written;
  }
  values->GetRange("B7", sheetapp::CellAddress(7, n + 1))->SetValue(row);

  b.sheets->Add(values);
  auto displays = b.sheets->Item(2);
  const std::vector<DisplayCase> cases = DisplayCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const int col = static_cast<int>(i + 1);
    const DisplayCase& c = cases[i];
    if (c.column_format) {
      displays->Columns()->Columns(col)->SetNumberFormat(c.column_format);
    }
    auto cell = displays->Cells()->Item(2, col);
    if (c.cell_format) cell->SetNumberFormat(c.cell_format);
    for (const Variant& v : c.writes) cell->SetValue(v);
  }
  b.book->SaveAs(path);
}

TEST(EngineValuesInterop, EveryKindAndEveryDateDisplayAsOtherReadersSeeThem) {
  testing_support::ScratchDir dir("z347-engine-interop");
  const std::vector<std::string> files = {dir.File("values.xlsx"),
                                          dir.File("values.xls")};
  for (const std::string& file : files) SaveKindsAndDisplays(file);

  const IndependentReading reading = ReadIndependently(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  const std::vector<KindCase> kinds = EveryKind();
  const std::vector<DisplayCase> displays = DisplayCases();
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const SeenBook& seen = reading.books.at(f);
    ASSERT_TRUE(ReadCleanly(seen, ReaderOf(files[f])));
    ASSERT_EQ(seen.sheets.size(), 2u);
    const SeenSheet& values = seen.sheets[0];
    for (size_t i = 0; i < kinds.size(); ++i) {
      SCOPED_TRACE("value " + std::to_string(i + 1));
      const testing_support::SeenCell* cell =
          values.Cell(7, static_cast<int>(i + 2));
      if (kinds[i].seen.kind == testing_support::SeenKind::kBlank) {
        EXPECT_EQ(cell, nullptr);
      } else {
        EXPECT_TRUE(SeenAs(cell, kinds[i].seen));
      }
    }
    // The cells around the row stay empty.
    EXPECT_EQ(values.cells.size(), kinds.size() - 1);
    for (size_t i = 0; i < displays.size(); ++i) {
      SCOPED_TRACE("display case " + std::to_string(i + 1));
      EXPECT_TRUE(SeenAs(seen.sheets[1].Cell(2, static_cast<int>(i + 1)),
                         displays[i].seen));
    }
    EXPECT_EQ(seen.sheets[1].cells.size(), displays.size());
  }
}

// --- the file kinds SaveAs picks (engine_object_model_test.cpp) ---

// With the name alone the extension decides, in any letter case; a format
// code decides whatever the name says. Each file opens in the reader of
// its kind and holds its own name in A1.
TEST(SaveAsInterop, EachFileOpensInTheReaderOfItsKind) {
  struct Case {
    std::string name;
    int format;          // 0: name alone
    const char* reader;  // the reader of the kind the file must be
  };
  const std::vector<Case> cases = {
      {"a.xlsx", 0, "openpyxl"},
      {"b.XLSX", 0, "openpyxl"},
      {"c.xls", 0, "xlrd"},
      {"d.XlS", 0, "xlrd"},
      {"e.xlsm", 0, "openpyxl"},
      {"f", 0, "openpyxl"},
      {"g.xls.bak", 0, "openpyxl"},
      {"h.xlsx", ole::xlExcel8, "xlrd"},
      {"i.xls", ole::xlOpenXMLWorkbook, "openpyxl"},
      {"x.xls/plain", 0, "openpyxl"},  // the dot of a folder's name
  };
  testing_support::ScratchDir dir("z347-engine-interop");
  std::filesystem::create_directory(dir.File("x.xls"));
  std::vector<std::string> files;
  for (const Case& c : cases) {
    NewBook b;
    b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::Str(c.name));
    files.push_back(dir.File(c.name));
    if (c.format == 0) {
      b.book->SaveAs(files.back());
    } else {
      b.book->SaveAs(files.back(), c.format);
    }
  }

  const IndependentReading reading = ReadIndependently(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const SeenBook& seen = reading.books.at(i);
    ASSERT_TRUE(ReadCleanly(seen, cases[i].reader));
    ASSERT_EQ(seen.sheets.size(), 1u);
    EXPECT_TRUE(SeenAs(seen.sheets[0].Cell(1, 1), testing_support::WantText(cases[i].name)));
  }
}

// --- texts of every length the cell store keeps (cell_store_test.cpp) ---

// A text of `bytes` bytes that differs for every (row, col, generation),
// filled with `letter` (one or two bytes of UTF-8).
std::string TextFor(int row, int col, int generation, size_t bytes,
                    const std::string& letter) {
  std::string s = std::to_string(row) + ":" + std::to_string(col) + ":" +
                  std::to_string(generation) + ":";
  while (s.size() + letter.size() <= bytes) s += letter;
  while (s.size() < bytes) s += '.';
  s.resize(bytes);
  return s;
}

TEST(CellStoreInterop, TextsFillingBlocksAndSweptOutReachTheFilesWhole) {
  // Lengths around the store's block sizes and the formats' record and
  // cell limits (a cell holds at most 32,767 characters).
  const std::vector<size_t> lengths = {0,    1,    15,   16,   100,
                                       1023, 1024, 4095, 4096, 4097,
                                       8224, 8225, 32767};
  constexpr int kRounds = 3;
  constexpr int kGenerations = 2001;
  Book book;
  SheetData& sheet = book.sheets().emplace_back("Товари");
  int rows = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t len : lengths) {
      ++rows;
      sheet.SetText(rows, 1, TextFor(rows, 1, 0, len, "x"));
      sheet.SetValue(rows, 2, Variant::Str(TextFor(rows, 2, 0, len / 2, "ї")));
      sheet.SetValue(rows, 3, Variant::R8(rows));
    }
  }
  // Column 4 is rewritten until replaced texts have been swept out many
  // times: a text over a text, a number over a text, an empty cell.
  for (int g = 1; g <= kGenerations; ++g) {
    for (int r = 1; r <= rows; r += 4) {
      switch (g % 4) {
        case 0: sheet.SetText(r, 4, TextFor(r, 4, g, 1000, "ж")); break;
        case 1:
          sheet.SetValue(r, 4, Variant::Str(TextFor(r, 4, g, 1000, "y")));
          break;
        case 2: sheet.SetValue(r, 4, Variant::I4(g)); break;
        case 3: sheet.SetValue(r, 4, Variant()); break;
      }
    }
  }
  testing_support::ScratchDir dir("z347-engine-interop");
  const std::vector<std::string> files = {dir.File("texts.xlsx"),
                                          dir.File("texts.xls")};
  sheetapp::WriteXlsx(book, files[0]);
  sheetapp::WriteXls(book, files[1]);

  const IndependentReading reading = ReadIndependently(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  using testing_support::WantNumber;
  using testing_support::WantText;
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const SeenBook& seen = reading.books.at(f);
    ASSERT_TRUE(ReadCleanly(seen, ReaderOf(files[f])));
    ASSERT_EQ(seen.sheets.size(), 1u);
    const SeenSheet& got = seen.sheets[0];
    // An empty text is a value of its own in .xls; Open XML writes no
    // cell for it, as Excel does.
    const bool keeps_empty_text = ReaderOf(files[f]) == std::string("xlrd");
    const auto expect_text = [&](int row, int col, const std::string& text) {
      if (text.empty() && !keeps_empty_text) {
        EXPECT_EQ(got.Cell(row, col), nullptr);
      } else {
        EXPECT_TRUE(SeenAs(got.Cell(row, col), WantText(text)));
      }
    };
    for (int r = 1; r <= rows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const size_t len = lengths[static_cast<size_t>(r - 1) % lengths.size()];
      expect_text(r, 1, TextFor(r, 1, 0, len, "x"));
      expect_text(r, 2, TextFor(r, 2, 0, len / 2, "ї"));
      EXPECT_TRUE(SeenAs(got.Cell(r, 3), WantNumber(r)));
      if (r % 4 == 1) {
        EXPECT_TRUE(SeenAs(got.Cell(r, 4),
                           WantText(TextFor(r, 4, kGenerations, 1000, "y"))));
      } else {
        EXPECT_EQ(got.Cell(r, 4), nullptr);
      }
    }
  }
}

}  // namespace
