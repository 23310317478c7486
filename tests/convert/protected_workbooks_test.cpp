// Encrypted workbooks from other programs (tests/data/protected, made by
// make_fixtures.py there from tests/data/xls/shop.bin):
//  - an .xls encrypted with the format's default password, which Excel
//    and LibreOffice open without asking (LibreOffice's RC4 for a workbook
//    whose structure is protected, POI's RC4 CryptoAPI as Excel writes
//    it), converts back to its database byte for byte;
//  - a workbook that needs a password of its own (.xls, an .xlsx kept in
//    a compound file, .ods) is refused as protected by a password, never
//    as damaged, and the database already at the target stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/testing/convert_fixture.h"

namespace {

using namespace testing_support;

const std::string kData = std::string(Z347_TEST_DATA_DIR) + "/";

class ProtectedWorkbooks : public ConversionTest {};

TEST_F(ProtectedWorkbooks, DefaultPasswordOpensAsTheWorkbooksOwnProgramsOpenIt) {
  const std::string want = FileBytes(kData + "xls/shop.bin");
  ASSERT_GT(want.size(), 1000u);  // goods, groups and discounts with dates
  for (const char* name : {"default_key_rc4.xls", "default_key_cryptoapi.xls"}) {
    SCOPED_TRACE(name);
    Log.clear();
    EXPECT_TRUE(convert::ConvertXlsToBin(kData + "protected/" + name,
                                         Path("back.bin")));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"I:Конвертация прошла успешно"});
    EXPECT_EQ(FileBytes(Path("back.bin")), want);
  }
}

TEST_F(ProtectedWorkbooks, OwnPasswordIsRefusedInWordsTheUserCanActOn) {
  const std::string old_database = FileBytes(kData + "xls/shop.bin");
  // Named as any workbook may be: the content decides.
  for (const char* name : {"password.xls", "password.xlsx", "password.ods"}) {
    SCOPED_TRACE(name);
    Log.clear();
    const std::string source = kData + "protected/" + name;
    WriteBytes(Path("old.bin"), old_database);
    const auto listing = Listing(Dir);

    EXPECT_FALSE(convert::ConvertXlsToBin(source, Path("old.bin")));

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Text,
              "Ошибка открытия книги Excel: Файл \"" + source +
                  "\" не открыт: книга защищена паролем; откройте её в "
                  "программе, в которой задан пароль, снимите пароль и "
                  "сохраните книгу заново");
    EXPECT_EQ(boxes[1].Text.rfind("Ошибка открытия книги Excel\n", 0), 0u)
        << boxes[1].Text;
    EXPECT_EQ(FileBytes(Path("old.bin")), old_database);
    EXPECT_EQ(Listing(Dir), listing);
  }
}

}  // namespace
