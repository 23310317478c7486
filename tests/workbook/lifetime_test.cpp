// The workbook's lifetime against a scripted application: starting,
// failing to start, opening, saving by version and name, closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ole/variant_conv.h"
#include "workbook/testing/scripted_excel.h"
#include "workbook/testing/test_support.h"
#include "workbook/excel_book.h"

namespace {

using testing_support::SaveCall;
using testing_support::Script;
using testing_support::MessageRecorder;

// Each test talks to a fresh Script through the registration, which holds its own share of it;
// messages collects the boxes the workbook code shows.
class LifetimeTest : public ::testing::Test {
 protected:
  // Refusals are cleared before ForgetWorkbook, so nothing it calls is refused by the finished
  // test's script.
  void TearDown() override {
    script->refuse.clear();
    testing_support::ForgetWorkbook();
  }
  std::shared_ptr<Script> script = std::make_shared<Script>();
  testing_support::Registration registration{script};
  MessageRecorder messages;
};

// Rows print as full decimals up to 4294967295; every column here is a single letter from 1 (A) to
// 26 (Z).
TEST(CellNameTest, LetterThenRowNumber) {
  struct Case {
    uint32_t row, column;
    const char* name;
  } cases[] = {
      {1, 1, "A1"},   {1, 13, "M1"},         {1, 18, "R1"},
      {57, 2, "B57"}, {1048576, 26, "Z1048576"}, {100, 10, "J100"},
      {4294967295u, 3, "C4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workbook::CellName(c.row, c.column), c.name)
        << c.row << ", " << c.column;
  }
}

// Create and open each show one error box: their own prefix followed by the same start failure.
// Neither keeps any state.
TEST_F(LifetimeTest, ApplicationThatCannotStart) {
  script->failStart = true;
  EXPECT_FALSE(workbook::CreateExcelBook());
  EXPECT_FALSE(workbook::OpenExcelBook("book.xlsx"));
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(messages.boxes[0].text,
            "Ошибка создания книги Excel: Не удалось запустить Excel");
  EXPECT_EQ(messages.boxes[1].text,
            "Ошибка открытия книги Excel: Не удалось запустить Excel");
  for (const auto& box : messages.boxes) {
    EXPECT_EQ(box.kind, messages::MsgKind::Error);
  }
  EXPECT_TRUE(workbook::internal::StateIsEmpty());
  // The version query lets the failure through to its caller.
  EXPECT_THROW(workbook::GetExcelVersion(), ole::AutomationError);
  EXPECT_EQ(messages.boxes.size(), 2u);
}

// The sheets are named in order, and each sheet gets one single-row array sized to its columns: 13
// for goods, 2 for groups, 18 for discounts.
TEST_F(LifetimeTest, CreateMakesThreeNamedSheetsAndRowArrays) {
  ASSERT_TRUE(workbook::CreateExcelBook());
  EXPECT_TRUE(messages.boxes.empty());
  const auto state = workbook::internal::State();
  ASSERT_TRUE(state.ExcelApp && state.GoodsSheet && state.GroupsSheet &&
              state.DiscountsSheet && state.SheetColumns);
  EXPECT_EQ(state.GoodsSheet->Name(), "Товари");
  EXPECT_EQ(state.GroupsSheet->Name(), "Групи");
  EXPECT_EQ(state.DiscountsSheet->Name(), "Знижки");
  const struct {
    const ole::Variant& row;
    int cols;
  } arrays[] = {{state.GoodsRow, 13}, {state.GroupsRow, 2},
                {state.DiscountsRow, 18}};
  for (const auto& a : arrays) {
    ASSERT_EQ(a.row.type(), ole::VarType::Array);
    EXPECT_EQ(a.row.AsArray()->rows(), 1);
    EXPECT_EQ(a.row.AsArray()->cols(), a.cols);
  }
  EXPECT_EQ(script->Count("Visible=false"), 1);
  EXPECT_EQ(script->Count("Worksheets.Add"), 2);
  // Widths once per column, formats on the columns that have one.
  EXPECT_EQ(script->Count("SetColumnWidth"), 13 + 2 + 18);
  EXPECT_EQ(script->Count("SetNumberFormat"), 13 + 2 + 14);
  // One call per header row.
  EXPECT_EQ(script->Count("Range.SetValue"), 3);
  EXPECT_EQ(script->Count("Quit"), 0);
  EXPECT_EQ(script->saves.size(), 0u);
}

// Whichever step fails, the message is the same, the instance is told to
// quit and nothing is left behind.
TEST_F(LifetimeTest, CreateFailingAfterStartQuitsAndClears) {
  // Every step after the start is refused in turn, and the box text is the prefix plus the step's
  // name and "отказано".
  const char* steps[] = {"Visible=false",  "Workbooks.Add", "Worksheets.Add",
                         "Worksheets.Item", "SetName",       "Select",
                         "SetColumnWidth", "SetNumberFormat", "Range.SetValue"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    script->refuse = {step};
    script->quits = 0;
    messages.boxes.clear();
    EXPECT_FALSE(workbook::CreateExcelBook());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text,
              std::string("Ошибка создания книги Excel: ") + step +
                  " отказано");
    // quits is reset for each case, so exactly one quit is counted for the failed create.
    EXPECT_EQ(script->quits, 1);
    EXPECT_TRUE(workbook::internal::StateIsEmpty());
  }
}

// Sheets are taken by position; no names are set and no cell is written.
TEST_F(LifetimeTest, OpenTakesSheetsByPosition) {
  script->files = {"/data/prices.xlsx"};
  ASSERT_TRUE(workbook::OpenExcelBook("/data/prices.xlsx"));
  EXPECT_TRUE(messages.boxes.empty());
  const auto state = workbook::internal::State();
  EXPECT_TRUE(state.GoodsSheet && state.GroupsSheet && state.DiscountsSheet);
  EXPECT_EQ(state.GoodsRow.AsArray()->cols(), 13);
  EXPECT_EQ(state.GroupsRow.AsArray()->cols(), 2);
  EXPECT_EQ(state.DiscountsRow.AsArray()->cols(), 18);
  EXPECT_EQ(script->Count("Select"), 1);
  EXPECT_EQ(script->Count("SetName"), 0);
  // Reading never writes.
  EXPECT_EQ(script->Count("Range.SetValue"), 0);
}

// A book with too few sheets is reported at the first missing position: the third with two sheets,
// the second with one. Every failure quits the instance once and leaves no state.
TEST_F(LifetimeTest, OpenFailures) {
  struct Case {
    const char* what;
    int sheets;
    const char* file;
    const char* refuse;
    const char* error;
  } cases[] = {
      {"missing file", 3, "/data/missing.xlsx", "",
       "Файл \"/data/missing.xlsx\" не найден"},
      {"two sheets", 2, "/data/book.xlsx", "",
       "В книге нет листа «Знижки», и на его месте (лист 3) стоит ничего. "
       "Верните листу его имя"},
      {"one sheet", 1, "/data/book.xlsx", "",
       "В книге нет листа «Групи», и на его месте (лист 2) стоит ничего. "
       "Верните листу его имя"},
      {"select refused", 3, "/data/book.xlsx", "Select", "Select отказано"},
  };
  script->files = {"/data/book.xlsx"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script->sheetsOfOpenedBook = c.sheets;
    script->refuse = {c.refuse};
    script->quits = 0;
    messages.boxes.clear();
    EXPECT_FALSE(workbook::OpenExcelBook(c.file));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text,
              std::string("Ошибка открытия книги Excel: ") + c.error);
    EXPECT_EQ(script->quits, 1);
    EXPECT_TRUE(workbook::internal::StateIsEmpty());
  }
}

