// The Z347 cash register's product database file.
//
// The file is an 8-byte header "Z347DATA" (upper case, compared byte for
// byte) followed by records back to back, nothing after the last one: no
// count, no index, no checksum. A file holding only the header is a valid,
// empty database.
//
// Each record starts with its length byte L, the size of the whole record
// including that byte, so a record is 2 to 255 bytes; byte 1 is its type:
// 0 goods, 1 group, 2 discount. Numbers are little-endian and unsigned;
// text is Windows-1251, one byte per character, ended by a zero byte inside
// the record. The file may end only where a length byte is due.
//
// Goods (type 0): 28 fixed bytes, then the name and its zero byte.
//   0 Length, 1 Type, 2 Reserved (written 8, ignored), 3 Group (0-based),
//   4 CodeBatch (8 bytes: code in bits 20..63, batch in bits 0..19),
//   12 Barcode (6 bytes), 18 Flags (tax group bits 0..2, weighed bit 3,
//   stock control bit 4, no payout bit 5, kind bits 6..7), 19 Stock (4),
//   23 Price (4), 27 DiscountGroup, 28 Name.
// Group (type 1): 0 Length, 1 Type, 2 Group (0-based), 3 Name.
// Discount (type 2), always 35 bytes: 0 Length, 1 Type, 2 Group (0-based),
//   3 Percent (2), 5 MinCard (8), 13 MaxCard (8), 21 Conditions (by dates
//   bit 0, by time bit 1, by weekdays bit 2), 22 StartSeconds (4),
//   26 EndSeconds (4), 30 FromMinutes (2), 32 ToMinutes (2), 34 Weekdays
//   (Monday bit 0 ... Sunday bit 6).
// Date-times are seconds since 2001-01-01 00:00:00 wall-clock time; daily
// times are minutes after midnight, taken modulo 1440 when read.
//
// Names are written short (goods 31, groups 20 characters) but read long
// (goods 220, groups 252), so files from the register itself are taken whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbfile {

inline constexpr char kHeader[] = "Z347DATA";
inline constexpr std::size_t kHeaderSize = 8;

inline constexpr uint8_t kGoodType = 0;
inline constexpr uint8_t kGroupType = 1;
inline constexpr uint8_t kDiscountType = 2;

// A record has at least its length byte and its type byte.
inline constexpr uint32_t kMinRecordSize = 2;
inline constexpr uint32_t kMaxRecordSize = 255;

// Fixed part of each type, the zero byte of an empty name included.
inline constexpr uint32_t kGoodFixedSize = 29;
inline constexpr uint32_t kGroupFixedSize = 4;
inline constexpr uint32_t kDiscountSize = 35;

inline constexpr uint8_t kGoodReserved = 8;

inline constexpr uint32_t kGoodNameOffset = 28;
inline constexpr uint32_t kGroupNameOffset = 3;

// Longest names this system writes.
inline constexpr uint32_t kGoodNameWritten = 31;
inline constexpr uint32_t kGroupNameWritten = 20;
// Longest names taken when reading (each ends at byte 247 or 254 at most).
inline constexpr uint32_t kGoodNameRead = 220;
inline constexpr uint32_t kGroupNameRead = 252;

// CodeBatch: code above, batch in the low bits.
inline constexpr unsigned kBatchBits = 20;
inline constexpr uint64_t kBatchMask = (uint64_t{1} << kBatchBits) - 1;

// Flags of a goods record.
inline constexpr uint8_t kTaxGroupMask = 0x07;
inline constexpr unsigned kWeighedBit = 3;
inline constexpr unsigned kStockControlBit = 4;
inline constexpr unsigned kNoPayoutBit = 5;
inline constexpr unsigned kKindShift = 6;
inline constexpr uint8_t kKindMask = 0x03;

// Conditions of a discount record.
inline constexpr unsigned kByDatesBit = 0;
inline constexpr unsigned kByTimeBit = 1;
inline constexpr unsigned kByWeekdaysBit = 2;

// Date-times: day 36892 of the day count from 1899-12-30 is 2001-01-01.
inline constexpr uint32_t kSecondsEpochDay = 36892;
inline constexpr uint32_t kSecondsPerDay = 86400;
inline constexpr uint32_t kMinutesPerDay = 1440;

}  // namespace dbfile
