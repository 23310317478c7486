// Reading the BIFF8 records of a workbook stream.
//
// RecordReader walks the records of one stream (a 16-bit id, a 16-bit body
// length, the body) through a fixed-size window, so a stream of any size
// is read with bounded memory. ContinuedReader reads one record together
// with the CONTINUE records after it as a single sequence of bytes, which
// is how the format spreads long data (the shared string table, long
// texts) over records; it also decodes the format's Unicode strings, whose
// characters restart their encoding at each CONTINUE.
//
// Any structure that cannot be read raises StreamError with a description
// for the user (Russian); the caller adds the file's name.
#pragma once

#include <gsf/gsf-input.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sheetapp::biff {

class RecordDecryptor;  // xls/decryption.h

class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Record {
  uint16_t id = 0;
  uint64_t offset = 0;            // of the record's header in the stream
  std::span<const uint8_t> body;  // valid until the next Next()
};

class RecordReader {
 public:
  // `stream` stays owned by the caller and must outlive the reader.
  explicit RecordReader(GsfInput* stream);
  ~RecordReader();

  uint64_t size() const { return size_; }
  // Goes on reading at `offset`, which must be the start of a record.
  void Seek(uint64_t offset);
  // Reads the next record into record(); false at the end of the stream.
  bool Next();
  // The next Next() gives the current record again (one step back only).
  void PutBack() { put_back_ = true; }
  const Record& record() const { return record_; }
  // From the next record on, each record's body is decrypted as it is
  // read (an encrypted workbook: FILEPASS has been read). Seek keeps it.
  void Decrypt(std::unique_ptr<RecordDecryptor> decryptor);

 private:
  // Makes `need` bytes from pos_ available in the window; false when the
  // stream ends before that.
  bool Fill(size_t need);

  GsfInput* in_;
  uint64_t size_;
  std::vector<uint8_t> window_;
  uint64_t window_offset_ = 0;  // stream offset of window_[0]
  size_t pos_ = 0;              // next unread byte in the window
  size_t end_ = 0;              // bytes held in the window
  Record record_;
  bool put_back_ = false;
  std::unique_ptr<RecordDecryptor> decryptor_;
};

// "запись 0x00FD по смещению 1234", for messages.
std::string DescribeRecord(uint16_t id, uint64_t offset);

class ContinuedReader {
 public:
  // Starts `skip` bytes into the body of the reader's current record.
  ContinuedReader(RecordReader& reader, size_t skip = 0);

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  void Skip(uint64_t n);
  // Whether the record and the CONTINUE records after it are used up.
  // May step into the next CONTINUE record (which the reading would do
  // anyway); a record of another kind is left for the caller's reader.
  bool AtEnd();

  // An XLUnicodeRichExtendedString (or its plain forms): a character
  // count of 16 bits (8 when `short_count`), an option byte, the run and
  // phonetic counts the options announce, the characters, then the runs
  // and the phonetic data, which are skipped. Returns UTF-8.
  std::string UnicodeString(bool short_count = false);

 private:
  // Steps into the next CONTINUE record; raises StreamError when there is
  // none, since the data is cut short.
  void NextPiece();
  size_t Left() const { return piece_.size() - pos_; }

  RecordReader& reader_;
  uint16_t first_id_;
  std::span<const uint8_t> piece_;
  size_t pos_ = 0;
};

}  // namespace sheetapp::biff
