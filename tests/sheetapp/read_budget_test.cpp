// The count both file readers keep of what a book holds: each bound is
// reached exactly at its value and passed one unit later, with the error
// naming the file, and every byte a book holds is counted once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "store/read_budget.h"

namespace {

using ::testing::HasSubstr;
using sheetapp::ReadBudget;
using sheetapp::ReadLimits;
using sheetapp::SheetData;

const char* const kFile = "/tmp/книга.xlsx";

// The error `count` raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& count) {
  // Only ole::AutomationError is turned into text. Any other exception leaves this function and
  // fails the test.
  try {
    count();
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  return "";
}

SheetData SheetOfRows(int rows) {
  SheetData sheet("Аркуш");
  // Each row holds its number in column 1, and the last row also gets a text in column 2, so
  // ApproxBytes grows with `rows`.
  for (int r = 1; r <= rows; ++r) sheet.SetNumber(r, 1, r, false);
  sheet.SetText(rows, 2, "текст");
  return sheet;
}

TEST(ReadBudget, EachBoundTakesItsValueAndRefusesOneMore) {
  const SheetData finished = SheetOfRows(500);
  const SheetData reading = SheetOfRows(200);
  const uint64_t book = 1000;  // tables beside the sheets
  // This is the byte bound for the memory cases: the book's own tables plus one finished sheet
  // plus the sheet being read.
  const uint64_t held = book + finished.ApproxBytes() + reading.ApproxBytes();
  // Confirms that a sheet's size counts towards the bound, so the memory cases test more than the
  // `book` bytes alone.
  ASSERT_GT(finished.ApproxBytes(), 500u * 16);

  struct Case {
    const char* name;
    ReadLimits limits;
    // Counts up to the bound with `at` set to the bound's value.
    std::function<void(ReadBudget&, uint64_t at)> count;
    uint64_t at;
    const char* expect;
  };
  // Starts from default ReadLimits and changes one field, so each case presses on a single bound.
  auto with = [](auto set) {
    ReadLimits limits;
    set(limits);
    return limits;
  };
  const std::vector<Case> cases = {
      {"cells", with([](ReadLimits& l) { l.stored_cells = 3; }),
       [&](ReadBudget& b, uint64_t at) {
         for (uint64_t i = 0; i < at; ++i) b.CountCell(reading);
       },
       3, "в книге больше 3 ячеек"},
      {"cells a row at a time",
       with([](ReadLimits& l) { l.stored_cells = 5; }),
       [&](ReadBudget& b, uint64_t at) {
         // With at = 5 the calls count 2 then 3 and stay at the bound. With at = 6 the second call
         // brings the total to 6 and raises, so batch counts add to earlier ones.
         b.CountCells(reading, 2);
         b.CountCells(reading, at - 2);
       },
       5, "в книге больше 5 ячеек"},
      {"strings", with([](ReadLimits& l) { l.shared_strings = 10; }),
       [](ReadBudget& b, uint64_t at) { b.CheckSharedStrings(at); }, 10,
       "в таблице строк больше 10 строк"},
      {"cell memory", with([&](ReadLimits& l) { l.book_bytes = held; }),
       [&](ReadBudget& b, uint64_t at) {
         // With at = held this adds exactly `book` bytes; with held + 1 it adds one byte more. The
         // bound is reached only when CountCell adds the reading sheet's bytes on top of what is
         // held.
         b.AddBookBytes(book + at - held, {"имён", ""});
         b.FinishSheet(finished);
         b.CountCell(reading);
       },
       held, "данные книги заняли бы больше"},
      {"cell memory, a row at a time",
       with([&](ReadLimits& l) { l.book_bytes = held; }),
       [&](ReadBudget& b, uint64_t at) {
         b.AddBookBytes(book + at - held, {"имён", ""});
         b.FinishSheet(finished);
         b.CountCells(reading, 7);
       },
       held, "данные книги заняли бы больше"},
      {"waiting texts", with([&](ReadLimits& l) { l.book_bytes = held; }),
       [&](ReadBudget& b, uint64_t at) {
         b.AddBookBytes(book, {"имён", ""});
         b.FinishSheet(finished);
         // The waiting bytes are at - held, so 0 at the bound and 1 past it, counted on top of the
         // reading sheet.
         b.CheckWaiting(reading, at - held);
       },
       held, "данные книги заняли бы больше"},
      {"tables", with([](ReadLimits& l) { l.book_bytes = 4 << 20; }),
       [](ReadBudget& b, uint64_t at) {
         // With 4 << 20 each half is 2097152 bytes. One unit more lands in the second call, so the
         // message names that call's label and, in parentheses, its place.
         b.AddBookBytes(at / 2, {"имён листов", "часть xl/workbook.xml"});
         b.AddBookBytes(at - at / 2, {"таблицы строк", "поток книги"});
       },
       4 << 20,
       "данные книги заняли бы больше 4 МБ памяти при чтении таблицы строк "
       "(поток книги)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh budget for each run, so the failing run starts from zero rather than from the bytes
    // counted at the bound.
    ReadBudget at_bound(kFile, c.limits);
    EXPECT_EQ(ErrorOf([&] { c.count(at_bound, c.at); }), "");
    ReadBudget past_bound(kFile, c.limits);
    const std::string msg = ErrorOf([&] { c.count(past_bound, c.at + 1); });
    EXPECT_THAT(msg, HasSubstr(c.expect));
    EXPECT_THAT(msg, HasSubstr(std::string("Файл \"") + kFile + "\" не открыт"));
  }
}

TEST(ReadBudget, HoldsTheBookAndFinishedSheetsOnceEach) {
  const SheetData first = SheetOfRows(300);
  const SheetData second = SheetOfRows(40);
  ReadBudget budget(kFile);
  EXPECT_EQ(budget.held_bytes(), 0u);
  budget.AddBookBytes(77, {"имён листов", ""});
  // CountCell leaves held_bytes unchanged; a sheet's bytes are added only by FinishSheet.
  budget.CountCell(first);  // the sheet being read is not held yet
  EXPECT_EQ(budget.held_bytes(), 77u);
  budget.FinishSheet(first);
  budget.FinishSheet(second);
  EXPECT_EQ(budget.held_bytes(),
            77 + first.ApproxBytes() + second.ApproxBytes());
}

TEST(ReadBudget, RefusesWhatWouldPassTheBoundBeforeItIsHeld) {
  ReadLimits limits;
  limits.book_bytes = 1000;
  ReadBudget budget(kFile, limits);
  budget.AddBookBytes(600, {"имён листов", "часть xl/workbook.xml"});
  const std::string msg = ErrorOf([&] {
    // 600 + 401 = 1001 passes the bound of 1000.
    budget.AddBookBytes(401, {"форматов чисел", "часть xl/styles.xml"});
  });
  EXPECT_THAT(msg, HasSubstr("при чтении форматов чисел (часть xl/styles.xml)"));
  // The bytes refused were never counted: what fits still fits.
  EXPECT_EQ(budget.held_bytes(), 600u);
  // 600 + 400 reaches exactly 1000, which is allowed.
  EXPECT_EQ(ErrorOf([&] { budget.AddBookBytes(400, {"стилей", ""}); }), "");
  EXPECT_EQ(budget.held_bytes(), 1000u);
}

}  // namespace
