// Cell values through ranges: kinds, arrays, dates, the grid's edges.
#include <gtest/gtest.h>

#include <functional>

#include "sheetapp/testing/engine_test_util.h"
#include "store/book.h"
#include "model/cell_address.h"
#include "model/engine.h"

namespace {

using testing_support::ErrorOf;
using testing_support::NewBook;
using ole::AutomationError;
using ole::CellError;
using ole::Variant;
using ole::VarType;

// One value of every kind a cell holds, as a goods row carries them and
// beyond.
std::vector<Variant> EveryKind() {
  // The list holds several integers at the limits of their types, the binary-inexact 0.1, dates
  // with and without a day part, non-ASCII text, both booleans, two error codes and an empty
  // Variant, so a round trip has to keep each type tag as well as each number.
  return {Variant::UI1(250),
          Variant::I2(-32768),
          Variant::I4(2147483647),
          Variant::UI4(4294967295u),
          Variant::I8(9999999999999),
          Variant::R8(-1234.5678),
          Variant::R8(0.1),
          Variant::Date(45000.75),
          Variant::Date(0.5),
          Variant::Str("Назва «товару» ё ї є ґ"),
          Variant::Bool(true),
          Variant::Bool(false),
          Variant::Error(CellError::NA),
          Variant::Error(CellError::Div0),
          Variant()};
}

// The row starts in column B so that the cell to its left can be checked as empty. The 15 values
// fill B7 through CellAddress(7, 16), which is P7.
TEST(EngineValues, OneRowArrayRoundTripKeepsEveryKind) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  const std::vector<Variant> values = EveryKind();
  const int n = static_cast<int>(values.size());
  // The array has one row and n columns, and it is indexed from 1 with at(row, col), so element i
  // of the vector goes to column i + 1.
  Variant row = ole::VarArrayCreate(1, n);
  for (int i = 0; i < n; ++i) row.AsArray()->at(1, i + 1) = values[i];
  auto range = sheet->GetRange("B7", sheetapp::CellAddress(7, n + 1));
  range->SetValue(row);

  // A new range object does the read, so the values come back through the sheet and not through
  // the object that wrote them.
  Variant back = sheet->GetRange("B7", sheetapp::CellAddress(7, n + 1))->Value();
  ASSERT_EQ(back.type(), VarType::Array);
  ASSERT_EQ(back.AsArray()->rows(), 1);
  ASSERT_EQ(back.AsArray()->cols(), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(back.AsArray()->at(1, i + 1), values[i]) << "element " << i + 1;
    // A single cell reads the same value.
    EXPECT_EQ(sheet->Cells()->Item(7, i + 2)->Value(), values[i]) << i + 1;
  }
  // The cells around the row stay empty.
  for (auto [r, c] : {std::pair{6, 2}, {8, 2}, {7, 1}, {7, n + 2}}) {
    // These are the four neighbours of the row: B6 above, B8 below, A7 to the left and, with n =
    // 15, Q7 to the right.
    EXPECT_TRUE(sheet->Cells()->Item(r, c)->Value().IsEmpty()) << r << "," << c;
  }
}

// The second row ends with an empty Variant, so C2 must be cleared rather than keep "b" from the
// first write.
TEST(EngineValues, RewritingARowReplacesEveryCell) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  const std::vector<Variant> first = {Variant::Str("a"), Variant::I4(1),
                                      Variant::Str("b")};
  const std::vector<Variant> second = {Variant::I4(2), Variant::Str("c"),
                                       Variant()};
  // Both rows go through the same code path, first then second, into the same A2:C2, so only the
  // second row's values may remain.
  for (const auto* values : {&first, &second}) {
    Variant row = ole::VarArrayCreate(1, 3);
    for (int i = 0; i < 3; ++i) row.AsArray()->at(1, i + 1) = (*values)[i];
    sheet->GetRange("A2", "C2")->SetValue(row);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sheet->Cells()->Item(2, i + 1)->Value(), second[i]) << i;
  }
}