// The major number is the integer part of a plain decimal text, with surrounding spaces allowed
// and a point always the separator. "16,0", trailing letters, "inf", hex and a negative sign all
// give 0. An integer variant is taken as it is.
TEST_F(LifetimeTest, VersionTexts) {
  struct Case {
    ole::Variant version;
    uint32_t major;
  } cases[] = {
      {ole::Variant::Str("16.0"), 16}, {ole::Variant::Str("14.0"), 14},
      {ole::Variant::Str("12.0"), 12}, {ole::Variant::Str("11.0"), 11},
      {ole::Variant::Str("9.5"), 9},   {ole::Variant::Str(" 15.0 "), 15},
      {ole::Variant::Str("16"), 16},   {ole::Variant::Str("abc"), 0},
      {ole::Variant::Str(""), 0},      {ole::Variant::Str("16,0"), 0},
      {ole::Variant::Str("16.0a"), 0}, {ole::Variant::Str("inf"), 0},
      {ole::Variant::Str("0x10"), 0},  {ole::Variant::Str("-12.0"), 0},
      {ole::Variant::I4(15), 15},
  };
  // A decimal comma in the user's settings must not change how the
  // version is read.
  const testing_support::NumberFormatScope decimal(",");
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::VarTypeName(c.version.type()) +
                 (c.version.type() == ole::VarType::Str
                      ? " \"" + c.version.AsStr() + "\""
                      : std::string()));
    script->version = c.version;
    script->quits = 0;
    // No workbook is open, so each query quits the instance it used, and the state stays empty.
    EXPECT_EQ(workbook::GetExcelVersion(), c.major);
    // The instance is always quit, also when the text did not parse.
    EXPECT_EQ(script->quits, 1);
  }
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_TRUE(workbook::internal::StateIsEmpty());
}

