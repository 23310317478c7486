// Record layouts byte for byte, both ways, and the cursor primitives.
#include "dbfile/record_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dbfile/testing/bytes_util.h"
#include "dbfile/db_format.h"
#include "dbfile/record_fields.h"

namespace dbfile {
namespace {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::Hex;
using testing_support::Text;
using testing_support::ToHex;

// Fills a half with a pattern, so a field that is not written or not read
// shows up as that pattern rather than as a lucky zero.
void Scribble(int32_t From, int32_t To, uint8_t Pattern) {
  // Fills the half-open range [From, To) of the shared RecordBuffer. Callers pass 0..kOutputHalf
  // for the input half and kOutputHalf..kRecordBufferSize for the output half.
  std::fill(RecordBuffer.begin() + From, RecordBuffer.begin() + To, Pattern);
}

void PutInput(const Bytes& Record) {
  // The whole input half gets 0x5A first, so anything a reader takes from past the record's end is
  // that pattern and not leftover bytes from an earlier case.
  Scribble(0, kOutputHalf, 0x5A);
  // Record byte i lands at RecordBuffer[i], the byte the readers fetch when RecordPos is i.
  std::copy(Record.begin(), Record.end(), RecordBuffer.begin());
}

// Stale values in every field; the last name byte keeps the zero that
// nothing ever writes there.
template <typename Record>
void ScribbleRecord(Record& R) {
  // Every field, padding included, starts as 0x77, so a field the code under test neither writes
  // nor reads fails its comparison.
  std::memset(&R, 0x77, sizeof R);
  R.Name[sizeof R.Name - 1] = 0;
}

Bytes Output() {
  // Exactly OutputRecordSize() bytes are taken, so a writer that reports the wrong size fails even
  // when its bytes are right.
  const uint8_t* p = OutputRecord();
  return Bytes(p, p + OutputRecordSize());
}

// Count is in bytes, not units: units are appended until the string is at least Count long, then
// it is cut, possibly inside a unit. Unit must not be empty, or the loop never ends.
std::string Repeat(const std::string& Unit, size_t Count) {
  std::string s;
  while (s.size() < Count) s += Unit;
  return s.substr(0, Count);
}

// Both cases run through the write suite and the read suite; ReadOnly cases run only through the
// read suite.
enum class Way { Both, ReadOnly };

// Layouts this system also writes; the others only come from a register.
template <typename Case, size_t N>
std::vector<Case> Writable(const Case (&Cases)[N]) {
  // Keeps only the Both cases, in their table order, for the WrittenBytes instantiations.
  std::vector<Case> out;
  for (const Case& c : Cases) {
    if (c.Direction == Way::Both) out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------- goods

struct GoodCase {
  // Used as the test name by the name generators below, so each label must be unique and made of
  // letters, digits or underscores.
  const char* Label;
  Way Direction;
  uint8_t Group;
  // Goes through PackCodeBatch on write and comes back through CodeOf and BatchOf on read,
  // together with Batch.
  uint64_t Code;
  uint32_t Batch;
  uint64_t Barcode;
  GoodFlags Flags;
  uint32_t Stock;
  uint32_t Price;
  uint8_t DiscountGroup;
  std::string NameGiven;   // handed to SetGoodName
  std::string NameStored;  // what the record holds / reads back
  // The exact bytes expected from the writer, which are also the input the reader is given.
  Bytes Record;
};

// "Хліб", "Напої" and cut names in Windows-1251.
const std::string kHlib = "\xD5\xEB\xB3\xE1";
const std::string kNapoi = "\xCD\xE0\xEF\xEE\xBF";
// Eight 5-byte units, exactly 40 bytes; the cut cases take prefixes of it.
const std::string kCyr40 = Repeat("\xC0\xE1\xE2\xB2\xBF", 40);
// The unit is six bytes long, so 226 bytes are 37 whole units plus four bytes of a 38th.
const std::string kName226 = Repeat("\xF2\xEE\xE2\xE0\xF0 ", 226);
// 252 bytes are 50 whole 5-byte units plus the first two bytes of a 51st.
const std::string kName252 = Repeat("\xE3\xF0\xF3\xEF\xE0", 252);

// NameGiven and NameStored differ in the cut cases: 40 given bytes come back as 31. In the
// read-only case, a record carrying 226 name bytes reads back as its first 220.
const GoodCase kGoodCases[] = {
    {"BreadExample", Way::Both, 0, 12345, 1, 4820000000001,
     {0, 0, 1, 0, 0}, 1500, 2550, 0, kHlib, kHlib,
     Hex("21 00 08 00 01 00 90 03 03 00 00 00 01 48 63 3E 62 04 10"
         "DC 05 00 00 F6 09 00 00 00 D5 EB B3 E1 00")},
    {"EmptyName", Way::Both, 99, 0, 0, 0, {0, 0, 0, 0, 0}, 0, 0, 20, "", "",
     Hex("1D 00 08 63 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         "00 00 00 00 00 00 00 00 14 00")},
    {"CodeBatchAllOnesFlagsCF", Way::Both, 255, 17592186044415, 1048575,
     281474976710655, {7, 1, 0, 0, 3}, 0xFFFFFFFF, 0xFFFFFFFF, 255, "A", "A",
     Hex("1E 00 08 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF CF"
         "FF FF FF FF FF FF FF FF FF 41 00")},
    {"CodeOneBatchZero", Way::Both, 0, 1, 0, 0, {7, 1, 1, 1, 0}, 1, 100, 0,
     "", "",
     Hex("1D 00 08 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 3F"
         "01 00 00 00 64 00 00 00 00 00")},
    {"Name40CutTo31", Way::Both, 1, 7, 2, 3, {1, 0, 0, 1, 1}, 4, 5, 6, kCyr40,
     kCyr40.substr(0, 31),
     Concat({Hex("3C 00 08 01 02 00 70 00 00 00 00 00 03 00 00 00 00 00 61"
                 "04 00 00 00 05 00 00 00 06"),
             Text(kCyr40.substr(0, 31)), Hex("00")})},
    {"Length255ReadsFirst220", Way::ReadOnly, 2, 9, 9, 9, {2, 0, 1, 0, 1}, 9,
     9, 9, "", kName226.substr(0, 220),
     Concat({Hex("FF 00 08 02 09 00 90 00 00 00 00 00 09 00 00 00 00 00 52"
                 "09 00 00 00 09 00 00 00 09"),
             Text(kName226), Hex("00")})},
};

// Lets gtest show only the label when it prints a parameter, rather than the struct's raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.Label; }

// The alias is a second suite name over the same fixture, so WrittenBytes can take only the
// writable cases while ReadFields takes them all.
class GoodLayout : public ::testing::TestWithParam<GoodCase> {};
using GoodLayoutWrite = GoodLayout;

TEST_P(GoodLayoutWrite, WrittenBytes) {
  const GoodCase& c = GetParam();
  // Bytes the writer skips stay 0xEE; the last check relies on this to see that nothing past the
  // record was written.
  Scribble(kOutputHalf, kRecordBufferSize, 0xEE);
  // Length is never assigned after this scribble, so the expected length byte matches only if the
  // write calls set it themselves.
  ScribbleRecord(GoodRecord);
  GoodRecord.Type = kGoodType;
  GoodRecord.Reserved = kGoodReserved;
  GoodRecord.Group = c.Group;
  GoodRecord.CodeBatch = PackCodeBatch(c.Code, c.Batch);
  GoodRecord.Barcode = c.Barcode;
  GoodRecord.Flags = PackGoodFlags(c.Flags);
  GoodRecord.Stock = c.Stock;
  GoodRecord.Price = c.Price;
  GoodRecord.DiscountGroup = c.DiscountGroup;
  // The name is passed as given; any cut to the stored length happens in SetGoodName or
  // WriteGoodRecord.
  SetGoodName(c.NameGiven.c_str());
  WriteGoodRecord();
  EXPECT_EQ(ToHex(Output()), ToHex(c.Record));
  // The cursor is counted from the start of the output record and ends right after its last byte.
  EXPECT_EQ(RecordPos, static_cast<int32_t>(c.Record.size()));
  // Nothing behind the record is touched.
  EXPECT_EQ(RecordBuffer[kOutputHalf + c.Record.size()], 0xEE);
}

TEST_P(GoodLayout, ReadFields) {
  const GoodCase& c = GetParam();
  PutInput(c.Record);
  // After the scribble, a field the reader skips keeps 0x77 and shows as a mismatch.
  ScribbleRecord(GoodRecord);
  ReadGoodRecord();
  const TGoodRecord& r = GoodRecord;
  // The mask keeps the comparison within the one byte that Length holds.
  EXPECT_EQ(r.Length, c.Record.size() & 0xFF);
  EXPECT_EQ(r.Type, kGoodType);
  EXPECT_EQ(r.Group, c.Group);
  EXPECT_EQ(CodeOf(r.CodeBatch), c.Code);
  EXPECT_EQ(BatchOf(r.CodeBatch), c.Batch);
  EXPECT_EQ(r.Barcode, c.Barcode);
  // Each flag is compared on its own, so a failure names the exact flag that came back wrong.
  const GoodFlags f = UnpackGoodFlags(r.Flags);
  EXPECT_EQ(f.TaxGroup, c.Flags.TaxGroup);
  EXPECT_EQ(f.Weighed, c.Flags.Weighed);
  EXPECT_EQ(f.StockControl, c.Flags.StockControl);
  EXPECT_EQ(f.NoPayout, c.Flags.NoPayout);
  EXPECT_EQ(f.Kind, c.Flags.Kind);
  EXPECT_EQ(r.Stock, c.Stock);
  EXPECT_EQ(r.Price, c.Price);
  EXPECT_EQ(r.DiscountGroup, c.DiscountGroup);
  // std::string stops at the first zero, so the length of NameStored checks where the reader ended
  // the name, e.g. at 220 bytes in the 255-length case.
  EXPECT_EQ(std::string(r.Name), c.NameStored);
  // The rest of the name field is zero, the last byte included.
  for (size_t i = c.NameStored.size(); i < sizeof r.Name; ++i) {
    // ASSERT stops at the first bad byte instead of reporting every remaining one.
    ASSERT_EQ(r.Name[i], 0) << "name byte " << i;
  }
}

// Both instantiations reuse Label as the test name; the write suite sees only the cases that
// Writable kept.
INSTANTIATE_TEST_SUITE_P(Cases, GoodLayoutWrite,
                         ::testing::ValuesIn(Writable(kGoodCases)),
                         [](const auto& p) { return std::string(p.param.Label); });
INSTANTIATE_TEST_SUITE_P(Cases, GoodLayout, ::testing::ValuesIn(kGoodCases),
                         [](const auto& p) { return std::string(p.param.Label); });

// ---------------------------------------------------------------- groups

struct GroupCase {
  const char* Label;
  Way Direction;
  uint8_t Group;
  std::string NameGiven;
  std::string NameStored;
  Bytes Record;
};

// In the last case, three header bytes plus 252 name bytes fill bytes 0..254. NameStored holds all
// 252, so the reader ends the name at the record's end without any zero in the record.
const GroupCase kGroupCases[] = {
    {"DrinksExample", Way::Both, 4, kNapoi, kNapoi,
     Hex("09 01 04 CD E0 EF EE BF 00")},
    {"EmptyName", Way::Both, 0, "", "", Hex("04 01 00 00")},
    {"Name25CutTo20", Way::Both, 99, kCyr40.substr(0, 25),
     kCyr40.substr(0, 20),
     Concat({Hex("18 01 63"), Text(kCyr40.substr(0, 20)), Hex("00")})},
    // A 255-byte record whose name has no zero byte: the name ends at byte
    // 254 and the byte after it is never read.
    {"NameUpToByte254", Way::ReadOnly, 7, "", kName252,
     Concat({Hex("FF 01 07"), Text(kName252), Hex("AB")})},
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.Label; }

class GroupLayout : public ::testing::TestWithParam<GroupCase> {};
using GroupLayoutWrite = GroupLayout;

// As with goods, Length is left at 0x77, so the length byte written must come from SetGroupName or
// WriteGroupRecord.
TEST_P(GroupLayoutWrite, WrittenBytes) {
  const GroupCase& c = GetParam();
  Scribble(kOutputHalf, kRecordBufferSize, 0xEE);
  ScribbleRecord(GroupRecord);
  GroupRecord.Type = kGroupType;
  GroupRecord.Group = c.Group;
  SetGroupName(c.NameGiven.c_str());
  WriteGroupRecord();
  EXPECT_EQ(ToHex(Output()), ToHex(c.Record));
  EXPECT_EQ(RecordPos, static_cast<int32_t>(c.Record.size()));
  // The byte right after the record must still hold the 0xEE scribble.
  EXPECT_EQ(RecordBuffer[kOutputHalf + c.Record.size()], 0xEE);
}

TEST_P(GroupLayout, ReadFields) {
  const GroupCase& c = GetParam();
  PutInput(c.Record);
  ScribbleRecord(GroupRecord);
  ReadGroupRecord();
  EXPECT_EQ(GroupRecord.Type, kGroupType);
  EXPECT_EQ(GroupRecord.Group, c.Group);
  // The name must end at the stored length, e.g. 20 of the 25 bytes given in the cut case.
  EXPECT_EQ(std::string(GroupRecord.Name), c.NameStored);
  for (size_t i = c.NameStored.size(); i < sizeof GroupRecord.Name; ++i) {
    ASSERT_EQ(GroupRecord.Name[i], 0) << "name byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupLayoutWrite,
                         ::testing::ValuesIn(Writable(kGroupCases)),
                         [](const auto& p) { return std::string(p.param.Label); });
INSTANTIATE_TEST_SUITE_P(Cases, GroupLayout, ::testing::ValuesIn(kGroupCases),
                         [](const auto& p) { return std::string(p.param.Label); });

// ---------------------------------------------------------------- discounts

struct DiscountCase {
  const char* Label;
  Way Direction;
  uint8_t Group;
  uint16_t Percent;
  uint64_t MinCard;
  uint64_t MaxCard;
  DiscountConditions Conditions;
  uint32_t StartSeconds;
  uint32_t EndSeconds;
  uint16_t FromMinutes;
  uint16_t ToMinutes;
  WeekdayFlags Weekdays;
  Bytes Record;
};

// By the time conversions tested alongside, 441763200 and 473299199 are 2015-01-01 00:00:00 and
// 2015-12-31 23:59:59, and 540..1080 minutes is 09:00..18:00. In the read-only case, 1500 and 1440
// lie beyond a day and must read back as stored.
const DiscountCase kDiscountCases[] = {
    {"GroupOneExample", Way::Both, 0, 1000, 1000, 1999, {1, 1, 0}, 441763200,
     473299199, 540, 1080, {1, 1, 1, 1, 1, 0, 0},
     Hex("23 02 00 E8 03 E8 03 00 00 00 00 00 00 CF 07 00 00 00 00 00 00 03"
         "80 C5 54 1A FF F8 35 1C 1C 02 38 04 1F")},
    {"WeekendOnly", Way::Both, 19, 9999, 9999999999999, 0, {0, 0, 1}, 0,
     3124137600, 1439, 0, {0, 0, 0, 0, 0, 1, 1},
     Hex("23 02 13 0F 27 FF 9F 72 4E 18 09 00 00 00 00 00 00 00 00 00 00 04"
         "00 00 00 00 80 8E 36 BA 9F 05 00 00 60")},
    // Unused bits are read past; card numbers use all 64 bits.
    {"UnusedBitsIgnored", Way::ReadOnly, 255, 0xFFFF, 0xFFFFFFFFFFFFFFFF,
     0x8000000000000000, {0, 1, 0}, 0xFFFFFFFF, 1, 1500, 1440,
     {0, 0, 0, 0, 0, 0, 1},
     Hex("23 02 FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 80 FA"
         "FF FF FF FF 01 00 00 00 DC 05 A0 05 C0")},
};

void PrintTo(const DiscountCase& c, std::ostream* os) { *os << c.Label; }

class DiscountLayout : public ::testing::TestWithParam<DiscountCase> {};
using DiscountLayoutWrite = DiscountLayout;

TEST_P(DiscountLayoutWrite, WrittenBytes) {
  const DiscountCase& c = GetParam();
  Scribble(kOutputHalf, kRecordBufferSize, 0xEE);
  TDiscountRecord& r = DiscountRecord;
  // Unlike goods and groups, the length is set here, to the fixed discount size.
  r.Length = static_cast<uint8_t>(kDiscountSize);
  r.Type = kDiscountType;
  r.Group = c.Group;
  r.Percent = c.Percent;
  r.MinCard = c.MinCard;
  r.MaxCard = c.MaxCard;
  // Conditions and weekdays are packed by the codec's own helpers, so these cases also check the
  // bit positions those helpers choose.
  r.Conditions = PackConditions(c.Conditions);
  r.StartSeconds = c.StartSeconds;
  r.EndSeconds = c.EndSeconds;
  r.FromMinutes = c.FromMinutes;
  r.ToMinutes = c.ToMinutes;
  r.Weekdays = PackWeekdays(c.Weekdays);
  WriteDiscountRecord();
  EXPECT_EQ(ToHex(Output()), ToHex(c.Record));
  // The cursor ends after exactly kDiscountSize bytes, the whole fixed record.
  EXPECT_EQ(RecordPos, static_cast<int32_t>(kDiscountSize));
  EXPECT_EQ(RecordBuffer[kOutputHalf + kDiscountSize], 0xEE);
}

TEST_P(DiscountLayout, ReadFields) {
  const DiscountCase& c = GetParam();
  PutInput(c.Record);
  // Memset is used here rather than ScribbleRecord, which also writes to a Name member.
  std::memset(&DiscountRecord, 0x77, sizeof DiscountRecord);
  ReadDiscountRecord();
  const TDiscountRecord& r = DiscountRecord;
  EXPECT_EQ(r.Length, kDiscountSize);
  EXPECT_EQ(r.Type, kDiscountType);
  EXPECT_EQ(r.Group, c.Group);
  EXPECT_EQ(r.Percent, c.Percent);
  EXPECT_EQ(r.MinCard, c.MinCard);
  EXPECT_EQ(r.MaxCard, c.MaxCard);
  const DiscountConditions k = UnpackConditions(r.Conditions);
  EXPECT_EQ(k.ByDates, c.Conditions.ByDates);
  EXPECT_EQ(k.ByTime, c.Conditions.ByTime);
  EXPECT_EQ(k.ByWeekdays, c.Conditions.ByWeekdays);
  EXPECT_EQ(r.StartSeconds, c.StartSeconds);
  EXPECT_EQ(r.EndSeconds, c.EndSeconds);
  EXPECT_EQ(r.FromMinutes, c.FromMinutes);
  EXPECT_EQ(r.ToMinutes, c.ToMinutes);
  EXPECT_EQ(UnpackWeekdays(r.Weekdays), c.Weekdays);
  // Even when unused bits are skipped, the reader consumes the full fixed size.
  EXPECT_EQ(RecordPos, static_cast<int32_t>(kDiscountSize));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscountLayoutWrite,
                         ::testing::ValuesIn(Writable(kDiscountCases)),
                         [](const auto& p) { return std::string(p.param.Label); });
INSTANTIATE_TEST_SUITE_P(Cases, DiscountLayout,
                         ::testing::ValuesIn(kDiscountCases),
                         [](const auto& p) { return std::string(p.param.Label); });

// ---------------------------------------------------------------- primitives

struct ReaderCase {
  const char* Label;
  // Captureless lambdas convert to this plain function pointer, so each reader can be widened to
  // uint64_t in the table.
  uint64_t (*Read)();
  int32_t Width;
  uint64_t Expected;
};

// From offset 3 the input holds 81 92 A3 B4 ..., so each reader must put the first byte lowest,
// e.g. Word gives 0x9281.
const ReaderCase kReaderCases[] = {
    {"Byte", [] { return uint64_t{ReadByte()}; }, 1, 0x81},
    {"Word", [] { return uint64_t{ReadWord()}; }, 2, 0x9281},
    {"DWord", [] { return uint64_t{ReadDWord()}; }, 4, 0xB4A39281},
    {"Int48", [] { return ReadInt48(); }, 6, 0xD6C5B4A39281},
    {"Int64", [] { return ReadInt64(); }, 8, 0xF8E7D6C5B4A39281},
};

TEST(RecordPrimitives, ReadersTakeTheirWidthLittleEndian) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.Label);
    // Refilled each time, so no reader depends on what an earlier iteration left.
    PutInput(Hex("00 00 00 81 92 A3 B4 C5 D6 E7 F8 09 1A"));
    // Starting at 3 skips three zero bytes; a reader that ignored the cursor would put zeros in
    // the low bytes.
    RecordPos = 3;
    EXPECT_EQ(c.Read(), c.Expected);
    // The cursor advances by exactly the reader's width.
    EXPECT_EQ(RecordPos, 3 + c.Width);
  }
}

struct WriterCase {
  const char* Label;
  void (*Write)(uint64_t);
  // The trailing 0xEE shows that the writer stopped at its width.
  Bytes Expected;  // from output byte 2 on, the byte behind included
};

// Every writer gets the same value, cut to its width; Int48 keeps the low six bytes, 81..D6.
const WriterCase kWriterCases[] = {
    {"Byte", [](uint64_t v) { WriteByte(static_cast<uint8_t>(v)); },
     Hex("81 EE")},
    {"Word", [](uint64_t v) { WriteWord(static_cast<uint16_t>(v)); },
     Hex("81 92 EE")},
    {"DWord", [](uint64_t v) { WriteDWord(static_cast<uint32_t>(v)); },
     Hex("81 92 A3 B4 EE")},
    {"Int48DropsHighBytes", [](uint64_t v) { WriteInt48(v); },
     Hex("81 92 A3 B4 C5 D6 EE")},
    {"Int64", [](uint64_t v) { WriteInt64(v); },
     Hex("81 92 A3 B4 C5 D6 E7 F8 EE")},
};

TEST(RecordPrimitives, WritersPutTheirWidthLittleEndian) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.Label);
    Scribble(kOutputHalf, kRecordBufferSize, 0xEE);
    // The input half gets its own pattern so the check at the end can see any stray write there.
    Scribble(0, kOutputHalf, 0x11);
    // Writing at cursor 2 must land at kOutputHalf + 2, since the cursor indexes the output half.
    RecordPos = 2;
    c.Write(0xF8E7D6C5B4A39281);
    const Bytes got(RecordBuffer.begin() + kOutputHalf + 2,
                    RecordBuffer.begin() + kOutputHalf + 2 +
                        static_cast<long>(c.Expected.size()));
    EXPECT_EQ(ToHex(got), ToHex(c.Expected));
    // The width is Expected.size() - 1, because one byte of Expected is the trailing 0xEE; e.g.
    // DWord has 5 bytes and leaves the cursor at 6.
    EXPECT_EQ(RecordPos, 2 + static_cast<int32_t>(c.Expected.size()) - 1);
    // The input half is never written.
    EXPECT_EQ(std::count(RecordBuffer.begin(),
                         RecordBuffer.begin() + kOutputHalf, 0x11),
              kOutputHalf);
  }
}

TEST(RecordPrimitives, ReadTextStopsAtZeroAndClearsTheRest) {
  // Bytes 1..8 hold "abc", a zero, "xyz" and one 0x5A scribble byte; the reader must clear
  // everything after the zero rather than copy it.
  PutInput(Concat({Hex("00"), Text("abc"), Hex("00"), Text("xyz")}));
  // Two bytes beyond the 8 requested, pre-filled with '#', expose any write past N.
  char Dest[10];
  std::memset(Dest, '#', sizeof Dest);
  RecordPos = 1;
  ReadText(Dest, 8);
  EXPECT_EQ(RecordPos, 9);  // advances by N whatever the text's length
  EXPECT_EQ(std::string(Dest, 8), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(Dest[8], '#');  // nothing past N
}

TEST(RecordPrimitives, ReadsNeverReachByte255) {
  // Every input byte reads 0x41 ('A'), so any byte that comes back as zero was cut by the reader.
  Scribble(0, kOutputHalf, 0x41);
  RecordPos = 250;
  // Bytes 250..254 are the record's; 255 and beyond read as zero.
  EXPECT_EQ(ReadInt64(), 0x0000004141414141u);
  RecordPos = 255;
  EXPECT_EQ(ReadByte(), 0u);
  char Dest[8];
  // Bytes 252..254 supply "AAA"; the rest of Dest is zeroed, which ends the string that is
  // compared.
  RecordPos = 252;
  ReadText(Dest, 8);
  EXPECT_EQ(std::string(Dest), "AAA");
}

TEST(RecordPrimitives, WriteTextCopiesExactlyN) {
  Scribble(kOutputHalf, kRecordBufferSize, 0xEE);
  RecordPos = 0;
  // Four bytes are copied, including the zero inside, and 'd' is not, so WriteText does not stop
  // at a zero.
  WriteText("ab\0cd", 4);
  EXPECT_EQ(ToHex(Bytes(OutputRecord(), OutputRecord() + 5)),
            ToHex(Hex("61 62 00 63 EE")));
  EXPECT_EQ(RecordPos, 4);
}

}  // namespace
}  // namespace dbfile
