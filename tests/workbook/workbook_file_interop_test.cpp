// The rows of workbook_file_test.cpp's save and open, read from the saved
// files by readers that are not ours: openpyxl for .xlsx, xlrd for .xls.
// Each row lands in its cells as the register's values show on a sheet,
// under the layout's headers, widths and formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "testing/converter_layout.h"
#include "testing/independent_reader.h"
#include "testing/scratch_dir.h"
#include "workbook/excel_book.h"
#include "workbook/testing/test_support.h"

namespace {

using namespace testing_support;

// The rows a sheet must hold below its header: row number, then the
// cells from column A on; a blank want is a cell that must not be there.
struct WantRow {
  int row;
  std::vector<WantCell> cells;
};

struct WantSheet {
  const char* name;
  std::vector<WantRow> rows;
};

const std::vector<WantSheet>& WantedSheets() {
  static const std::vector<WantSheet> sheets = {
      {"Товари",
       {{2,
         {WantNumber(8), WantNumber(9999999999999), WantNumber(999999),
          WantNumber(4820000000001), WantText("Д"), WantText("Ваговий"),
          WantNumber(1), WantNumber(0), WantText("Виплата"),
          WantNumber(4294967), WantNumber(42949672), WantNumber(20),
          WantText("Кава мелена «Ранок»")}},
        // An empty name leaves its cell empty.
        {3,
         {WantNumber(1), WantNumber(0), WantNumber(0), WantNumber(0),
          WantText("А"), WantText("Штучний"), WantNumber(0), WantNumber(1),
          WantText("Послуга"), WantNumber(0.001), WantNumber(0.01),
          WantNumber(0), WantBlank()}}}},
      {"Групи", {{9, {WantNumber(8), WantText("Бакалія")}}}},
      {"Знижки",
       {{3,
         {WantNumber(2), WantNumber(10.5), WantNumber(500), WantNumber(100),
          WantNumber(1), WantNumber(1), WantNumber(0),
          WantDate(36892, "2001-01-01 00:00:00"),
          // The sheets' last date-time: 1 January 2100, midnight.
          WantDate(73051, "2100-01-01 00:00:00"),
          WantDate(0.3541666666666667, "0000-00-00 08:30:00"),
          // Midnight at the end of the day: day 1 of the 1900 system, which
          // the readers show each in their own way.
          WantDate(1.0, ""), WantNumber(1), WantNumber(0), WantNumber(1),
          WantNumber(0), WantNumber(1), WantNumber(0), WantNumber(1)}}}},
  };
  return sheets;
}

// The same rows as the save-and-open round trip, saved as `file`.
void SaveRows(const std::string& file) {
  const std::string goods_name = base::cp1251::FromUtf8("Кава мелена «Ранок»");
  const std::string group_name = base::cp1251::FromUtf8("Бакалія");
  ASSERT_TRUE(workbook::CreateExcelBook());
  ASSERT_TRUE(workbook::SaveGoodToExcelBook(
      2, 7, 9999999999999, 999999, 4820000000001, 4, 1, 1, 0, 2, 4294967000,
      4294967200, 20, goods_name.c_str()));
  ASSERT_TRUE(workbook::SaveGoodToExcelBook(3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                            0, ""));
  ASSERT_TRUE(workbook::SaveGroupToExcelBook(9, 7, group_name.c_str()));
  ASSERT_TRUE(workbook::SaveDiscountToExcelBook(
      3, 1, 1050, 500, 100, 1, 1, 0, 36892.0, 73051.0, 0.3541666666666667, 1.0,
      1, 0, 1, 0, 1, 0, 1));
  ASSERT_TRUE(workbook::SaveExcelBook(file));
  ASSERT_TRUE(workbook::CloseExcelBook());
}

void ExpectRows(const SeenSheet& got, const WantSheet& want) {
  size_t filled = 0;
  for (const WantRow& row : want.rows) {
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const int col = static_cast<int>(i + 1);
      SCOPED_TRACE("row " + std::to_string(row.row) + " column " +
                   std::to_string(col));
      if (row.cells[i].kind == SeenKind::kBlank) {
        EXPECT_EQ(got.Cell(row.row, col), nullptr);
      } else {
        ++filled;
        EXPECT_TRUE(SeenAs(got.Cell(row.row, col), row.cells[i]));
      }
    }
  }
  // The header row and these rows, and nothing else.
  size_t headers = 0;
  for (const auto& [place, cell] : got.cells) headers += place.first == 1;
  EXPECT_EQ(got.cells.size(), headers + filled);
}

class WorkbookFileInterop : public ::testing::Test {
 protected:
  void TearDown() override { testing_support::ForgetWorkbook(); }
  testing_support::MessageRecorder messages_;
};

TEST_F(WorkbookFileInterop, SavedRowsAsOtherReadersSeeThem) {
  ScratchDir dir("z347-workbook-interop");
  const std::vector<std::string> files = {dir.File("rows.xlsx"),
                                          dir.File("rows.xls")};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_NO_FATAL_FAILURE(SaveRows(file));
  }
  EXPECT_TRUE(messages_.boxes.empty());

  const IndependentReading reading = ReadIndependently(files);
  if (!reading.skip.empty()) GTEST_SKIP() << reading.skip;
  ASSERT_EQ(reading.failure, "");
  const char* const readers[] = {"openpyxl", "xlrd"};
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const SeenBook& seen = reading.books.at(f);
    ASSERT_TRUE(ReadCleanly(seen, readers[f]));
    EXPECT_EQ(seen.date_mode, 0);
    ExpectConverterLayout(seen);
    ASSERT_EQ(seen.sheets.size(), WantedSheets().size());
    for (size_t s = 0; s < WantedSheets().size(); ++s) {
      SCOPED_TRACE(WantedSheets()[s].name);
      ExpectRows(seen.sheets[s], WantedSheets()[s]);
    }
  }
}

}  // namespace
