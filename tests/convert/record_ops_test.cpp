// One record through one sheet row and back, on the embedded engine.
#include "record_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "convert/testing/convert_fixture.h"
#include "convert/testing/db_builder.h"
#include "dbfile/record_codec.h"
#include "workbook/excel_book.h"

namespace {

using namespace testing_support;
using dbfile::RecordBuffer;
using testing_support::Record;

// Each test gets a freshly created workbook and a goods count of zero, and the workbook is closed
// again before the base fixture tears down.
class RecordOps : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_TRUE(workbook::CreateExcelBook());
    convert::GoodsCount = 0;
  }
  void TearDown() override {
    workbook::CloseExcelBook();
    ConversionTest::TearDown();
  }

  // Copies the record over the start of RecordBuffer; bytes past its length keep whatever an
  // earlier step left there.
  static void PutInput(const std::string& Rec) {
    std::copy(Rec.begin(), Rec.end(), RecordBuffer.begin());
  }
  // Reads the encoded record back as OutputRecordSize bytes starting at OutputRecord, so it can be
  // compared with the input record's bytes.
  static std::string Output() {
    return std::string(reinterpret_cast<const char*>(dbfile::OutputRecord()),
                       dbfile::OutputRecordSize());
  }
  static void SetCell(std::shared_ptr<ole::Worksheet> Sheet, int Row, int Col,
                      const ole::Variant& V) {
    Sheet->Cells()->Item(Row, Col)->SetValue(V);
  }
};

using Encoder = bool (*)(uint32_t, uint32_t&);

// One round trip: Bytes is decoded into the sheet, then Encode reads sheet row Row back into a
// record.
struct OneRecord {
  const char* Label;
  std::string Bytes;
  Encoder Encode;
  uint32_t Row;
};

// A goods record with large numeric fields and a name that mixes high bytes with ASCII
// punctuation.
testing_support::Good Extremes() {
  return testing_support::Good{99, 9999999999999, 999999, 9999999999999, 0x3C,
                      4294967000, 4294967200, 20,
                      "\xC0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB"
                      "\xA8\xB8\xB2\xB3\xAF\xBF\xAA\xBA\xA5\xB4 x-y/z"};
}

testing_support::Discount LastDiscount() {
  return testing_support::Discount{19, 9999, 9999999999999, 0, 0x07, 3124137600, 0,
                          1439, 0, 0x7F};
}

// Goods land in rows by arrival order: bread goes to row 2 and the extremes to row 3, even though
// the extremes carry 99 in their first field. Groups and discounts land at their number plus two:
// group 99 goes to row 101, and discount 19 goes to row 21.
TEST_F(RecordOps, EachKindComesBackFromItsRow) {
  const OneRecord cases[] = {
      {"bread", Record(testing_support::Bread()), convert::EncodeGoodRecord, 2},
      {"goods extremes", Record(Extremes()), convert::EncodeGoodRecord, 3},
      {"drinks", Record(testing_support::Drinks()), convert::EncodeGroupRecord, 6},
      {"group 100", Record(testing_support::Group{99, ""}), convert::EncodeGroupRecord,
       101},
      {"discount 1", Record(testing_support::WeekdayDiscount()),
       convert::EncodeDiscountRecord, 2},
      {"discount 20", Record(LastDiscount()), convert::EncodeDiscountRecord,
       21},
  };
  for (const OneRecord& c : cases) {
    SCOPED_TRACE(c.Label);
    PutInput(c.Bytes);
    ASSERT_TRUE(convert::DecodeRecord());
    // Seeded with a value no encoder returns, so the check below proves the encoder wrote the
    // status.
    uint32_t status = 12345;
    ASSERT_TRUE(c.Encode(c.Row, status));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Output(), c.Bytes);
    EXPECT_EQ(dbfile::RecordPos, static_cast<int32_t>(c.Bytes.size()));
  }
  // Only the two goods cases raise GoodsCount; groups and discounts leave it alone.
  EXPECT_EQ(convert::GoodsCount, 2u);
  EXPECT_TRUE(Boxes().empty());
}

// The byte at offset 1 selects the record kind; any kind outside the known ones is rejected
// without a message box.
TEST_F(RecordOps, OtherKindsAreRefusedSilently) {
  PutInput(Record(testing_support::Bread()));
  ASSERT_TRUE(convert::DecodeRecord());
  for (int kind : {3, 4, 0x80, 0xFF}) {
    std::string rec = Record(testing_support::Bread());
    rec[1] = static_cast<char>(kind);
    PutInput(rec);
    EXPECT_FALSE(convert::DecodeRecord()) << kind;
  }
  // Only the first bread counts, because the rejected records never reached a row.
  EXPECT_EQ(convert::GoodsCount, 1u);
  EXPECT_TRUE(Boxes().empty());
  // Nothing landed in row 3.
  uint32_t status = 0;
  ASSERT_TRUE(convert::EncodeGoodRecord(3, status));
  // Status 1 means the row was empty.
  EXPECT_EQ(status, 1u);
}

struct FlagsCase {
  uint8_t Stored;
  uint32_t Status;
  uint8_t ReadBack;  // meaningful for status 0
};

