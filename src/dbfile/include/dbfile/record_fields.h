// The packed fields of a record: CodeBatch, the goods Flags, the discount
// Conditions and Weekdays. Packing keeps only the bits each field owns
// (a code above bit 43 drops out, a flag keeps its lowest bit); unpacking
// takes every value the format can hold.
#pragma once

#include <array>
#include <cstdint>

#include "dbfile/db_format.h"

namespace dbfile {

// Code is shifted without a mask, so its bits above 43 fall off the 64-bit word, while Batch keeps
// only its low 20 bits. For example, code 5 with batch 3 gives 5 * 2^20 + 3 = 5242883.
constexpr uint64_t PackCodeBatch(uint64_t Code, uint64_t Batch) {
  return (Code << kBatchBits) | (Batch & kBatchMask);
}
// This is the inverse of PackCodeBatch: any 64-bit value splits into a code below 2^44 and a batch
// below 2^20.
constexpr uint64_t CodeOf(uint64_t CodeBatch) { return CodeBatch >> kBatchBits; }
constexpr uint32_t BatchOf(uint64_t CodeBatch) {
  return static_cast<uint32_t>(CodeBatch & kBatchMask);
}

struct GoodFlags {
  uint8_t TaxGroup;
  uint8_t Weighed;
  uint8_t StockControl;
  uint8_t NoPayout;
  uint8_t Kind;
};

// Each field is masked to its own width before it is shifted, so an oversized value cannot spill
// into a neighbour. TaxGroup 9 packs as 1 and Weighed 2 as 0.
constexpr uint8_t PackGoodFlags(const GoodFlags& flags) {
  return static_cast<uint8_t>((flags.TaxGroup & kTaxGroupMask) |
                              (flags.Weighed & 1) << kWeighedBit |
                              (flags.StockControl & 1) << kStockControlBit |
                              (flags.NoPayout & 1) << kNoPayoutBit |
                              (flags.Kind & kKindMask) << kKindShift);
}

// The five fields cover all eight bits, so every byte unpacks and packs back to itself.
constexpr GoodFlags UnpackGoodFlags(uint8_t Flags) {
  return GoodFlags{
      static_cast<uint8_t>(Flags & kTaxGroupMask),
      static_cast<uint8_t>(Flags >> kWeighedBit & 1),
      static_cast<uint8_t>(Flags >> kStockControlBit & 1),
      static_cast<uint8_t>(Flags >> kNoPayoutBit & 1),
      static_cast<uint8_t>(Flags >> kKindShift & kKindMask),
  };
}

struct DiscountConditions {
  uint8_t ByDates;
  uint8_t ByTime;
  uint8_t ByWeekdays;
};

// Only bits 0..2 are set. Higher bits of a Conditions byte that was read are dropped by
// UnpackConditions and are not restored here.
constexpr uint8_t PackConditions(const DiscountConditions& conditions) {
  return static_cast<uint8_t>((conditions.ByDates & 1) << kByDatesBit |
                              (conditions.ByTime & 1) << kByTimeBit |
                              (conditions.ByWeekdays & 1) << kByWeekdaysBit);
}

constexpr DiscountConditions UnpackConditions(uint8_t Conditions) {
  return DiscountConditions{
      static_cast<uint8_t>(Conditions >> kByDatesBit & 1),
      static_cast<uint8_t>(Conditions >> kByTimeBit & 1),
      static_cast<uint8_t>(Conditions >> kByWeekdaysBit & 1),
  };
}

// Monday first.
using WeekdayFlags = std::array<uint8_t, 7>;

constexpr uint8_t PackWeekdays(const WeekdayFlags& days) {
  unsigned v = 0;
  // Day i goes to bit i, Monday to bit 0 and Sunday to bit 6, and bit 7 stays clear.
  for (unsigned i = 0; i < days.size(); ++i) v |= (days[i] & 1u) << i;
  return static_cast<uint8_t>(v);
}

constexpr WeekdayFlags UnpackWeekdays(uint8_t Weekdays) {
  WeekdayFlags days{};
  // Bit 7 of the byte belongs to no day and is dropped.
  for (unsigned i = 0; i < days.size(); ++i) {
    days[i] = static_cast<uint8_t>(Weekdays >> i & 1);
  }
  return days;
}

}  // namespace dbfile
