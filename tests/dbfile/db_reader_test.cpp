// How the framing reader ends each way a file can be laid out or fail.
#include "dbfile/db_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "dbfile/testing/bytes_util.h"
#include "dbfile/db_format.h"
#include "dbfile/record_codec.h"

namespace dbfile {
namespace {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::Hex;
using testing_support::Text;

// A stream over bytes in memory that reports a read error once the reader
// reaches FailAt (never when FailAt is past the end).
struct FailingSource {
  // The bytes served by SourceRead.
  Bytes Data;
  // The offset at which reads start to fail; kNoFailure means never.
  size_t FailAt;
  // How many bytes have been handed out so far.
  size_t Pos = 0;
};

// Serves at most Limit - Pos bytes per call. Once Pos reaches FailAt it returns -1 with EIO, and
// below that a return of 0 tells stdio the file has ended. With FailAt 4 over the 8-byte header,
// the first call gives 4 bytes and the next one fails.
ssize_t SourceRead(void* Cookie, char* Buf, size_t Size) {
  auto* s = static_cast<FailingSource*>(Cookie);
  if (s->Pos >= s->FailAt) {
    errno = EIO;
    return -1;
  }
  // The data stops at FailAt, so the error comes on the next request and not in the middle of a
  // call.
  const size_t Limit = std::min(s->FailAt, s->Data.size());
  const size_t n = std::min(Size, Limit - s->Pos);
  if (n > 0) std::memcpy(Buf, s->Data.data() + s->Pos, n);
  s->Pos += n;
  return static_cast<ssize_t>(n);
}

// Wraps the source in a read-only stdio stream with glibc's fopencookie, so DbReader sees real
// read errors through the FILE it is given.
std::FILE* OpenSource(FailingSource& Source) {
  cookie_io_functions_t io{};
  io.read = SourceRead;
  return fopencookie(&Source, "rb", io);
}

// Pos can never reach SIZE_MAX, so reads never fail.
constexpr size_t kNoFailure = static_cast<size_t>(-1);

const Bytes kHeader = Text("Z347DATA");
// A group record: length 9, kind 1, group 4, a 5-byte name and its terminating 0. These are the
// same bytes db_builder's Record gives Drinks().
const Bytes kGroup = Hex("09 01 04 CD E0 EF EE BF 00");
// A discount record of length 0x23 = 35, kind 2.
const Bytes kDiscount =
    Hex("23 02 00 E8 03 E8 03 00 00 00 00 00 00 CF 07 00 00 00 00 00 00 03"
        "80 C5 54 1A FF F8 35 1C 1C 02 38 04 1F");

// A goods record of the given length: filler bytes, the length at byte 0, the kind at byte 1, and
// a 0 at the end to close the name.
Bytes GoodOfLength(uint8_t Length) {
  Bytes b(Length, 0x41);
  b[0] = Length;
  b[1] = kGoodType;
  b[Length - 1] = 0;
  return b;
}

// A zero-filled record; a length of 1 leaves no room for a kind byte.
Bytes RecordOf(uint8_t Length, uint8_t Type) {
  Bytes b(Length, 0);
  b[0] = Length;
  if (Length > 1) b[1] = Type;
  return b;
}

struct FramingCase {
  const char* Label;
  Bytes File;
  // The offset where reads begin to fail.
  size_t FailAt;
  HeaderStatus Header;
  // The header outcome; records are read only when it is Ok.
  std::vector<RecordStatus> Records;  // outcomes in order, the last one ends
};

using RS = RecordStatus;

// ReadErrorInHeader fails 4 bytes into the header. The two later read errors sit at 8 + 9, the
// second group's length byte (LengthError), and at 8 + 9 + 3, three bytes into that record, which
// counts as CutShort like an early end of file.
const FramingCase kCases[] = {
    {"HeaderOnly", kHeader, kNoFailure, HeaderStatus::Ok, {RS::End}},
    {"EmptyFile", {}, kNoFailure, HeaderStatus::Short, {}},
    {"SevenBytes", Text("Z347DAT"), kNoFailure, HeaderStatus::Short, {}},
    {"ReadErrorInHeader", kHeader, 4, HeaderStatus::Short, {}},
    {"LowerCaseLetter", Text("Z347DATa"), kNoFailure, HeaderStatus::Wrong, {}},
    {"WrongHeaderThenRecords", Concat({Text("Z348DATA"), kGroup}), kNoFailure,
     HeaderStatus::Wrong, {}},
    {"RecordsEndAtBoundary", Concat({kHeader, kGroup, kDiscount, kGroup}),
     kNoFailure, HeaderStatus::Ok, {RS::Record, RS::Record, RS::Record, RS::End}},
    {"LoneLengthByte", Concat({kHeader, kGroup, Hex("05")}), kNoFailure,
     HeaderStatus::Ok, {RS::Record, RS::CutShort}},
    {"LengthZero", Concat({kHeader, Hex("00 01 02 03")}), kNoFailure,
     HeaderStatus::Ok, {RS::CutShort}},
    {"LengthOne", Concat({kHeader, kGroup, Hex("01 01 02 03")}), kNoFailure,
     HeaderStatus::Ok, {RS::Record, RS::CutShort}},
    {"EndInsideRecord", Concat({kHeader, Hex("09 01 04 CD")}), kNoFailure,
     HeaderStatus::Ok, {RS::CutShort}},
    {"ReadErrorAtLengthByte", Concat({kHeader, kGroup, kGroup}), 8 + 9,
     HeaderStatus::Ok, {RS::Record, RS::LengthError}},
    {"ReadErrorInsideRecord", Concat({kHeader, kGroup, kGroup}), 8 + 9 + 3,
     HeaderStatus::Ok, {RS::Record, RS::CutShort}},
    {"GoodsShorterThan29", Concat({kHeader, GoodOfLength(28)}), kNoFailure,
     HeaderStatus::Ok, {RS::TooShort}},
    {"GoodsOf29", Concat({kHeader, GoodOfLength(29), GoodOfLength(255)}),
     kNoFailure, HeaderStatus::Ok, {RS::Record, RS::Record, RS::End}},
    {"GroupShorterThan4", Concat({kHeader, RecordOf(3, kGroupType)}),
     kNoFailure, HeaderStatus::Ok, {RS::TooShort}},
    {"GroupOf4", Concat({kHeader, RecordOf(4, kGroupType)}), kNoFailure,
     HeaderStatus::Ok, {RS::Record, RS::End}},
    {"DiscountShorterThan35", Concat({kHeader, RecordOf(34, kDiscountType)}),
     kNoFailure, HeaderStatus::Ok, {RS::TooShort}},
    {"KindTwoBytesOnly", Concat({kHeader, RecordOf(2, kDiscountType)}),
     kNoFailure, HeaderStatus::Ok, {RS::TooShort}},
    // Other kinds are the decoder's to refuse, whatever their size.
    {"KindThreeIsHandedOut", Concat({kHeader, RecordOf(2, 3)}), kNoFailure,
     HeaderStatus::Ok, {RS::Record, RS::End}},
};

// Prints the label and not the struct's bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.Label; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Each expected outcome is checked in order; ASSERT stops at the first mismatch, since later reads
// would depend on it.
TEST_P(Framing, Outcomes) {
  const FramingCase& c = GetParam();
  FailingSource source{c.File, c.FailAt};
  std::FILE* f = OpenSource(source);
  ASSERT_NE(f, nullptr);
  DbReader reader(f);
  EXPECT_EQ(reader.ReadHeader(), c.Header);
  if (c.Header == HeaderStatus::Ok) {
    for (size_t i = 0; i < c.Records.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(reader.ReadRecord(), c.Records[i]);
    }
  }
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.Label); });

