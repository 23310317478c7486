// A new workbook as a file: its layout read by an independent reader
// (openpyxl), and rows that survive a save and an open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/converter_layout.h"
#include "workbook/testing/test_support.h"
#include "base/cp1251.h"
#include "workbook/excel_book.h"

namespace {

namespace fs = std::filesystem;

// Prints one tab-separated line per fact: sheets in order, the active one,
// every filled cell, and per column its width and number format.
const char* kDumpScript = R"PY(
import sys, openpyxl
from openpyxl.utils import get_column_letter
wb = openpyxl.load_workbook(sys.argv[1])
print("active\t" + wb.active.title)
for ws in wb.worksheets:
    print("sheet\t" + ws.title)
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print("cell\t%s\t%d\t%d\t%s" % (ws.title, c.row, c.column, c.value))
    for key, dim in ws.column_dimensions.items():
        lo = dim.min or openpyxl.utils.column_index_from_string(key)
        hi = dim.max or lo
        for col in range(lo, hi + 1):
            print("column\t%s\t%d\t%r\t%s" % (ws.title, col, dim.width, dim.number_format))
)PY";

// Writes the openpyxl script to a temporary file, runs it on `file` through the configured Python,
// and splits each line of output on tabs. Standard error is merged into the output, so a traceback
// is printed with a failed exit status and its lines are returned too; the fact checks below
// ignore them because they lack the expected first field and field count.
std::vector<std::vector<std::string>> RunDump(const std::string& file) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's script.
  const fs::path script = fs::temp_directory_path() /
                          ("z347_dump_" + std::to_string(getpid()) + ".py");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs(kDumpScript, f);
    std::fclose(f);
  }
  // Single quotes keep a path with spaces as one argument, and 2>&1 puts Python's error text into
  // `output` for the exit check to print.
  const std::string command = std::string(Z347_PYTHON3) + " " +
                              script.string() + " '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  // fgets returns at most 4095 characters per call, so a longer line arrives in pieces, but they
  // are appended in order and the text stays whole.
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe)) {
    output += buffer;
  }
  const int rc = pipe != nullptr ? pclose(pipe) : -1;
  // The script is removed before the exit status is checked, so it goes even when the check fails.
  fs::remove(script);
  EXPECT_EQ(rc, 0) << output;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(output);
  // A tab or newline inside a cell value would split into extra fields or lines, which then fail
  // the exact field counts the test accepts.
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream l(line);
    for (std::string field; std::getline(l, field, '\t');) {
      fields.push_back(field);
    }
    lines.push_back(fields);
  }
  return lines;
}

// Each test works in a directory under the system temporary directory named after the process id,
// and the whole directory is removed on teardown.
class WorkbookFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("z347_workbook_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // TearDown runs even after a fatal assertion, which may have left a book created or opened.
    testing_support::ForgetWorkbook();
    fs::remove_all(dir);
  }
  fs::path dir;
  testing_support::MessageRecorder messages;
};

