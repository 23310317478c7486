// What an .xls workbook cannot hold is refused before anything is written
// (the engine's SaveAs checks once, then writes); what just fits is written
// whole; a record too long for the format is refused; a failing disk ends
// in an error and leaves no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "model/engine.h"
#include "ole/automation.h"
#include "ole/automation_error.h"
#include "ole/variant.h"
#include "store/book.h"
#include "workbook_files.h"
#include "xls/biff_records.h"
#include "xls/record_writer.h"
#include "sheetapp/testing/xls_writer_test_util.h"

namespace {

using ole::Variant;
using sheetapp::Book;
using sheetapp::SheetData;
using namespace testing_support;

std::string Repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// Builds sheets with no cells; each case then fills them.
Book WithSheets(const std::vector<std::string>& names) {
  Book book;
  for (const std::string& n : names) book.sheets().emplace_back(n);
  return book;
}

// Saves `book` as .xls through the engine's own SaveAs; the text of what
// it raised, or "" when it saved.
std::string SaveAsXls(Book book, const std::string& path) {
  // Wraps the book in a fresh app state and workbook so that the save takes the engine's SaveAs
  // path. The book is taken by value and moved into the state.
  auto app = std::make_shared<sheetapp::engine::AppState>();
  auto state = std::make_shared<sheetapp::engine::BookState>(std::move(book));
  std::shared_ptr<ole::Workbook> workbook =
      sheetapp::engine::MakeWorkbook(app, state);
  try {
    // xlExcel8 selects the Excel 97-2003 .xls file format.
    workbook->SaveAs(path, ole::xlExcel8);
  } catch (const ole::AutomationError& e) {
    // The message is returned rather than rethrown, so the test can compare it word for word with
    // CheckFitsXls's.
    return e.what();
  }
  return "";
}

TEST(XlsWriterLimits, WhatDoesNotFitIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<Book()> make;
    std::vector<std::string> message;  // parts the message must name
  };
  // Each case builds its book in a lambda because the book is made twice: once for CheckFitsXls,
  // and once to be moved into SaveAsXls.
  const std::vector<Case> cases = {
      {"70,000 rows",
       [] {
         Book b = WithSheets({"Товари", "Групи"});
         // 70,000 rows is past the 65,536 that a sheet holds. The message must name the sheet, the
         // count, the limit and .xlsx.
         for (int r = 1; r <= 70000; ++r) b.sheets()[0].SetValue(r, 1, Variant::I4(r));
         return b;
       },
       {"Товари", "70000", "65536", ".xlsx"}},
      {"one row past the limit on a later sheet",
       [] {
         Book b = WithSheets({"Товари", "Знижки"});
         // The first sheet is empty, so the refusal must come from the check reaching the second
         // sheet.
         b.sheets()[1].SetValue(65537, 3, Variant::Str("x"));
         return b;
       },
       {"Знижки", "65537", "65536"}},
      {"a formatted cell past the last row",
       [] {
         Book b = WithSheets({"Товари"});
         // A format with no value still occupies row 65537 and must be refused like a value there.
         b.sheets()[0].SetFormat(65537, 1, b.FormatIndex("0.00"));
         return b;
       },
       {"Товари", "65537"}},
      {"column 257",
       [] {
         Book b = WithSheets({"Широкий"});
         // Column 257 is one past the 256 columns that are allowed.
         b.sheets()[0].SetValue(2, 257, Variant::R8(1.5));
         return b;
       },
       {"Широкий", "257", "256"}},
      {"a text of 32,768 characters",
       [] {
         Book b = WithSheets({"Тексти"});
         // 32,768 characters is one past the limit of 32,767, and the message names the cell as
         // B3.
         b.sheets()[0].SetValue(3, 2, Variant::Str(std::string(32768, 'a')));
         return b;
       },
       {"Тексти", "B3", "32768", "32767"}},
      {"a text of 32,768 UTF-16 units in 16,384 characters",
       [] {
         Book b = WithSheets({"Тексти"});
         // Each emoji takes two UTF-16 units, so 16,384 of them make 32,768 units. The refusal
         // shows that length is counted in units, and column 28 is named as AB.
         b.sheets()[0].SetValue(7, 28, Variant::Str(Repeat("😀", 16384)));
         return b;
       },
       {"AB7", "32768"}},
      {"more cell formats than the format keeps",
       [] {
         Book b = WithSheets({"Формати"});
         // 3,980 distinct codes, each on its own cell; the message must give that count.
         for (int i = 1; i <= 3980; ++i) {
           std::string code = "0 \"" + std::to_string(i) + "\"";
           b.sheets()[0].SetFormat(i, 1, b.FormatIndex(code));
           b.sheets()[0].SetValue(i, 1, Variant::I4(i));
         }
         return b;
       },
       {"3980", "форматов"}},
      {"a number format code of 256 characters on a column",
       [] {
         Book b = WithSheets({"Товари", "Формати"});
         // The code is 1 + 1 + 253 + 1 = 256 characters, one past 255.
         b.sheets()[1].column_formats()[3] =
             "0\"" + std::string(253, 'x') + "\"";
         return b;
       },
       {"Формати", "столбец C", "256", "255", ".xlsx"}},
      {"a number format code of 300 characters on a cell",
       [] {
         Book b = WithSheets({"Товари"});
         b.sheets()[0].SetValue(3, 2, Variant::R8(1.5));
         // Counted in UTF-16 units, as the file stores them, not in bytes.
         const std::string code = "0\"" + Repeat("Ж", 297) + "\"";
         // The code is 1 + 1 + 297 + 1 = 300 units, while in UTF-8 it takes 2 + 594 + 1 = 597
         // bytes.
         b.sheets()[0].SetFormat(3, 2, b.FormatIndex(code));
         return b;
       },
       {"Товари", "ячейка B3", "300", "255"}},
      {"no sheet at all", [] { return Book(); }, {"листа"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Book book = c.make();
    const std::string path = dir.File("book.xls");
    std::string checked;
    try {
      // An empty message after this call means CheckFitsXls let the book pass.
      sheetapp::CheckFitsXls(book);
    } catch (const ole::AutomationError& e) {
      checked = e.what();
    }
    ASSERT_FALSE(checked.empty()) << "CheckFitsXls let it pass";
    // The engine refuses in the same words, before it makes any file.
    EXPECT_EQ(SaveAsXls(c.make(), path), checked);
    for (const std::string& part : c.message) {
      EXPECT_NE(checked.find(part), std::string::npos) << checked;
    }
    // The scratch directory must stay empty: the refused SaveAs leaves no file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  }
}

// 65,535 data rows under a header, the last column, the longest text, the
// longest number format code, and formats set on every column of the
// engine's grid.
TEST(XlsWriterLimits, WhatJustFitsIsWrittenWhole) {
  ScratchDir dir;
  Book book = WithSheets({"Товари", "Групи"});
  SheetData& goods = book.sheets()[0];
  goods.SetValue(1, 1, Variant::Str("Код товару"));
  // Rows 2 through 65536 fill the sheet to its last row. Values of r × 7 let each row be checked
  // on reading; for example, row 65536 holds 458752.
  for (int r = 2; r <= 65536; ++r) {
    goods.SetValue(r, 1, Variant::I4(r * 7));
  }
  const std::string longest = Repeat("Ж", 32767);
  SheetData& groups = book.sheets()[1];
  // Column 256 is the last one; xlrd reads it at index 255.
  groups.SetValue(1, 256, Variant::Str("IV"));
  groups.SetValue(2, 1, Variant::Str(longest));
  // The code is 2 + 252 + 1 = 255 characters, the longest the check accepts.
  const std::string longest_code = "0\"" + Repeat("Ж", 252) + "\"";
  groups.SetValue(3, 1, Variant::R8(2.5));
  groups.SetFormat(3, 1, book.FormatIndex(longest_code));
  // Every column of the engine's grid gets a format and a width, and CheckFitsXls must still pass.
  // The read-back expects exactly 256 column entries.
  for (int c = 1; c <= sheetapp::kMaxCols; ++c) {
    groups.column_formats()[c] = "0";
    groups.column_widths()[c] = 20;
  }
  ASSERT_NO_THROW(sheetapp::CheckFitsXls(book));
  const std::string path = dir.File("full.xls");
  sheetapp::WriteXls(book, path);

  XlrdBook got = ReadWithXlrd(path);
  ASSERT_TRUE(got.ok) << got.failure;
  EXPECT_EQ(got.warnings, std::vector<std::string>{});
  ASSERT_EQ(got.sheets.size(), 2u);
  EXPECT_EQ(got.sheets[0].nrows, 65536);
  for (int r : {1, 2, 1000, 65535, 65536}) {
    SCOPED_TRACE(r);
    const XlrdCell* c = got.Cell(0, r - 1, 0);
    ASSERT_NE(c, nullptr);
    if (r == 1) {
      EXPECT_EQ(c->text, "Код товару");
    } else {
      EXPECT_EQ(c->type, kNumber);
      EXPECT_EQ(c->number, r * 7);
    }
  }
  EXPECT_EQ(got.sheets[1].ncols, 256);
  ASSERT_NE(got.Cell(1, 0, 255), nullptr);
  EXPECT_EQ(got.Cell(1, 0, 255)->text, "IV");
  ASSERT_NE(got.Cell(1, 1, 0), nullptr);
  EXPECT_EQ(got.Cell(1, 1, 0)->text, longest);
  ASSERT_NE(got.Cell(1, 2, 0), nullptr);
  EXPECT_EQ(got.Cell(1, 2, 0)->format, longest_code);
  // The columns of the format's grid carry the settings; none beyond.
  ASSERT_EQ(got.sheets[1].columns.size(), 256u);
  EXPECT_EQ(got.sheets[1].columns.rbegin()->first, 255);
  for (const auto& [col, info] : got.sheets[1].columns) {
    EXPECT_EQ(info.format, "0") << col;
    // 20 × 256 + 182 = 5302, the same rule as the interop test's widths.
    EXPECT_EQ(info.width, 5302) << col;
  }
}

// No reader takes a record body past 8,224 bytes (longer data goes on in
// CONTINUE records): the record writer refuses one and writes nothing.
TEST(XlsWriterLimits, ARecordLongerThanTheFormatAllowsIsRefused) {
  namespace biff = sheetapp::biff;
  biff::MemorySink sink;
  biff::RecordWriter out(sink);
  // A body of exactly kMaxRecordBody bytes is accepted and written after a 4-byte header.
  const std::vector<uint8_t> longest(biff::kMaxRecordBody, 0x41);
  out.Write(biff::kFormat, longest.data(), longest.size());
  ASSERT_EQ(sink.bytes().size(), 4u + biff::kMaxRecordBody);
  // The length field is little-endian: byte 2 holds the low byte and byte 3 the high byte, so 8224
  // = 0x2020 gives 0x20, 0x20.
  EXPECT_EQ(sink.bytes()[2], biff::kMaxRecordBody & 0xFF);
  EXPECT_EQ(sink.bytes()[3], biff::kMaxRecordBody >> 8);

  // One byte over the limit, then a length that the 16-bit length field could not hold at all.
  for (size_t n : {size_t{biff::kMaxRecordBody} + 1, size_t{65536 + 16}}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> body(n, 0x41);
    try {
      out.Write(biff::kFormat, body.data(), body.size());
      ADD_FAILURE() << "no refusal";
    } catch (const ole::AutomationError& e) {
      const std::string text = e.what();
      // The message must name the record type in hex, the refused length, the limit and the .xls
      // format.
      for (const std::string& part : {std::string("0x041E"), std::to_string(n),
                                      std::string("8224"), std::string(".xls")}) {
        EXPECT_NE(text.find(part), std::string::npos) << text;
      }
    }
    // Neither the sink nor the writer's position moved, so a refused record writes not even its
    // header.
    EXPECT_EQ(sink.bytes().size(), 4u + biff::kMaxRecordBody);
    EXPECT_EQ(out.position(), 4u + biff::kMaxRecordBody);
  }
}

TEST(XlsWriterLimits, FolderThatIsNotThere) {
  ScratchDir dir;
  Book book = WithSheets({"Товари"});
  // The missing directory is never created, so opening the file fails.
  const std::string path = dir.File("missing") + "/book.xls";
  try {
    sheetapp::WriteXls(book, path);
    FAIL() << "no error";
  } catch (const ole::AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A disk that fills up while the workbook is written: the file size limit
// of a child process stands in for it.
TEST(XlsWriterLimits, DiskFullWhileWritingRaisesAndLeavesNoFile) {
  ScratchDir dir;
  const std::string path = dir.File("big.xls");
  Book book = WithSheets({"Товари"});
  // 40,000 cells of numbers and text make a file far larger than the 64 KiB limit set below.
  for (int r = 1; r <= 20000; ++r) {
    book.sheets()[0].SetValue(r, 1, Variant::R8(r + 0.001));
    book.sheets()[0].SetValue(r, 2, Variant::Str("товар " + std::to_string(r)));
  }
  // The limit is set only in a child process, so the test process keeps its own file-size limit.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child, so WriteXls sees the failure.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code carries the outcome to the parent: 0 means an AutomationError that names the
    // path.
    int status = 2;  // no error raised
    try {
      sheetapp::WriteXls(book, path);
    } catch (const ole::AutomationError& e) {
      status = std::string(e.what()).find(path) != std::string::npos ? 0 : 3;
    } catch (...) {
      status = 4;
    }
    // _exit ends the child without running atexit handlers or flushing stdio.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no error, 3: error without the file's name, 4: another exception";
  // No partly written file may remain after the failure.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
