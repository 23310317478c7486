/*
 * Holds the shared record buffer, its cursor and the three record instances, all zero-initialised.
 * Every field passes through ReadLittleEndian or WriteLittleEndian. These fetch or store bytes at
 * RecordPos through bounds-checked accessors and then advance it. Each ReadXxxRecord or
 * WriteXxxRecord only resets RecordPos to 0 and lists its fields in file order. SetGoodName or
 * SetGroupName prepares the name and Length before a write, and OutputRecord and OutputRecordSize
 * then hand out the record built.
 */
#include "dbfile/record_codec.h"

#include <cstring>

#include "dbfile/db_format.h"

namespace dbfile {

std::array<uint8_t, kRecordBufferSize> RecordBuffer{};
int32_t RecordPos = 0;

TGoodRecord GoodRecord{};
TGroupRecord GroupRecord{};
TDiscountRecord DiscountRecord{};

namespace {

// Only the bytes a record can occupy are ever looked at.
uint8_t InputByteAt(int32_t pos) {
  // Only positions 0..254 are read. Past a short record's length these bytes are left over from
  // earlier records.
  if (pos < 0 || pos >= static_cast<int32_t>(kMaxRecordSize)) return 0;
  return RecordBuffer[static_cast<std::size_t>(pos)];
}

void PutOutputByte(int32_t pos, uint8_t value) {
  // pos counts from the start of the output half, so 0..255 land at bytes 256..511.
  if (pos < 0 || pos >= kRecordBufferSize - kOutputHalf) return;
  RecordBuffer[static_cast<std::size_t>(kOutputHalf + pos)] = value;
}

// Byte i fills bits 8i..8i+7, so bytes 0x34 0x12 read at width 2 give 0x1234. RecordPos advances
// by width even where bytes read as zero.
uint64_t ReadLittleEndian(int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    v |= uint64_t{InputByteAt(RecordPos + i)} << (8 * i);
  }
  RecordPos += width;
  return v;
}

void WriteLittleEndian(uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    PutOutputByte(RecordPos + i, static_cast<uint8_t>(value >> (8 * i)));
  }
  RecordPos += width;
}

}  // namespace

uint8_t ReadByte() { return static_cast<uint8_t>(ReadLittleEndian(1)); }
uint16_t ReadWord() { return static_cast<uint16_t>(ReadLittleEndian(2)); }
uint32_t ReadDWord() { return static_cast<uint32_t>(ReadLittleEndian(4)); }
uint64_t ReadInt48() { return ReadLittleEndian(6); }
uint64_t ReadInt64() { return ReadLittleEndian(8); }

void ReadText(char* Dest, int32_t N) {
  int32_t i = 0;
  for (; i < N; ++i) {
    const uint8_t b = InputByteAt(RecordPos + i);
    Dest[i] = static_cast<char>(b);
    if (b == 0) {
      // The zero byte is copied and counted, so the padding loop starts after it. A text with no
      // zero byte within N gets none from here.
      ++i;
      break;
    }
  }
  for (; i < N; ++i) Dest[i] = 0;
  // Advancing by N, not by the text's length, puts RecordPos past the whole field wherever the
  // text ended.
  RecordPos += N;
}

void WriteByte(uint8_t V) { WriteLittleEndian(V, 1); }
void WriteWord(uint16_t V) { WriteLittleEndian(V, 2); }
void WriteDWord(uint32_t V) { WriteLittleEndian(V, 4); }
void WriteInt48(uint64_t V) { WriteLittleEndian(V, 6); }
void WriteInt64(uint64_t V) { WriteLittleEndian(V, 8); }

void WriteText(const char* Src, int32_t N) {
  for (int32_t i = 0; i < N; ++i) {
    PutOutputByte(RecordPos + i, static_cast<uint8_t>(Src[i]));
  }
  RecordPos += N;
}

void ReadGoodRecord() {
  TGoodRecord& r = GoodRecord;
  RecordPos = 0;
  r.Length = ReadByte();
  r.Type = ReadByte();
  r.Reserved = ReadByte();
  r.Group = ReadByte();
  r.CodeBatch = ReadInt64();
  r.Barcode = ReadInt48();
  r.Flags = ReadByte();
  r.Stock = ReadDWord();
  r.Price = ReadDWord();
  r.DiscountGroup = ReadByte();
  // Name starts at byte 28 (1+1+1+1+8+6+1+4+4+1). Reading 220 bytes covers 28..247, and Name[220]
  // is never written.
  ReadText(r.Name, kGoodNameRead);
}

