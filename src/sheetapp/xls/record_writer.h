// Writing BIFF8 records: a little-endian body builder, a record writer over
// any byte sink, the Unicode string forms of the format, and the shared
// string table with its CONTINUE records and index.
//
// A record is a 16-bit id, a 16-bit body length and at most
// kMaxRecordBody bytes of body. The record writer counts what it wrote, so
// the same code can size a substream (into a counting sink) before it is
// written for real, and can tell the absolute stream position of a record
// when the sink starts at the stream's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "base/utf8.h"

namespace sheetapp::biff {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const uint8_t* data, size_t n) = 0;
};

// Only counts; for sizing a substream before it is written.
class CountingSink : public ByteSink {
 public:
  void Write(const uint8_t*, size_t n) override { count_ += n; }
  uint64_t count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

class MemorySink : public ByteSink {
 public:
  void Write(const uint8_t* data, size_t n) override {
    bytes_.insert(bytes_.end(), data, data + n);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class RecordBody {
 public:
  void U8(uint8_t v) { b_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void F64(double v);
  void Append(const uint8_t* data, size_t n) { b_.insert(b_.end(), data, data + n); }
  // A string with a 16-bit (XLUnicodeString) or 8-bit
  // (ShortXLUnicodeString) character count, 8-bit when every character
  // fits. The caller keeps the text within the count's range.
  void UnicodeString(std::u16string_view text);
  void ShortUnicodeString(std::u16string_view text);

  const uint8_t* data() const { return b_.data(); }
  size_t size() const { return b_.size(); }

 private:
  void Chars(std::u16string_view text, bool wide);
  std::vector<uint8_t> b_;
};

class RecordWriter {
 public:
  explicit RecordWriter(ByteSink& sink) : sink_(sink) {}
  // Writes the record `id` with the `n` bytes of `body`. A body longer
  // than kMaxRecordBody bytes, which no reader takes (longer data goes on
  // in CONTINUE records), is refused with ole::AutomationError before
  // anything is written.
  void Write(uint16_t id, const uint8_t* body, size_t n);
  void Write(uint16_t id, const RecordBody& body) {
    Write(id, body.data(), body.size());
  }
  // Bytes written through this writer so far.
  uint64_t position() const { return position_; }

 private:
  ByteSink& sink_;
  uint64_t position_ = 0;
};

using base::Utf8ToUtf16;
// Whether every UTF-16 unit fits the 8-bit ("compressed") string form.
bool FitsEightBit(std::u16string_view text);

// Writes SST (with as many CONTINUE records as the texts need) and then
// EXTSST. `total` is the number of cells that refer to the table. The
// writer's position must be the absolute stream position, since EXTSST
// records where the strings start. A string's header never splits; its
// characters may go on in the next CONTINUE record, which then starts with
// the string's option byte again; a character (or a surrogate pair) never
// splits.
void WriteSharedStrings(RecordWriter& out,
                        const std::vector<std::u16string>& strings,
                        uint32_t total);

// Strings per EXTSST bucket for a table of `count` strings (at least 8,
// and no more than 128 buckets as Excel writes them).
uint16_t ExtSstBucketSize(size_t count);

}  // namespace sheetapp::biff