// With a workbook open, the query starts a second instance and quits only that one. A refused
// Version yields 0 instead of throwing, and the workbook's application and sheets are untouched.
TEST_F(LifetimeTest, VersionQueryLeavesOpenWorkbookAlone) {
  ASSERT_TRUE(workbook::CreateExcelBook());
  const auto before = workbook::internal::State();
  script->refuse = {"Version"};
  EXPECT_EQ(workbook::GetExcelVersion(), 0u);
  const auto after = workbook::internal::State();
  EXPECT_EQ(before.ExcelApp, after.ExcelApp);
  EXPECT_EQ(before.GoodsSheet, after.GoodsSheet);
  EXPECT_EQ(script->started, 2);
  EXPECT_EQ(script->quits, 1);
}

// Formats 51 and 56 are chosen only for major version 12 or later and a name ending in exactly
// ".xlsx" or ".xls". Capitals, other or trailing extensions, ".xls" inside a folder name, no
// extension, or version 11 (including "11.9") give -1, a save by name only.
TEST_F(LifetimeTest, SaveFormatByVersionAndExtension) {
  struct Case {
    const char* version;
    const char* name;
    int format;  // -1: name only
  } cases[] = {
      {"16.0", "/tmp/out.xlsx", 51},
      {"12.0", "/tmp/out.xlsx", 51},
      {"12.0", "/tmp/out.xls", 56},
      {"14.0", "C:\\Users\\shop\\out.xls", 56},
      {"16.0", "/tmp/out.XLSX", -1},
      {"16.0", "/tmp/out.Xls", -1},
      {"16.0", "/tmp/out.xlsm", -1},
      {"16.0", "/tmp/out", -1},
      {"16.0", "/tmp/out.xlsx.bak", -1},
      {"16.0", "C:\\data.xls\\out", -1},
      {"16.0", "C:.xls:out", -1},
      {"11.0", "/tmp/out.xlsx", -1},
      {"11.0", "/tmp/out.xls", -1},
      {"11.9", "/tmp/out.xlsx", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.name);
    ASSERT_TRUE(workbook::CreateExcelBook());
    script->version = ole::Variant::Str(c.version);
    // saves and calls are cleared after the create, so only the save's own calls are counted.
    script->saves.clear();
    script->calls.clear();
    EXPECT_TRUE(workbook::SaveExcelBook(c.name));
    ASSERT_EQ(script->saves.size(), 1u);
    EXPECT_EQ(script->saves[0], (SaveCall{c.name, c.format}));
    // Alerts are off before the save so an existing file is replaced.
    ASSERT_EQ(script->Count("DisplayAlerts=false"), 1);
    EXPECT_LT(std::find(script->calls.begin(), script->calls.end(),
                        "DisplayAlerts=false"),
              std::find(script->calls.begin(), script->calls.end(), "SaveAs"));
    // The open workbook's own instance is asked; none is started.
    EXPECT_EQ(script->started, 1);
    EXPECT_FALSE(workbook::internal::StateIsEmpty());
    EXPECT_TRUE(workbook::CloseExcelBook());
    script->started = 0;
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// A failing save shows one box and leaves the workbook open with no quit. "abc" fails the save
// with its own text, whereas GetExcelVersion returns 0 for the same text.
TEST_F(LifetimeTest, SaveFailures) {
  struct Case {
    const char* version;
    const char* refuse;
    const char* error;
  } cases[] = {
      {"abc", "", "Не удалось разобрать номер версии Excel \"abc\""},
      {"16.0", "Version", "Version отказано"},
      {"16.0", "SaveAs", "SaveAs отказано"},
      {"16.0", "DisplayAlerts=false", "DisplayAlerts=false отказано"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(workbook::CreateExcelBook());
    script->version = ole::Variant::Str(c.version);
    script->refuse = {c.refuse};
    messages.boxes.clear();
    EXPECT_FALSE(workbook::SaveExcelBook("/tmp/out.xlsx"));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text,
              std::string("Ошибка записи файла Excel: ") + c.error);
    EXPECT_EQ(messages.boxes[0].kind, messages::MsgKind::Error);
    // The workbook stays open for the caller to close.
    EXPECT_FALSE(workbook::internal::StateIsEmpty());
    EXPECT_EQ(script->quits, 0);
    // The refusal is cleared so the close succeeds before the next case creates again.
    script->refuse.clear();
    EXPECT_TRUE(workbook::CloseExcelBook());
    script->quits = 0;
  }
}

// With no workbook, save and close report success without starting an instance or making any call.
TEST_F(LifetimeTest, SaveAndCloseWithoutWorkbookDoNothing) {
  EXPECT_TRUE(workbook::SaveExcelBook("/tmp/out.xlsx"));
  EXPECT_TRUE(workbook::CloseExcelBook());
  EXPECT_EQ(script->started, 0);
  EXPECT_TRUE(script->calls.empty());
  EXPECT_TRUE(messages.boxes.empty());
}

// Close makes exactly two calls, alerts off then Quit, and drops every shared reference to the
// application, so the weak pointer expires; a second close makes no call.
TEST_F(LifetimeTest, CloseQuitsClearsAndIsIdempotent) {
  ASSERT_TRUE(workbook::CreateExcelBook());
  const std::weak_ptr<ole::Application> first =
      workbook::internal::State().ExcelApp;
  script->calls.clear();
  EXPECT_TRUE(workbook::CloseExcelBook());
  EXPECT_EQ(script->calls,
            (std::vector<std::string>{"DisplayAlerts=false", "Quit"}));
  EXPECT_TRUE(workbook::internal::StateIsEmpty());
  // Every reference is released: nothing keeps the instance alive.
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(workbook::CloseExcelBook());
  EXPECT_EQ(script->quits, 1);

  // A new workbook gets a fresh instance.
  ASSERT_TRUE(workbook::CreateExcelBook());
  // started reaches 2: the new workbook does not reuse the quit instance.
  EXPECT_EQ(script->started, 2);
  EXPECT_TRUE(workbook::CloseExcelBook());
  EXPECT_TRUE(messages.boxes.empty());
}

// A refused close step throws to the caller instead of showing a box, and the whole state stays as
// it was, so a later close can retry and succeed.
TEST_F(LifetimeTest, CloseFailureReachesCallerAndKeepsState) {
  for (const char* step : {"DisplayAlerts=false", "Quit"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(workbook::CreateExcelBook());
    const auto app = workbook::internal::State().ExcelApp;
    script->refuse = {step};
    EXPECT_THROW(workbook::CloseExcelBook(), ole::AutomationError);
    const auto state = workbook::internal::State();
    EXPECT_EQ(state.ExcelApp, app);
    EXPECT_TRUE(state.GoodsSheet && state.GroupsSheet &&
                state.DiscountsSheet && state.SheetColumns);
    EXPECT_FALSE(state.GoodsRow.IsEmpty());
    script->refuse.clear();
    EXPECT_TRUE(workbook::CloseExcelBook());
    EXPECT_TRUE(workbook::internal::StateIsEmpty());
  }
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