// A zero-length string is stored as an empty cell, not as text, so IsEmpty holds after it
// overwrites "x".
TEST(EngineValues, EmptyTextEmptiesTheCell) {
  NewBook b;
  auto cell = b.sheets->Item(1)->Cells()->Item(1, 1);
  cell->SetValue(Variant::Str("x"));
  cell->SetValue(Variant::Str(""));
  EXPECT_TRUE(cell->Value().IsEmpty());
}

// Excel's rules for an array of another shape than the range.
TEST(EngineValues, ArrayOfAnotherShape) {
  // Each case writes an arrRows by arrCols array into the range from:to and lists what every cell
  // of that range must then hold.
  struct Case {
    const char* from;
    const char* to;
    int arrRows, arrCols;
    // Expected cells of the range, row by row: the array element number
    // (row * 10 + col), or 0 for #N/A.
    std::vector<int> expected;
  };
  // As a trace of the fourth case, A1:B3 takes a 2-by-1 array. The single column repeats across
  // both columns, so row 1 gets 11, 11 and row 2 gets 21, 21. Row 3 lies past the array's two
  // rows, so both of its cells get #N/A, which the list writes as 0.
  const Case cases[] = {
      {"A1", "D1", 1, 3, {11, 12, 13, 0}},        // smaller: #N/A after
      {"A1", "B1", 1, 3, {11, 12}},               // larger: cut
      {"A1", "C2", 1, 3, {11, 12, 13, 11, 12, 13}},  // one row repeats down
      {"A1", "B3", 2, 1, {11, 11, 21, 21, 0, 0}},    // one column repeats across
      {"A1", "A1", 2, 2, {11}},                   // one cell takes [1, 1]
  };
  for (const Case& c : cases) {
    NewBook b;
    auto sheet = b.sheets->Item(1);
    Variant arr = ole::VarArrayCreate(c.arrRows, c.arrCols);
    for (int i = 1; i <= c.arrRows; ++i) {
      // Each element's value encodes its own position as row * 10 + col, so the expected lists can
      // name elements by number. This works only while the arrays stay under ten columns.
      for (int j = 1; j <= c.arrCols; ++j) arr.AsArray()->at(i, j) = Variant::I4(i * 10 + j);
    }
    auto range = sheet->GetRange(c.from, c.to);
    range->SetValue(arr);
    // The corners are parsed back into numbers to give the bounds of the walk. k counts cells row
    // by row, in the same order as the expected list.
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    ASSERT_TRUE(sheetapp::ParseCellAddress(c.from, r1, c1));
    ASSERT_TRUE(sheetapp::ParseCellAddress(c.to, r2, c2));
    size_t k = 0;
    for (int r = r1; r <= r2; ++r) {
      for (int col = c1; col <= c2; ++col, ++k) {
        // This assertion stops the loop before expected is indexed past its end when the range has
        // more cells than the case lists. The check after the loop catches the opposite case,
        // where the range has fewer.
        ASSERT_LT(k, c.expected.size());
        Variant want = c.expected[k] == 0 ? Variant::Error(CellError::NA)
                                          : Variant::I4(c.expected[k]);
        EXPECT_EQ(sheet->Cells()->Item(r, col)->Value(), want)
            << c.from << ":" << c.to << " cell " << r << "," << col;
      }
    }
    EXPECT_EQ(k, c.expected.size());
  }
}