// Saves a new book with no rows and checks it through openpyxl: the sheet order, the active sheet,
// headers only in row 1, and each column's width and number format against ConverterLayout.
TEST_F(WorkbookFileTest, NewWorkbookHasTheLayout) {
  const std::string file = (dir / "new.xlsx").string();
  ASSERT_TRUE(workbook::CreateExcelBook());
  ASSERT_TRUE(workbook::SaveExcelBook(file));
  ASSERT_TRUE(workbook::CloseExcelBook());
  ASSERT_TRUE(messages.boxes.empty());

  std::vector<std::string> sheets;
  std::string active;
  std::map<std::string, std::map<int, std::string>> headers;  // row 1
  std::vector<std::string> strayCells;
  std::map<std::string, std::map<int, std::pair<double, std::string>>> cols;
  for (const auto& f : RunDump(file)) {
    if (f.size() == 2 && f[0] == "active") active = f[1];
    if (f.size() == 2 && f[0] == "sheet") sheets.push_back(f[1]);
    if (f.size() == 5 && f[0] == "cell") {
      // The row is compared as text, which works because the script prints it with %d; any filled
      // cell outside row 1 of a new book is stray.
      if (f[2] == "1") {
        headers[f[1]][std::stoi(f[3])] = f[4];
      } else {
        strayCells.push_back(f[1] + " " + f[2] + "," + f[3]);
      }
    }
    if (f.size() == 5 && f[0] == "column") {
      // openpyxl prints None for a column without a width; it becomes 0, which then fails the
      // lower width bound.
      cols[f[1]][std::stoi(f[2])] = {f[3] == "None" ? 0 : std::stod(f[3]),
                                     f[4]};
    }
  }
  ASSERT_EQ(sheets,
            (std::vector<std::string>{"Товари", "Групи", "Знижки"}));
  EXPECT_EQ(active, "Товари");
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(strayCells.empty()) << strayCells.front();
  for (const auto& sheet : testing_support::ConverterLayout()) {
    SCOPED_TRACE(sheet.name);
    // operator[] yields an empty map for a missing sheet, so the size check reports it instead of
    // at() throwing.
    const auto& row1 = headers[sheet.name];
    EXPECT_EQ(row1.size(), sheet.columns.size());
    for (size_t i = 0; i < sheet.columns.size(); ++i) {
      const testing_support::LayoutColumn& want = sheet.columns[i];
      const int col = static_cast<int>(i + 1);
      SCOPED_TRACE(col);
      ASSERT_EQ(row1.count(col), 1u);
      EXPECT_EQ(row1.at(col), want.header);
      ASSERT_EQ(cols[sheet.name].count(col), 1u);
      const auto& [width, format] = cols[sheet.name].at(col);
      // A file holds the width with the cell padding added (13 is
      // written as 13.7109375); whole units must agree.
      EXPECT_GE(width, want.width);
      // Example: a layout width of 13 passes with 13.7109375 in the file but fails with 14.
      EXPECT_LT(width, want.width + 1);
      // An empty layout format means the column keeps openpyxl's default, "General".
      EXPECT_EQ(format, *want.format ? want.format : "General");
    }
    // No column past the table carries a width or a format.
    for (const auto& [col, _] : cols[sheet.name]) {
      EXPECT_LE(col, static_cast<int>(sheet.columns.size()));
    }
  }
}

