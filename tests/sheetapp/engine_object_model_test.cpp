// The engine's automation objects: workbooks, sheets, names, Quit.
#include <gtest/gtest.h>

#include <functional>

#include "sheetapp/testing/engine_test_util.h"
#include "io/file_kind.h"
#include "sheetapp/embedded_excel.h"
#include "workbook_files.h"

namespace {

using testing_support::ErrorOf;
using testing_support::NewBook;
using ole::AutomationError;
using ole::Variant;

// Names of the sheets in order.
std::vector<std::string> SheetNames(ole::Worksheets& sheets) {
  // Worksheets are numbered from 1, so the loop runs from 1 through Count() inclusive.
  std::vector<std::string> names;
  for (int i = 1; i <= sheets.Count(); ++i) names.push_back(sheets.Item(i)->Name());
  return names;
}

TEST(EngineObjectModel, RegisteredAsExcelApplication) {
  EXPECT_TRUE(sheetapp::RegisterEmbeddedExcel());
  // A second registration also reports success, so registering again is accepted and is not an
  // error.
  EXPECT_TRUE(sheetapp::RegisterEmbeddedExcel());
  auto app = ole::CreateOleObject("Excel.Application");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Version(), Variant::Str("16.0"));
  // Each start is a private instance: the other has no workbook.
  app->Workbooks()->Add(Variant::I2(ole::xlWBATWorksheet));
  // A second CreateOleObject gets an instance of its own, which has no workbook, so Item(1) on it
  // must fail.
  auto other = ole::CreateOleObject("Excel.Application");
  EXPECT_NE(ErrorOf([&] { other->Workbooks()->Item(1); }), "");
  // The first instance is unaffected by the second and still holds its one-sheet workbook.
  EXPECT_EQ(app->Workbooks()->Item(1)->Worksheets()->Count(), 1);
}

TEST(EngineObjectModel, NewWorkbookHasOneSheetAndIsItemOne) {
  NewBook b;
  EXPECT_EQ(SheetNames(*b.sheets), std::vector<std::string>{"Sheet1"});
  // The collection's first workbook is the one just added: a value written
  // through one is seen through the other.
  b.sheets->Item(1)->Cells()->Item(3, 2)->SetValue(Variant::I4(42));
  auto again = b.app->Workbooks()->Item(1)->Worksheets()->Item(1);
  EXPECT_EQ(again->Cells()->Item(3, 2)->Value(), Variant::I4(42));
  // The error text for a missing workbook has to name the index that was asked for.
  EXPECT_NE(ErrorOf([&] { b.app->Workbooks()->Item(2); }).find("2"),
            std::string::npos);
  // Add with the value -4109 must be refused rather than yield a workbook.
  EXPECT_NE(ErrorOf([&] { b.app->Workbooks()->Add(Variant::I4(-4109)); }), "");
}

TEST(EngineObjectModel, AddInsertsRightAfterTheGivenSheet) {
  struct Case {
    // Each entry is a 1-based position: Add(Item(pos)) places the new sheet at pos + 1 and pushes
    // the later sheets right.
    std::vector<int> afterPositions;  // one Add per entry, after sheet at it
    std::vector<std::string> expected;
  };
  // Worked case {1, 1}: the first Add gives Sheet1, Sheet2; the second goes after Sheet1 again and
  // gets the next number, so the order is Sheet1, Sheet3, Sheet2.
  const Case cases[] = {
      // The workbook layer's way: twice after the last sheet.
      {{1, 2}, {"Sheet1", "Sheet2", "Sheet3"}},
      {{1, 1}, {"Sheet1", "Sheet3", "Sheet2"}},
      {{1, 2, 1}, {"Sheet1", "Sheet4", "Sheet2", "Sheet3"}},
  };
  for (const Case& c : cases) {
    NewBook b;
    for (int pos : c.afterPositions) {
      auto added = b.sheets->Add(b.sheets->Item(pos));
      // Reading Item(pos + 1) right after the Add checks where the new sheet landed, not only its
      // name.
      EXPECT_EQ(added->Name(), b.sheets->Item(pos + 1)->Name());
    }
    EXPECT_EQ(SheetNames(*b.sheets), c.expected);
  }
}

