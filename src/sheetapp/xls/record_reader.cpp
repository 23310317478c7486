/*
 * Reads BIFF records from a gsf stream through a sliding buffer and joins records that continue in
 * CONTINUE records. RecordReader keeps a window of the stream that starts at window_offset_. Next
 * parses the 4-byte header and has Fill bring the whole body into the window. It then decrypts the
 * body in place when a decryptor is set, and exposes it as a span into the window. ContinuedReader
 * borrows the reader's current record and pulls the CONTINUE records after it through the same
 * reader, so both share one window and one record; a record of another kind is put back for the
 * caller.
 */
#include "xls/record_reader.h"

#include <algorithm>
#include <cstring>

#include "xls/biff_records.h"
#include "xls/decryption.h"
#include "base/bytes.h"
#include "base/utf8.h"

namespace sheetapp::biff {

namespace {

// Large enough for the longest record (a 16-bit length) with room to
// spare, small enough to keep a gigabyte stream at a fixed cost. A shorter
// stream gets a window of its own size: it fits whole.
constexpr size_t kWindowBytes = 256 * 1024;
// The header is a 16-bit id and then a 16-bit body length, both little-endian.
constexpr size_t kHeaderBytes = 4;

}  // namespace

std::string DescribeRecord(uint16_t id, uint64_t offset) {
  // Names the record through RecordIdText and gives the offset of its header; other messages start
  // with this phrase.
  return "запись " + RecordIdText(id) + " по смещению " +
         std::to_string(offset);
}

// --- RecordReader ---

RecordReader::RecordReader(GsfInput* stream)
    : in_(stream),
      size_(static_cast<uint64_t>(
          std::max<gsf_off_t>(gsf_input_size(stream), 0))),
      window_(static_cast<size_t>(std::min<uint64_t>(kWindowBytes, size_))) {
  // The window is already sized to the smaller of 256 KiB and the stream size, so a 1000-byte
  // stream gets a 1000-byte window; a negative size from gsf_input_size becomes 0, and the first
  // Next then returns false.
  Seek(0);
}

RecordReader::~RecordReader() = default;

// Only records read after this call are decrypted; the body already in record() stays as it was.
void RecordReader::Decrypt(std::unique_ptr<RecordDecryptor> decryptor) {
  decryptor_ = std::move(decryptor);
}

void RecordReader::Seek(uint64_t offset) {
  // An offset equal to size_ is allowed; the next Next then returns false.
  if (offset > size_) {
    throw StreamError("смещение " + std::to_string(offset) +
                      " за концом потока книги (" + std::to_string(size_) +
                      " байт)");
  }
  // Nothing is read here; the next Fill loads the window from the new offset, and clearing
  // put_back_ and record_ keeps an old record from being replayed.
  window_offset_ = offset;
  pos_ = 0;
  end_ = 0;
  put_back_ = false;
  record_ = Record{};
}

bool RecordReader::Fill(size_t need) {
  // The bytes are already there, so the window does not move.
  if (end_ - pos_ >= need) return true;
  // Keep the unread tail, then top the window up from the stream.
  if (pos_ > 0) {
    // The unread tail moves to the front so that window_[0] stays at window_offset_; this
    // overwrites bodies handed out earlier, which is why a body lasts only until the next Next.
    std::memmove(window_.data(), window_.data() + pos_, end_ - pos_);
    window_offset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  uint64_t next = window_offset_ + end_;
  // Fill never reads past size_, so next <= size_ and this cannot wrap.
  uint64_t left = size_ - next;
  // The read fills all free space, not just `need`, so later small records are served from memory.
  size_t want =
      static_cast<size_t>(std::min<uint64_t>(window_.size() - end_, left));
  if (want > 0) {
    // The stream is positioned on every read because the reader does not track where the gsf input
    // last stopped.
    if (gsf_input_seek(in_, static_cast<gsf_off_t>(next), G_SEEK_SET) ||
        gsf_input_read(in_, want, window_.data() + end_) == nullptr) {
      throw StreamError("не удалось прочитать поток книги по смещению " +
                        std::to_string(next) +
                        " (повреждена цепочка секторов составного файла)");
    }
    end_ += want;
  }
  return end_ - pos_ >= need;
}

bool RecordReader::Next() {
  // The window has not moved since the record was read, so record_.body still points at its bytes.
  if (put_back_) {
    put_back_ = false;
    return true;
  }
  uint64_t at = window_offset_ + pos_;
  // Reaching exactly size_ is a clean end between records.
  if (at >= size_) return false;
  if (!Fill(kHeaderBytes)) {
    throw StreamError("поток книги обрывается по смещению " +
                      std::to_string(at) + " посреди заголовка записи");
  }
  const std::span<const uint8_t> header(window_.data() + pos_, kHeaderBytes);
  const uint16_t id = base::ReadU16Le(header, 0);
  const uint16_t length = base::ReadU16Le(header, 2);
  // Example: a header gives a length of 300 but only 120 bytes follow it, so Fill returns false
  // and the record is reported as running past the end.
  if (!Fill(kHeaderBytes + length)) {
    throw StreamError(DescribeRecord(id, at) + " длиной " +
                      std::to_string(length) +
                      " байт выходит за конец потока книги (" +
                      std::to_string(size_) + " байт)");
  }
  record_.id = id;
  // Fill may have shifted the window, but window_offset_ + pos_ still equals `at`.
  record_.offset = window_offset_ + pos_;
  const std::span<uint8_t> body(window_.data() + pos_ + kHeaderBytes, length);
  // Each record is handed over once from the window (a put-back hands over
  // the same bytes, a Seek reads them again), so its body is decrypted
  // exactly once.
  if (decryptor_) {
    // The decryptor gets the stream offset of the body's first byte, not of the header; the bytes
    // change in the window itself.
    decryptor_->DecryptBody(id, record_.offset + kHeaderBytes, body);
  }
  record_.body = body;
  pos_ += kHeaderBytes + length;
  return true;
}

// --- ContinuedReader ---

ContinuedReader::ContinuedReader(RecordReader& reader, size_t skip)
    : reader_(reader),
      first_id_(reader.record().id),
      piece_(reader.record().body),
      pos_(std::min(skip, piece_.size())) {
  // A `skip` past the end of the body means the record is too short for the fields it must hold.
  if (skip > piece_.size()) {
    throw StreamError(DescribeRecord(first_id_, reader.record().offset) +
                      " короче, чем нужно (" + std::to_string(piece_.size()) +
                      " байт)");
  }
}

void ContinuedReader::NextPiece() {
  // This is the offset of the record that ran out, used in the message.
  uint64_t after = reader_.record().offset;
  bool more = reader_.Next();
  if (!more || reader_.record().id != kContinue) {
    // The other record goes back to the reader, so the caller's next Next still sees it.
    if (more) reader_.PutBack();
    throw StreamError("данные записи " + RecordIdText(first_id_) +
                      " обрываются (за записью по смещению " +
                      std::to_string(after) + " нет продолжения)");
  }
  piece_ = reader_.record().body;
  pos_ = 0;
}

bool ContinuedReader::AtEnd() {
  // This loops because a CONTINUE record may have an empty body.
  while (Left() == 0) {
    if (!reader_.Next()) return true;
    if (reader_.record().id != kContinue) {
      reader_.PutBack();
      return true;
    }
    piece_ = reader_.record().body;
    pos_ = 0;
  }
  return false;
}

// This steps over as many CONTINUE records as it needs and throws when the data ends.
uint8_t ContinuedReader::U8() {
  while (Left() == 0) NextPiece();
  return piece_[pos_++];
}

uint16_t ContinuedReader::U16() {
  // A value that is split between records is built byte by byte, low byte first: 0x34 at the end
  // of one record and 0x12 in the next give 0x1234.
  if (Left() >= 2) {
    uint16_t v = base::ReadU16Le(piece_, pos_);
    pos_ += 2;
    return v;
  }
  uint16_t lo = U8();
  return static_cast<uint16_t>(lo | (U8() << 8));
}

uint32_t ContinuedReader::U32() {
  // Reading two halves lets each half cross a record boundary on its own.
  uint32_t lo = U16();
  return lo | (static_cast<uint32_t>(U16()) << 16);
}

// This may cross several CONTINUE records; n == 0 reads nothing.
void ContinuedReader::Skip(uint64_t n) {
  while (n > 0) {
    while (Left() == 0) NextPiece();
    size_t step = static_cast<size_t>(std::min<uint64_t>(n, Left()));
    pos_ += step;
    n -= step;
  }
}

std::string ContinuedReader::UnicodeString(bool short_count) {
  size_t count = short_count ? U8() : U16();
  uint8_t options = U8();
  // Option bits used here: 0x01 wide characters, 0x08 a run count follows, 0x04 a phonetic byte
  // count follows.
  bool wide = (options & 0x01) != 0;
  uint16_t runs = (options & 0x08) ? U16() : 0;
  uint32_t phonetic = (options & 0x04) ? U32() : 0;

  base::Utf16ToUtf8 text(count);
  while (count > 0) {
    if (Left() == 0) {
      // Characters go on in a CONTINUE record that repeats the option
      // byte, since the encoding may change there.
      NextPiece();
      // Only the wide bit of the repeated option byte is used; the counts read earlier still
      // apply.
      wide = (U8() & 0x01) != 0;
      continue;
    }
    size_t width = wide ? 2 : 1;
    // Example: 1 byte left in wide mode gives here == 0, and the code throws because the character
    // is split between records.
    size_t here = std::min(count, Left() / width);
    if (here == 0) {
      throw StreamError("символ строки в записи " + RecordIdText(first_id_) +
                        " разорван между записями");
    }
    const uint8_t* p = piece_.data() + pos_;
    for (size_t i = 0; i < here; ++i) {
      text.Add(wide ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                    : p[i]);
    }
    pos_ += here * width;
    count -= here;
  }
  // Each run takes 4 bytes; 3 runs and 10 phonetic bytes skip 22 bytes, possibly over CONTINUE
  // records.
  Skip(uint64_t{runs} * 4 + phonetic);
  return text.Finish();
}

}  // namespace sheetapp::biff
