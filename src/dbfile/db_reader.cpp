/*
 * Classifies each step of walking a database file. ReadHeader compares the first 8 bytes with
 * kHeader. ReadRecord reads the length byte and then the rest of the record into the input half of
 * RecordBuffer, and reports how it ended. FixedSizeOf gives the shortest length each known type
 * allows.
 */
#include "dbfile/db_reader.h"

#include <cstring>

#include "dbfile/db_format.h"
#include "dbfile/record_codec.h"

namespace dbfile {

uint32_t FixedSizeOf(uint8_t type) {
  switch (type) {
    case kGoodType:
      return kGoodFixedSize;
    case kGroupType:
      return kGroupFixedSize;
    case kDiscountType:
      return kDiscountSize;
    default:
      return 0;
  }
}

HeaderStatus DbReader::ReadHeader() {
  char Header[kHeaderSize];
  if (std::fread(Header, 1, kHeaderSize, stream_) != kHeaderSize) {
    return HeaderStatus::Short;
  }
  if (std::memcmp(Header, kHeader, kHeaderSize) != 0) {
    return HeaderStatus::Wrong;
  }
  return HeaderStatus::Ok;
}

RecordStatus DbReader::ReadRecord() {
  // A stream already at its end gives End before any further read is tried.
  if (std::feof(stream_)) return RecordStatus::End;
  const int First = std::fgetc(stream_);
  if (First == EOF) {
    return std::ferror(stream_) ? RecordStatus::LengthError
                                : RecordStatus::End;
  }
  const auto Length = static_cast<uint8_t>(First);
  RecordBuffer[0] = Length;
  // This is checked before any further read: a length of 0 would make Rest wrap to a huge size_t,
  // and 1 leaves no type byte.
  if (Length < kMinRecordSize) return RecordStatus::CutShort;
  const std::size_t Rest = Length - 1u;
  if (std::fread(RecordBuffer.data() + 1, 1, Rest, stream_) != Rest) {
    return RecordStatus::CutShort;
  }
  const uint32_t Fixed = FixedSizeOf(RecordBuffer[1]);
  // Unknown types give 0 and so always pass. A goods record of length 28 lacks its name's zero
  // byte and is refused.
  if (Length < Fixed) return RecordStatus::TooShort;
  return RecordStatus::Record;
}

}  // namespace dbfile