TEST(EngineValues, ScalarFillsEveryCellAndNestedArrayChangesNothing) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  // The corners are given bottom-right first. The range still becomes B2:C3, which is the text the
  // error message is checked for below.
  auto range = sheet->GetRange("C3", "B2");  // corners in any order
  range->SetValue(Variant::Str("x"));
  Variant all = range->Value();
  // Reading a range of more than one cell gives a 2-D array, here two rows by two columns.
  ASSERT_EQ(all.AsArray()->rows(), 2);
  ASSERT_EQ(all.AsArray()->cols(), 2);
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(all.AsArray()->at(i, j), Variant::Str("x"));
  }
  Variant arr = ole::VarArrayCreate(1, 2);
  arr.AsArray()->at(1, 1) = Variant::I4(1);
  // The second element is itself an array. SetValue must refuse the whole write and name the
  // range. B2 still reads "x" afterwards, so even the valid I4(1) before the nested element is not
  // written.
  arr.AsArray()->at(1, 2) = ole::VarArrayCreate(1, 1);
  std::string text = ErrorOf([&] { range->SetValue(arr); });
  EXPECT_NE(text.find("B2:C3"), std::string::npos) << text;
  EXPECT_EQ(sheet->Cells()->Item(2, 2)->Value(), Variant::Str("x"));
}

// A date gets a date display unless the cell is formatted already; what
// the display shows decides whether a number reads back as a date.
TEST(EngineValues, DateDisplayFollowsExcel) {
  // Each case gives optional formats for column B and for B2, then a series of writes into B2, and
  // the type the final read must carry.
  struct Case {
    const char* columnFormat;  // nullptr: none
    const char* cellFormat;    // nullptr: none
    std::vector<Variant> writes;  // in order, into B2
    VarType readsAs;
  };
  // Traces of some cases: a column format "0" or a cell format "0.00" is kept over the date, so
  // the value reads back as R8. The time-like cell format "[h]:mm" makes the integer 2 read back
  // as a Date. A cell format set explicitly to General over a text column still gives R8. A column
  // format of General gives Date.
  const Case cases[] = {
      {nullptr, nullptr, {Variant::Date(45000.5)}, VarType::Date},
      {nullptr, nullptr, {Variant::Date(0.25)}, VarType::Date},
      {"General", nullptr, {Variant::Date(45000.5)}, VarType::Date},
      {"0", nullptr, {Variant::Date(45000.5)}, VarType::R8},
      {nullptr, "0.00", {Variant::Date(45000.5)}, VarType::R8},
      {"@", "General", {Variant::Date(45000.5)}, VarType::R8},
      {"dd/mm/yyyy", nullptr, {Variant::R8(45000.5)}, VarType::Date},
      {nullptr, "[h]:mm", {Variant::I4(2)}, VarType::Date},
      {nullptr, "[Red]0.0", {Variant::R8(2)}, VarType::R8},
      // The date display stays when a plain number follows, as in Excel.
      {nullptr, nullptr, {Variant::Date(45000.5), Variant::R8(3)}, VarType::Date},
      {nullptr, nullptr, {Variant::R8(3)}, VarType::R8},
  };
  for (const Case& c : cases) {
    NewBook b;
    auto sheet = b.sheets->Item(1);
    if (c.columnFormat) sheet->Columns()->Columns(2)->SetNumberFormat(c.columnFormat);
    if (c.cellFormat) sheet->GetRange("B2", "B2")->SetNumberFormat(c.cellFormat);
    auto cell = sheet->Cells()->Item(2, 2);
    // The writes happen in the listed order. Only the last one's number is compared, so earlier
    // writes matter only through the display they leave behind.
    for (const Variant& v : c.writes) cell->SetValue(v);
    Variant got = cell->Value();
    EXPECT_EQ(got.type(), c.readsAs)
        << (c.columnFormat ? c.columnFormat : "-") << " / "
        << (c.cellFormat ? c.cellFormat : "-");
    // The number always survives, whatever the type tag. The cases differ only in whether the read
    // reports Date or R8.
    EXPECT_EQ(got.NumberValue(), c.writes.back().NumberValue());
  }
}