void ReadGroupRecord() {
  TGroupRecord& r = GroupRecord;
  RecordPos = 0;
  r.Length = ReadByte();
  r.Type = ReadByte();
  r.Group = ReadByte();
  // 252 bytes from byte 3 cover 3..254, the last byte InputByteAt reads.
  ReadText(r.Name, kGroupNameRead);
}

void ReadDiscountRecord() {
  TDiscountRecord& r = DiscountRecord;
  RecordPos = 0;
  r.Length = ReadByte();
  r.Type = ReadByte();
  r.Group = ReadByte();
  r.Percent = ReadWord();
  r.MinCard = ReadInt64();
  r.MaxCard = ReadInt64();
  r.Conditions = ReadByte();
  r.StartSeconds = ReadDWord();
  r.EndSeconds = ReadDWord();
  r.FromMinutes = ReadWord();
  r.ToMinutes = ReadWord();
  r.Weekdays = ReadByte();
}

namespace {

// The structures' last Name byte is never written, so strnlen stays inside.
int32_t NameFieldSize(const char* name, std::size_t capacity) {
  // The name counts up to its zero byte, at most capacity - 1 characters, plus one for the zero
  // byte. A 5-character goods name gives 6, written at output bytes 28..33.
  return static_cast<int32_t>(strnlen(name, capacity - 1) + 1);
}

}  // namespace

void WriteGoodRecord() {
  const TGoodRecord& r = GoodRecord;
  RecordPos = 0;
  WriteByte(r.Length);
  WriteByte(r.Type);
  WriteByte(r.Reserved);
  WriteByte(r.Group);
  WriteInt64(r.CodeBatch);
  WriteInt48(r.Barcode);
  WriteByte(r.Flags);
  WriteDWord(r.Stock);
  WriteDWord(r.Price);
  WriteByte(r.DiscountGroup);
  WriteText(r.Name, NameFieldSize(r.Name, sizeof r.Name));
}

void WriteGroupRecord() {
  const TGroupRecord& r = GroupRecord;
  RecordPos = 0;
  WriteByte(r.Length);
  WriteByte(r.Type);
  WriteByte(r.Group);
  WriteText(r.Name, NameFieldSize(r.Name, sizeof r.Name));
}

void WriteDiscountRecord() {
  const TDiscountRecord& r = DiscountRecord;
  RecordPos = 0;
  WriteByte(r.Length);
  WriteByte(r.Type);
  WriteByte(r.Group);
  WriteWord(r.Percent);
  WriteInt64(r.MinCard);
  WriteInt64(r.MaxCard);
  WriteByte(r.Conditions);
  WriteDWord(r.StartSeconds);
  WriteDWord(r.EndSeconds);
  WriteWord(r.FromMinutes);
  WriteWord(r.ToMinutes);
  WriteByte(r.Weekdays);
}

namespace {

uint32_t CopyNameCut(char* dest, std::size_t capacity, const char* name,
                     uint32_t max_chars) {
  // strnlen stops at max_chars, which cuts a longer name. The memset first leaves the cut name
  // terminated and the unused tail zero.
  const std::size_t n = strnlen(name, max_chars);
  std::memset(dest, 0, capacity);
  std::memcpy(dest, name, n);
  return static_cast<uint32_t>(n);
}

}  // namespace

void SetGoodName(const char* name) {
  const uint32_t n = CopyNameCut(GoodRecord.Name, sizeof GoodRecord.Name,
                                 name, kGoodNameWritten);
  // A 5-character name gives Length 29 + 5 = 34: 28 fixed bytes, 5 characters and the zero byte.
  GoodRecord.Length = static_cast<uint8_t>(kGoodFixedSize + n);
}

void SetGroupName(const char* name) {
  const uint32_t n = CopyNameCut(GroupRecord.Name, sizeof GroupRecord.Name,
                                 name, kGroupNameWritten);
  GroupRecord.Length = static_cast<uint8_t>(kGroupFixedSize + n);
}

const uint8_t* OutputRecord() { return RecordBuffer.data() + kOutputHalf; }

// This returns the length byte copied from the instance by the last write. It matches the bytes
// built only if Length was set for the name written.
uint32_t OutputRecordSize() { return RecordBuffer[kOutputHalf]; }

}  // namespace dbfile