TEST(EngineObjectModel, SheetObjectsFollowTheirSheetWhenOthersAreInserted) {
  NewBook b;
  auto first = b.sheets->Item(1);
  b.sheets->Add(first);
  auto second = b.sheets->Item(2);
  second->Cells()->Item(1, 1)->SetValue(Variant::Str("second"));
  // This insertion moves `second` from index 2 to 3, and the object must follow its sheet rather
  // than the index.
  b.sheets->Add(first);  // now before `second`
  EXPECT_EQ(b.sheets->Item(3)->Name(), second->Name());
  EXPECT_EQ(b.sheets->Item(3)->Cells()->Item(1, 1)->Value(),
            Variant::Str("second"));
  // The sheet now at index 2 is the new, empty one, so the value did not stay behind with the
  // position.
  EXPECT_TRUE(b.sheets->Item(2)->Cells()->Item(1, 1)->Value().IsEmpty());
}

TEST(EngineObjectModel, AddAfterASheetOfAnotherWorkbookIsRefused) {
  NewBook a, b;
  // A sheet of workbook `b` cannot anchor an insertion into `a`, and the failed call leaves `a` at
  // one sheet.
  EXPECT_NE(ErrorOf([&] { a.sheets->Add(b.sheets->Item(1)); }), "");
  EXPECT_EQ(a.sheets->Count(), 1);
}

TEST(EngineObjectModel, SheetIndexOutsideTheBookIsAnError) {
  NewBook b;
  b.sheets->Add(b.sheets->Item(1));
  // With two sheets, 0, negative and too-large indices all fail, and each error text has to
  // contain the index that was asked for.
  for (int index : {0, -1, 3, 1000}) {
    std::string text = ErrorOf([&] { b.sheets->Item(index); });
    EXPECT_NE(text.find(std::to_string(index)), std::string::npos) << text;
  }
}

TEST(EngineObjectModel, SheetNamesFollowExcelRules) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // "Ї" takes two bytes in UTF-8, so this name is 31 characters but 62 bytes, and the limit must
  // count characters.
  const std::string cyr31 = [] {
    std::string s;
    for (int i = 0; i < 31; ++i) s += "Ї";
    return s;
  }();
  const Case cases[] = {
      {"Товари", true},
      {"Sheet2", false},  // the other sheet's name
      {"sHEET2", false},  // letter case does not count
      {"Групи", false},   // the third sheet's name, below
      {"гРУПИ", false},
      {"Sheet1", true},   // its own name
      {cyr31, true},
      {cyr31 + "a", false},
      {"", false},
      {"a:b", false}, {"a\\b", false}, {"a/b", false}, {"a?b", false},
      {"a*b", false}, {"a[b", false}, {"a]b", false},
      {"'quoted", false}, {"quoted'", false}, {"it's", true},
      {"History", false}, {"history", false},
      {"П`ятниця", true},
      {"bad\xff", false},
  };
  // Each case starts from a fresh book of three sheets, the third renamed Групи, so the clashes in
  // the table are against Sheet2 and Групи.
  for (const Case& c : cases) {
    NewBook b;
    b.sheets->Add(b.sheets->Item(1));
    b.sheets->Add(b.sheets->Item(2));
    b.sheets->Item(3)->SetName("Групи");
    auto sheet = b.sheets->Item(1);
    if (c.accepted) {
      EXPECT_NO_THROW(sheet->SetName(c.name)) << c.name;
      EXPECT_EQ(sheet->Name(), c.name);
    } else {
      // A refused name leaves the old name in place, so the sheet is still called Sheet1.
      EXPECT_NE(ErrorOf([&] { sheet->SetName(c.name); }), "") << c.name;
      EXPECT_EQ(sheet->Name(), "Sheet1") << c.name;
    }
  }
}

TEST(EngineObjectModel, AddedSheetGetsAFreshName) {
  NewBook b;
  // With Sheet2 already taken by the first sheet, the added sheet gets the free Sheet1 and the
  // next one gets Sheet3.
  b.sheets->Item(1)->SetName("Sheet2");
  auto added = b.sheets->Add(b.sheets->Item(1));
  EXPECT_EQ(added->Name(), "Sheet1");
  auto third = b.sheets->Add(added);
  EXPECT_EQ(third->Name(), "Sheet3");
}