// Which cells show a number as a percentage: their own format, else their
// column's, in one call for a row.
TEST(EngineValues, PercentDisplayOfEachCellOfARange) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  sheet->Columns()->Columns(2)->SetNumberFormat("0%");
  sheet->Columns()->Columns(4)->SetNumberFormat("0.00");
  sheet->GetRange("C2", "C2")->SetNumberFormat("0.0%");
  sheet->GetRange("D2", "D2")->SetNumberFormat("[Red]0.00%");
  sheet->GetRange("A3", "A3")->SetNumberFormat("0.00");
  // The vector starts with two entries but holds 10 after the first call and 1 after the second.
  // The call therefore sets the vector's whole contents rather than appending to it.
  std::vector<bool> percent = {true, true};
  sheet->GetRange("A2", "E3")->ShownAsPercent(percent);
  // A2:E3 is two rows of five cells, listed row by row. In row 2, B takes its column's 0%, C has
  // its own 0.0%, and D's own [Red]0.00% overrides its column's 0.00. In row 3, only B3 is a
  // percentage, through its column, because A3's own format is 0.00 and C's format was set on C2
  // alone.
  EXPECT_EQ(percent, (std::vector<bool>{false, true, true, true, false,  //
                                        false, true, false, false, false}));
  // B7 has no format of its own and still shows as a percentage through column B.
  sheet->GetRange("B7", "B7")->ShownAsPercent(percent);
  EXPECT_EQ(percent, std::vector<bool>{true});
}

TEST(EngineValues, AddressesOutsideTheGridAreErrorsNamingThem) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  // The sheet name is Cyrillic, so every error message below must carry it intact.
  sheet->SetName("Товари");
  // The grid's last cell is fine.
  sheet->GetRange("XFD1048576", "XFD1048576")->SetValue(Variant::I4(1));
  EXPECT_EQ(sheet->Cells()->Item(1048576, 16384)->Value(), Variant::I4(1));
  // Lower-case letters and $ markers on either part of an address are accepted. "$a$1" to "b$2" is
  // A1:B2, which has two columns.
  EXPECT_EQ(sheet->GetRange("$a$1", "b$2")->Value().AsArray()->cols(), 2);

  // The addresses refused here are: a row past 1048576, a column past XFD, row zero, digits before
  // letters, the empty string, four letters, a row with a leading zero, a range, a sign, a space
  // and a non-Latin letter. Each one must appear quoted in the error.
  for (const char* bad : {"A1048577", "XFE1", "A0", "1A", "", "AAAA1", "A01",
                          "A1:B2", "A-1", "A 1", "Ж1"}) {
    std::string text = ErrorOf([&] { sheet->GetRange("A1", bad); });
    EXPECT_NE(text.find(std::string("\"") + bad + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("Товари"), std::string::npos) << text;
  }
  struct Cell { int row, col; const char* shown; };
  // Numeric positions outside the grid, including zero and negative ones, are reported in R1C1
  // form.
  for (Cell c : {Cell{1048577, 1, "R1048577C1"}, Cell{1, 16385, "R1C16385"},
                 Cell{0, 1, "R0C1"}, Cell{1, 0, "R1C0"}, Cell{-5, 3, "R-5C3"}}) {
    std::string text = ErrorOf([&] { sheet->Cells()->Item(c.row, c.col); });
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    EXPECT_NE(text.find("Товари"), std::string::npos) << text;
  }
  // A column past the grid's last one, counted from a range.
  EXPECT_NE(ErrorOf([&] { sheet->GetRange("XFD1", "XFD1")->Columns(2); }), "");
  // Column numbers start at 1, so column 0 is refused.
  EXPECT_NE(ErrorOf([&] { sheet->Columns()->Columns(0); }), "");
}

