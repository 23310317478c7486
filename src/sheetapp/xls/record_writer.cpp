/*
 * Builds little-endian record bodies, writes records through a ByteSink, and lays out the shared
 * string table. RecordBody appends to its byte vector. RecordWriter puts the 4-byte header before
 * each body and adds every byte it sends to position(). WriteSharedStrings fills SST and then
 * CONTINUE bodies up to kMaxRecordBody and records each bucket's start from the writer's position;
 * it writes EXTSST last.
 */
#include "xls/record_writer.h"

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "ole/automation_error.h"
#include "xls/biff_records.h"

namespace sheetapp::biff {

namespace {

void PutChars(std::vector<uint8_t>& b, const char16_t* p, size_t n, bool wide) {
  for (size_t i = 0; i < n; ++i) {
    // The low byte is always written and the high byte only when wide; callers choose the narrow
    // form only when FitsEightBit holds, so no bits are lost.
    b.push_back(static_cast<uint8_t>(p[i]));
    if (wide) b.push_back(static_cast<uint8_t>(p[i] >> 8));
  }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

void RecordBody::U16(uint16_t v) { base::AppendU16Le(b_, v); }

void RecordBody::U32(uint32_t v) { base::AppendU32Le(b_, v); }

void RecordBody::F64(double v) { base::AppendF64Le(b_, v); }

void RecordBody::Chars(std::u16string_view text, bool wide) {
  // The option byte has only bit 0 set, for wide, and no run or phonetic flags.
  U8(wide ? 1 : 0);
  PutChars(b_, text.data(), text.size(), wide);
}

void RecordBody::UnicodeString(std::u16string_view text) {
  // The count is in UTF-16 units and is truncated to 16 bits.
  U16(static_cast<uint16_t>(text.size()));
  Chars(text, !FitsEightBit(text));
}

void RecordBody::ShortUnicodeString(std::u16string_view text) {
  U8(static_cast<uint8_t>(text.size()));
  Chars(text, !FitsEightBit(text));
}

void RecordWriter::Write(uint16_t id, const uint8_t* body, size_t n) {
  // The check comes before the header, so nothing partial reaches the sink.
  if (n > kMaxRecordBody) {
    throw ole::AutomationError(
        "Запись " + RecordIdText(id) + " длиной " + std::to_string(n) +
        " байт не помещается в книгу Excel 97-2003 (.xls): запись вмещает не "
        "более " + std::to_string(kMaxRecordBody) + " байт.");
  }
  uint8_t header[4];
  base::WriteU16Le(header, id);
  base::WriteU16Le(header + 2, static_cast<uint16_t>(n));
  sink_.Write(header, sizeof header);
  if (n > 0) sink_.Write(body, n);
  position_ += sizeof header + n;
}

bool FitsEightBit(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char16_t u) { return u < 0x100; });
}

uint16_t ExtSstBucketSize(size_t count) {
  // Examples: 1000 strings give 8 per bucket, 2000 give 16, and any table under 1025 strings gets
  // the floor of 8.
  size_t per = (count + 127) / 128;
  return static_cast<uint16_t>(std::clamp<size_t>(per, 8, 0xFFFF));
}

void WriteSharedStrings(RecordWriter& out,
                        const std::vector<std::u16string>& strings,
                        uint32_t total) {
  std::vector<uint8_t> body;
  body.reserve(kMaxRecordBody);
  uint16_t id = kSst;
  uint64_t record_start = out.position();
  // After the first flush every body becomes a CONTINUE record, and record_start follows the
  // writer.
  auto flush = [&] {
    out.Write(id, body.data(), body.size());
    body.clear();
    id = kContinue;
    record_start = out.position();
  };
  auto room = [&] { return kMaxRecordBody - body.size(); };

  base::AppendU32Le(body, total);
  base::AppendU32Le(body, static_cast<uint32_t>(strings.size()));

  const uint16_t bucket = ExtSstBucketSize(strings.size());
  RecordBody ext;
  ext.U16(bucket);

  for (size_t i = 0; i < strings.size(); ++i) {
    const std::u16string& s = strings[i];
    const bool wide = !FitsEightBit(s);
    const size_t cs = wide ? 2 : 1;
    // The header and the first character (both halves of a pair) stay
    // together in one record.
    size_t first = s.empty() ? 0 : IsHighSurrogate(s[0]) && s.size() > 1 ? 2 : 1;
    // A string needs 3 header bytes plus its first character; a wide string that starts with a
    // surrogate pair needs 3 + 2*2 = 7 bytes.
    if (room() < 3 + first * cs) flush();
    if (i % bucket == 0) {
      // The 4 counts the record's own header, so both values measure from the header's start.
      size_t in_record = 4 + body.size();
      ext.U32(static_cast<uint32_t>(record_start + in_record));
      ext.U16(static_cast<uint16_t>(in_record));
      ext.U16(0);
    }
    base::AppendU16Le(body, static_cast<uint16_t>(s.size()));
    body.push_back(wide ? 1 : 0);
    size_t pos = 0;
    for (;;) {
      size_t n = std::min(s.size() - pos, room() / cs);
      // When the cut would fall between a high surrogate and its partner, one unit less is taken
      // and the pair moves to the next record.
      if (n > 0 && n < s.size() - pos && IsHighSurrogate(s[pos + n - 1])) --n;
      PutChars(body, s.data() + pos, n, wide);
      pos += n;
      if (pos == s.size()) break;
      flush();
      body.push_back(wide ? 1 : 0);
    }
  }
  // This final flush writes the last SST or CONTINUE even when the table is empty.
  flush();
  out.Write(kExtSst, ext);
}

}  // namespace sheetapp::biff
