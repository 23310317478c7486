// Moves one database record between its bytes and its unpacked fields.
//
// RecordBuffer holds two records: bytes 0..255 the input half, where the
// reading driver puts the record last read from the file (length byte at
// 0, type at 1); bytes 256..511 the output half, where an encoder builds the
// record to be written (length byte at 256). Bytes of the input half behind
// the current record keep whatever earlier records left there.
//
// Every byte passes through one cursor, RecordPos: the readers take bytes
// at RecordPos of the input half, the writers put them at 256 + RecordPos;
// each advances the cursor by its width. Reads never go beyond byte 254 of
// the input half (the last byte a 255-byte record can fill): a position
// outside it reads as zero. Writes outside the output half are dropped.
//
// The three record structures have one module instance each. ReadXxxRecord
// fills the instance from the record at byte 0, field by field in file
// order; WriteXxxRecord writes the instance out at byte 256 the same way,
// taking Length from the instance. The last byte of each Name array is never
// written, so a name held in a structure is always terminated.
//
// All of this is plain module state for one conversion at a time on one
// thread, zero at program start.
#pragma once

#include <array>
#include <cstdint>

namespace dbfile {

inline constexpr int32_t kOutputHalf = 256;
inline constexpr int32_t kRecordBufferSize = 512;

extern std::array<uint8_t, kRecordBufferSize> RecordBuffer;
extern int32_t RecordPos;

uint8_t ReadByte();
uint16_t ReadWord();
uint32_t ReadDWord();
uint64_t ReadInt48();  // bits 48..63 of the result are 0
uint64_t ReadInt64();
// Copies up to and including the first zero byte, at most N bytes; the rest
// of Dest's N bytes are zeroed. RecordPos advances by N in every case.
void ReadText(char* Dest, int32_t N);

void WriteByte(uint8_t V);
void WriteWord(uint16_t V);
void WriteDWord(uint32_t V);
void WriteInt48(uint64_t V);  // the six low bytes
void WriteInt64(uint64_t V);
// Copies N bytes of Src; callers pass the text's length + 1 so that its
// zero byte goes along.
void WriteText(const char* Src, int32_t N);

struct TGoodRecord {
  uint8_t Length;
  uint8_t Type;
  uint8_t Reserved;
  uint8_t Group;
  uint64_t CodeBatch;
  uint64_t Barcode;  // low 48 bits used
  uint8_t Flags;
  uint32_t Stock;
  uint32_t Price;
  uint8_t DiscountGroup;
  char Name[221];
};

struct TGroupRecord {
  uint8_t Length;
  uint8_t Type;
  uint8_t Group;
  char Name[253];
};

struct TDiscountRecord {
  uint8_t Length;
  uint8_t Type;
  uint8_t Group;
  uint16_t Percent;
  uint64_t MinCard;
  uint64_t MaxCard;
  uint8_t Conditions;
  uint32_t StartSeconds;
  uint32_t EndSeconds;
  uint16_t FromMinutes;
  uint16_t ToMinutes;
  uint8_t Weekdays;
};

extern TGoodRecord GoodRecord;
extern TGroupRecord GroupRecord;
extern TDiscountRecord DiscountRecord;

// Unpack the record at byte 0 into the module instance (RecordPos from 0).
void ReadGoodRecord();
void ReadGroupRecord();
void ReadDiscountRecord();

// Pack the module instance into the output half (RecordPos from 0). The
// name is written with its zero byte; Length is written as it stands, so the
// caller sets it to the fixed size plus the name's length.
void WriteGoodRecord();
void WriteGroupRecord();
void WriteDiscountRecord();

// Put a name into the instance as this system writes it: cut after 31
// (goods) or 20 (group) characters, the rest of the array zeroed, and
// Length set to the fixed size plus the name's length.
void SetGoodName(const char* name);
void SetGroupName(const char* name);

// The record last built in the output half: its first byte and its length.
const uint8_t* OutputRecord();
uint32_t OutputRecordSize();

}  // namespace dbfile