// Column letters count in bijective base 26. 26 is Z, 27 is AA, 52 is AZ, 53 is BA, 702 = 26 + 26
// * 26 is ZZ and 703 is AAA. The last column, 16384 = 24 * 676 + 6 * 26 + 4, is XFD.
TEST(EngineValues, CellAddressesConvertBothWays) {
  struct Case { int row, col; const char* text; };
  for (Case c : {Case{1, 1, "A1"}, Case{57, 2, "B57"}, Case{1, 26, "Z1"},
                 Case{1, 27, "AA1"}, Case{1, 52, "AZ1"}, Case{1, 53, "BA1"},
                 Case{1, 702, "ZZ1"}, Case{1, 703, "AAA1"},
                 Case{1048576, 16384, "XFD1048576"}}) {
    EXPECT_EQ(sheetapp::CellAddress(c.row, c.col), c.text);
    int r = 0, col = 0;
    EXPECT_TRUE(sheetapp::ParseCellAddress(c.text, r, col)) << c.text;
    EXPECT_EQ(r, c.row);
    EXPECT_EQ(col, c.col);
  }
}

TEST(EngineValues, WholeSheetValueIsRefusedNotAttempted) {
  NewBook b;
  auto sheet = b.sheets->Item(1);
  EXPECT_NE(ErrorOf([&] { sheet->Columns()->Value(); }), "");
  // A1:B1048576 covers two whole columns. A2:B1048576 is one row short of that, and setting its
  // cell format is still refused.
  EXPECT_NE(ErrorOf([&] { sheet->GetRange("A1", "B1048576")->Value(); }), "");
  EXPECT_NE(ErrorOf([&] { sheet->GetRange("A2", "B1048576")->SetNumberFormat("0"); }), "");
  EXPECT_NE(ErrorOf([&] { sheet->Columns()->SetValue(Variant::I4(1)); }), "");
  // Widths and formats on whole columns are fine.
  EXPECT_NO_THROW(sheet->Columns()->Columns(3)->SetColumnWidth(12));
  // A width of 12 is accepted, while 256 and a negative width are refused.
  EXPECT_NE(ErrorOf([&] { sheet->Columns()->Columns(3)->SetColumnWidth(256); }), "");
  EXPECT_NE(ErrorOf([&] { sheet->Columns()->Columns(3)->SetColumnWidth(-1); }), "");
}

TEST(EngineValues, FormulaWithoutComputedValueIsAnErrorWhenRead) {
  // The Book is built by hand instead of through NewBook, so that a cell can carry a formula mark
  // without any computed value.
  sheetapp::Book book;
  book.sheets().emplace_back("Дані");
  // The arguments are row 3 and column 2, which is cell B3.
  book.sheets()[0].SetUncomputedFormula(3, 2);
  book.sheets()[0].SetValue(3, 3, Variant::I4(7));
  auto app = std::make_shared<sheetapp::engine::AppState>();
  auto state = std::make_shared<sheetapp::engine::BookState>(std::move(book));
  // MakeRange locates the sheet by this id, not by its index or name.
  uint64_t id = state->sheet_ids[0];
  // The arguments read as rows 3 to 3 and columns 1 to 3, which is A3:C3. The read fails because
  // of B3 alone, even though A3 is empty and C3 holds 7.
  auto row = sheetapp::engine::MakeRange(app, state, id, 3, 1, 3, 3);
  std::string text = ErrorOf([&] { row->Value(); });
  EXPECT_NE(text.find("B3"), std::string::npos) << text;
  EXPECT_NE(text.find("Дані"), std::string::npos) << text;
  // A range that leaves out B3 still reads normally, so the error comes only from the cell that
  // carries the mark.
  EXPECT_EQ(sheetapp::engine::MakeRange(app, state, id, 3, 3, 3, 3)->Value(),
            Variant::I4(7));
  // A value written over it replaces the mark.
  auto cell = sheetapp::engine::MakeRange(app, state, id, 3, 2, 3, 2);
  cell->SetValue(Variant::Str("ok"));
  EXPECT_EQ(cell->Value(), Variant::Str("ok"));
}

}  // namespace
