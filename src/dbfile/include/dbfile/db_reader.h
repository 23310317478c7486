// Walks a database file record by record.
//
// DbReader reads from a stream the caller opened (binary mode) and still
// owns. ReadHeader takes the 8 header bytes in one piece; ReadRecord then
// puts one record at a time, byte for byte, at byte 0 of RecordBuffer and
// says how the attempt ended. Each outcome maps to one message of the
// reading conversion, so the reader only classifies; it shows nothing.
//
// A record is taken only whole: the length byte L, then the L - 1 bytes
// behind it in one piece (never more than 254). A length byte of 0 or 1
// stops the reading before anything more is read. A goods, group or
// discount record shorter than the fixed part of its type is refused rather
// than decoded with stale bytes of an earlier record. Types other than 0..2
// are handed out like any other record: telling them apart is the decoder's
// business.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dbfile {

enum class HeaderStatus {
  Ok,
  Short,  // fewer than 8 bytes could be read (end of file or read error)
  Wrong,  // 8 bytes, but not "Z347DATA"
};

enum class RecordStatus {
  Record,       // a whole record stands at byte 0 of RecordBuffer
  End,          // the file ended where a length byte was due
  LengthError,  // a read error where a length byte was due
  CutShort,     // length byte 0 or 1, or the file ended / failed inside
  TooShort,     // shorter than the fixed part of its type
};

class DbReader {
 public:
  explicit DbReader(std::FILE* Stream) : stream_(Stream) {}

  HeaderStatus ReadHeader();
  RecordStatus ReadRecord();

 private:
  std::FILE* stream_;
};

// Shortest valid record of a type, 0 for types that have no layout.
uint32_t FixedSizeOf(uint8_t type);

}  // namespace dbfile