// Each case goes to the next goods row, following the order in which DecodeRecord assigns rows.
TEST_F(RecordOps, FlagsThatTheSheetCannotShowExactly) {
  const FlagsCase cases[] = {
      {0xC0, 0, 0x80},    // kind 3 is shown as a payout and comes back as 2
      {0xCF, 261, 0},     // tax group 7 is shown blank and refused
      {0x05, 261, 0},     // so is tax group 5
      {0x3C, 0, 0x3C},    // every other bit as it was
  };
  uint32_t row = 2;
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(int{c.Stored});
    testing_support::Good g = testing_support::Bread();
    g.Flags = c.Stored;
    PutInput(Record(g));
    ASSERT_TRUE(convert::DecodeRecord());
    uint32_t status = 0;
    ASSERT_TRUE(convert::EncodeGoodRecord(row++, status));
    EXPECT_EQ(status, c.Status);
    if (c.Status == 0) {
      g.Flags = c.ReadBack;
      EXPECT_EQ(Output(), Record(g));
    }
  }
}

TEST_F(RecordOps, LongNamesAreCutWhenEncoded) {
  // Encoding should turn each four-letter repeat into the four bytes in cp1251, so goodName is the
  // expected name before cutting.
  const std::string bread8 = "ХлібХлібХлібХлібХлібХлібХлібХліб";  // 32 letters
  const std::string cp1251 = "\xD5\xEB\xB3\xE1";
  std::string goodName, groupName;
  for (int i = 0; i < 10; ++i) goodName += cp1251;
  PutInput(Record(testing_support::Bread()));
  ASSERT_TRUE(convert::DecodeRecord());
  PutInput(Record(testing_support::Drinks()));
  ASSERT_TRUE(convert::DecodeRecord());
  // Direct access to the sheets lets the test overwrite a name cell after decoding.
  const auto state = workbook::internal::State();
  SetCell(state.GoodsSheet, 2, 13, ole::Variant::Str(bread8 + "Хліб2345"));
  // 20 letters of two UTF-8 bytes each, then 5 more.
  SetCell(state.GroupsSheet, 6, 2,
          ole::Variant::Str(bread8.substr(0, 40) + "12345"));

  uint32_t status = 1;
  ASSERT_TRUE(convert::EncodeGoodRecord(2, status));
  testing_support::Good g = testing_support::Bread();
  // Goods names are cut to 31 bytes, and the whole goods record stays 60 bytes long.
  g.Name = goodName.substr(0, 31);
  EXPECT_EQ(Output(), Record(g));
  EXPECT_EQ(dbfile::OutputRecordSize(), 60u);

  ASSERT_TRUE(convert::EncodeGroupRecord(6, status));
  testing_support::Group gr = testing_support::Drinks();
  // Group names are cut to 20 bytes, which gives a 24-byte record.
  gr.Name = goodName.substr(0, 20);
  EXPECT_EQ(Output(), Record(gr));
  EXPECT_EQ(dbfile::OutputRecordSize(), 24u);
}

// The discounts row has a valid number in column 1 but an impossible date in column 8, so only the
// date stops it.
TEST_F(RecordOps, RowThatCannotBeReadChangesNothing) {
  const auto state = workbook::internal::State();
  SetCell(state.GoodsSheet, 2, 1, ole::Variant::Str("no number"));
  SetCell(state.GroupsSheet, 2, 1, ole::Variant::Str("no number"));
  SetCell(state.DiscountsSheet, 2, 8, ole::Variant::Str("2015-02-30"));
  SetCell(state.DiscountsSheet, 2, 1, ole::Variant::I4(1));
  const Encoder encoders[] = {convert::EncodeGoodRecord,
                              convert::EncodeGroupRecord,
                              convert::EncodeDiscountRecord};
  for (Encoder encode : encoders) {
    // The output half is filled with a marker byte so that any write by a failed encoder would
    // show up.
    std::fill(RecordBuffer.begin() + dbfile::kOutputHalf, RecordBuffer.end(),
              0xEE);
    const auto before = RecordBuffer;
    uint32_t status = 777;
    EXPECT_FALSE(encode(2, status));
    EXPECT_EQ(status, 777u);
    // A failing encoder leaves both the status and the whole buffer as they were.
    EXPECT_TRUE(RecordBuffer == before);
  }
  EXPECT_EQ(Boxes().size(), 3u) << "each row operation shows its own box";
}

// An empty row gives status 1; row 3 holds only a number, and its empty date columns give status
// 265.
TEST_F(RecordOps, DiscountRecordIsAlways35Bytes) {
  // An empty row and a row with a bad value still build a whole record.
  const auto state = workbook::internal::State();
  SetCell(state.DiscountsSheet, 3, 1, ole::Variant::I4(25));
  for (uint32_t row : {2u, 3u}) {
    SCOPED_TRACE(row);
    std::fill(RecordBuffer.begin() + dbfile::kOutputHalf, RecordBuffer.end(), 0);
    uint32_t status = 0;
    ASSERT_TRUE(convert::EncodeDiscountRecord(row, status));
    // Row 3: its empty dates fall below 2001 too; the last bad column wins.
    EXPECT_EQ(status, row == 2 ? 1u : 265u);
    // The output record starts at byte 256 here, with its length of 35 first and the value 2
    // second.
    EXPECT_EQ(RecordBuffer[256], 35);
    EXPECT_EQ(RecordBuffer[257], 2);
  }
}

}  // namespace