// Rows of all three kinds survive a file in each format.
TEST_F(WorkbookFileTest, RowsSurviveSaveAndOpen) {
  // The passes differ only in the file's extension; each one creates, saves and closes a book,
  // then opens it again.
  for (const char* name : {"rows.xlsx", "rows.xls"}) {
    SCOPED_TRACE(name);
    const std::string file = (dir / name).string();
    // Both sides of the name comparisons below are CP1251 bytes, so the read-back text is compared
    // in the same encoding it was written in.
    const std::string goodsName = base::cp1251::FromUtf8("Кава мелена «Ранок»");
    const std::string groupName = base::cp1251::FromUtf8("Бакалія");
    ASSERT_TRUE(workbook::CreateExcelBook());
    // The values sit at their edges: a 13-digit code and barcode, and stock and price near the top
    // of uint32_t, which the interop test sees on the sheet as 4294967 and 42949672.
    ASSERT_TRUE(workbook::SaveGoodToExcelBook(2, 7, 9999999999999, 999999,
                                         4820000000001, 4, 1, 1, 0, 2,
                                         4294967000, 4294967200, 20,
                                         goodsName.c_str()));
    // Row 3 holds the smallest nonzero stock and price and an empty name, which must read back as
    // 1, 1 and "".
    ASSERT_TRUE(workbook::SaveGoodToExcelBook(3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                         0, ""));
    ASSERT_TRUE(workbook::SaveGroupToExcelBook(9, 7, groupName.c_str()));
    // 1050 appears on the sheet as 10.5; the doubles are sheet date serials, 36892 being
    // 2001-01-01 and 0.3541666666666667 being 08:30.
    ASSERT_TRUE(workbook::SaveDiscountToExcelBook(
        3, 1, 1050, 500, 100, 1, 1, 0, 36892.0, 73051.0, 0.3541666666666667,
        1.0, 1, 0, 1, 0, 1, 0, 1));
    ASSERT_TRUE(workbook::SaveExcelBook(file));
    ASSERT_TRUE(workbook::CloseExcelBook());

    ASSERT_TRUE(workbook::OpenExcelBook(file));
    // Starting at 99 shows whether the load set the status at all.
    uint32_t status = 99;
    uint8_t group, tax, weighed, control, payout, kind, discount;
    int64_t code, barcode;
    uint32_t batch, stock, price;
    char buffer[65];
    ASSERT_TRUE(workbook::LoadGoodFromExcelBook(2, status, group, code, batch,
                                           barcode, tax, weighed, control,
                                           payout, kind, stock, price,
                                           discount, buffer, 64));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(group, 7);
    EXPECT_EQ(code, 9999999999999);
    EXPECT_EQ(batch, 999999u);
    EXPECT_EQ(barcode, 4820000000001);
    EXPECT_EQ(tax, 4);
    EXPECT_EQ(weighed, 1);
    EXPECT_EQ(control, 1);
    EXPECT_EQ(payout, 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(stock, 4294967000u);
    EXPECT_EQ(price, 4294967200u);
    EXPECT_EQ(discount, 20);
    EXPECT_EQ(std::string(buffer), goodsName);
    ASSERT_TRUE(workbook::LoadGoodFromExcelBook(3, status, group, code, batch,
                                           barcode, tax, weighed, control,
                                           payout, kind, stock, price,
                                           discount, buffer, 64));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(stock, 1u);
    EXPECT_EQ(price, 1u);
    EXPECT_EQ(std::string(buffer), "");
    // Row 4 was never written: the call still returns true and reports the empty row as status 1.
    ASSERT_TRUE(workbook::LoadGoodFromExcelBook(4, status, group, code, batch,
                                           barcode, tax, weighed, control,
                                           payout, kind, stock, price,
                                           discount, buffer, 64));
    EXPECT_EQ(status, 1u);

    ASSERT_TRUE(workbook::LoadGroupFromExcelBook(9, status, group, buffer, 64));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(group, 7);
    EXPECT_EQ(std::string(buffer), groupName);
    // Group row 8 was never written either, so it gives status 1.
    ASSERT_TRUE(workbook::LoadGroupFromExcelBook(8, status, group, buffer, 64));
    EXPECT_EQ(status, 1u);

    uint16_t percent;
    int64_t minCard, maxCard;
    uint8_t byDates, byTime, byWeekdays, d[7];
    double start, end, from, to;
    ASSERT_TRUE(workbook::LoadDiscountFromExcelBook(
        3, status, group, percent, minCard, maxCard, byDates, byTime,
        byWeekdays, start, end, from, to, d[0], d[1], d[2], d[3], d[4], d[5],
        d[6]));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(percent, 1050);
    EXPECT_EQ(minCard, 500);
    // A minimum card number above the maximum is stored and read back as written.
    EXPECT_EQ(maxCard, 100);
    // Exact equality is expected because the doubles must come back unchanged from the file.
    EXPECT_EQ(start, 36892.0);
    EXPECT_EQ(end, 73051.0);
    EXPECT_EQ(from, 0.3541666666666667);
    EXPECT_EQ(to, 1.0);
    const uint8_t days[7] = {1, 0, 1, 0, 1, 0, 1};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(d[k], days[k]) << k;
    ASSERT_TRUE(workbook::LoadDiscountFromExcelBook(
        2, status, group, percent, minCard, maxCard, byDates, byTime,
        byWeekdays, start, end, from, to, d[0], d[1], d[2], d[3], d[4], d[5],
        d[6]));
    EXPECT_EQ(status, 1u);
    ASSERT_TRUE(workbook::CloseExcelBook());
  }
  EXPECT_TRUE(messages.boxes.empty());
}

// A failed open must show exactly one error box with the given prefix and leave the workbook state
// empty.
TEST_F(WorkbookFileTest, OpeningAMissingFileFails) {
  const std::string file = (dir / "absent.xlsx").string();
  EXPECT_FALSE(workbook::OpenExcelBook(file));
  ASSERT_EQ(messages.boxes.size(), 1u);
  // rfind with position 0 returns 0 only when the text begins with the prefix.
  EXPECT_EQ(messages.boxes[0].text.rfind("Ошибка открытия книги Excel: ", 0),
            0u);
  EXPECT_TRUE(workbook::internal::StateIsEmpty());
}

}  // namespace