TEST(EngineObjectModel, EveryCallFailsAfterQuit) {
  NewBook b;
  // The objects are taken before Quit so that the calls can be tried on objects that were live
  // before it.
  auto sheet = b.sheets->Item(1);
  auto range = sheet->GetRange("A1", "B1");
  auto cells = sheet->Cells();
  auto books = b.app->Workbooks();
  b.app->SetDisplayAlerts(false);
  // After Quit every call below must fail, Quit itself included, and its error text must mention
  // Quit.
  b.app->Quit();
  const std::vector<std::function<void()>> calls = {
      [&] { b.app->SetVisible(false); },
      [&] { b.app->SetDisplayAlerts(false); },
      [&] { b.app->Version(); },
      [&] { b.app->Workbooks(); },
      [&] { b.app->Quit(); },
      [&] { books->Item(1); },
      [&] { books->Add(Variant::I2(ole::xlWBATWorksheet)); },
      [&] { b.book->Worksheets(); },
      [&] { b.book->SaveAs("/nonexistent/x.xlsx"); },
      [&] { b.sheets->Count(); },
      [&] { b.sheets->Item(1); },
      [&] { b.sheets->Add(sheet); },
      [&] { sheet->Name(); },
      [&] { sheet->SetName("x"); },
      [&] { sheet->Select(); },
      [&] { sheet->Columns(); },
      [&] { sheet->GetRange("A1", "A2"); },
      [&] { sheet->Cells(); },
      [&] { cells->Item(1, 1); },
      [&] { range->Value(); },
      [&] { range->SetValue(Variant::I4(1)); },
      [&] { range->Columns(1); },
      [&] { range->SetColumnWidth(10); },
      [&] { range->SetNumberFormat("0"); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    std::string text = ErrorOf(calls[i]);
    // The index in the message picks out the failing entry of `calls`.
    EXPECT_NE(text.find("Quit"), std::string::npos) << "call " << i << ": " << text;
  }
}

TEST(EngineObjectModel, SaveAsRefusesOtherFileFormats) {
  testing_support::ScratchDir dir;
  NewBook b;
  // Passing 0 explicitly is refused here, unlike the one-argument SaveAs, and each error text
  // names the refused code.
  for (int format : {0, 50, 52, -4143}) {
    std::string text = ErrorOf([&] { b.book->SaveAs(dir.File("x.xlsx"), format); });
    EXPECT_NE(text.find(std::to_string(format)), std::string::npos) << text;
  }
  // A refused SaveAs must leave no file, partial or whole, in the folder.
  EXPECT_TRUE(dir.Entries().empty());
}

// With the name alone the extension decides, in any letter case; a format
// code decides whatever the name says.
TEST(EngineObjectModel, SaveAsPicksTheFormatByExtensionOrCode) {
  using io::FileKind;
  struct Case {
    std::string name;
    int format;  // 0: name alone
    FileKind kind;
  };
  const Case cases[] = {
      {"a.xlsx", 0, FileKind::Xlsx},  {"b.XLSX", 0, FileKind::Xlsx},
      {"c.xls", 0, FileKind::Xls},    {"d.XlS", 0, FileKind::Xls},
      {"e.xlsm", 0, FileKind::Xlsx},  {"f", 0, FileKind::Xlsx},
      {"g.xls.bak", 0, FileKind::Xlsx},
      {"h.xlsx", ole::xlExcel8, FileKind::Xls},
      {"i.xls", ole::xlOpenXMLWorkbook, FileKind::Xlsx},
  };
  testing_support::ScratchDir dir;
  // A folder named x.xls, so that a file inside it shows whether only the file's own extension
  // counts.
  std::filesystem::create_directory(dir.File("x.xls"));  // a folder's dot
  for (const Case& c : cases) {
    NewBook b;
    b.sheets->Item(1)->Cells()->Item(1, 1)->SetValue(Variant::Str(c.name));
    std::string path = dir.File(c.name);
    if (c.format == 0) {
      b.book->SaveAs(path);
    } else {
      b.book->SaveAs(path, c.format);
    }
    // SniffFileKind reads the kind from the saved file, so this checks what was written, not what
    // the name says.
    EXPECT_EQ(io::SniffFileKind(path), c.kind) << c.name;
  }
  NewBook b;
  // The file "plain" has no extension of its own, so the ".xls" of its folder must not make it an
  // .xls file.
  b.book->SaveAs(dir.File("x.xls/plain"));
  EXPECT_EQ(io::SniffFileKind(dir.File("x.xls/plain")), FileKind::Xlsx);
}

}  // namespace
