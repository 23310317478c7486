// A workbook the converter wrote, saved again by LibreOffice Calc as an
// OpenDocument spreadsheet, converts back to the database it came from,
// byte for byte (tests/data/ods: shop.bin, and shop.ods made from it by
// make_fixtures.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/testing/convert_fixture.h"

namespace {

using namespace testing_support;

class LibreOfficeOds : public ConversionTest {};

TEST_F(LibreOfficeOds, ResavedWorkbookComesBackByteForByte) {
  const std::string data = std::string(Z347_TEST_DATA_DIR) + "/ods/";
  const std::string want = FileBytes(data + "shop.bin");
  ASSERT_GT(want.size(), 1000u);  // goods, groups and discounts with dates
  // Named as Excel's, read by what it is.
  for (const char* name : {"shop.ods", "shop.xlsx"}) {
    SCOPED_TRACE(name);
    Log.clear();
    fs::copy_file(data + "shop.ods", Path(name),
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(convert::ConvertXlsToBin(Path(name), Path("back.bin")));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"I:Конвертация прошла успешно"});
    EXPECT_EQ(FileBytes(Path("back.bin")), want);
  }
}

}  // namespace