// Records come out byte for byte, each in its own length, and extra bytes
// behind a name are stepped over by the framing, not by the name.
TEST(FramingRecords, RecordsArePlacedAtByteZeroWhole) {
  // Length 12, kind 1, group 2 and the name "AB" with its 0, followed by 6 more bytes that the
  // length byte covers.
  const Bytes padded = Hex("0C 01 02 41 42 00 78 79 7A 77 71 72");
  const Bytes good = GoodOfLength(255);
  const Bytes file = Concat({kHeader, padded, kDiscount, good, kGroup});
  FailingSource source{file, kNoFailure};
  std::FILE* f = OpenSource(source);
  ASSERT_NE(f, nullptr);
  DbReader reader(f);
  ASSERT_EQ(reader.ReadHeader(), HeaderStatus::Ok);
  for (const Bytes* want : {&padded, &kDiscount, &good, &kGroup}) {
    ASSERT_EQ(reader.ReadRecord(), RecordStatus::Record);
    // RecordBuffer holds the whole last record from byte 0, length byte included.
    EXPECT_TRUE(std::equal(want->begin(), want->end(), RecordBuffer.begin()));
    if (want == &padded) {
      // Decodes the group from RecordBuffer; the name stops at its 0 and the six extra bytes are
      // left alone.
      ReadGroupRecord();
      EXPECT_STREQ(GroupRecord.Name, "AB");
      EXPECT_EQ(GroupRecord.Group, 2);
    }
  }
  EXPECT_EQ(reader.ReadRecord(), RecordStatus::End);
  std::fclose(f);
}

// A length byte of 0 or 1 stops the reading before anything more is taken.
TEST(FramingRecords, TinyLengthReadsNothingMore) {
  for (uint8_t length : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(length));
    const Bytes file = Concat({kHeader, Bytes{length}, kGroup});
    // fmemopen gives a stream whose position can be checked with ftell.
    std::FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    ASSERT_NE(f, nullptr);
    DbReader reader(f);
    ASSERT_EQ(reader.ReadHeader(), HeaderStatus::Ok);
    EXPECT_EQ(reader.ReadRecord(), RecordStatus::CutShort);
    // 9 is the 8-byte header plus the length byte: nothing after it was read.
    EXPECT_EQ(std::ftell(f), 9);
    // The bad length byte is still left at byte 0 of RecordBuffer.
    EXPECT_EQ(RecordBuffer[0], length);
    std::fclose(f);
  }
}

}  // namespace
}  // namespace dbfile
