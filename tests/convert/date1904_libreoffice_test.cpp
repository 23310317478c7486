// A workbook the converter wrote, saved again by LibreOffice Calc in the
// 1904 date system (every cell showing what it showed before: dates moved
// by the 1,462 days between the systems, times of day alone kept), converts
// back to the database it came from, byte for byte, from the .xls and from
// its .xlsx twin (tests/data/xls: shop.bin, shop1904.xls and make_1904.py;
// tests/data/xlsx/shop1904.xlsx).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/testing/convert_fixture.h"

namespace {

using namespace testing_support;

class LibreOffice1904 : public ConversionTest {};

TEST_F(LibreOffice1904, BothFileKindsComeBackAsTheDatabase) {
  const std::string data = std::string(Z347_TEST_DATA_DIR) + "/";
  const std::string want = FileBytes(data + "xls/shop.bin");
  ASSERT_GT(want.size(), 1000u);  // goods, groups and discounts with dates
  for (const char* name : {"xls/shop1904.xls", "xlsx/shop1904.xlsx"}) {
    SCOPED_TRACE(name);
    Log.clear();
    EXPECT_TRUE(convert::ConvertXlsToBin(data + name, Path("back.bin")));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"I:Конвертация прошла успешно"});
    EXPECT_EQ(FileBytes(Path("back.bin")), want);
  }
}

}  // namespace
