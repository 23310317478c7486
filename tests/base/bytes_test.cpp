// Little-endian numbers: the byte layout binary formats expect, the same
// through every way of writing, and read back as written.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "base/bit_cast.h"
#include "base/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The appending writers and the in-place writers must give the same 14 bytes: 2 for the 16-bit
// value, 4 for the 32-bit one and 8 for the double, each with its lowest byte first.
TEST(Bytes, NumbersLieLowByteFirst) {
  Bytes b;
  base::AppendU16Le(b, 0x1234);
  base::AppendU32Le(b, 0xA1B2C3D4u);
  base::AppendF64Le(b, 1.5);  // 0x3FF8000000000000
  EXPECT_EQ(b, (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 0, 0,
                      0xF8, 0x3F}));

  // Every byte starts as 0xEE, so a byte that no writer touched would differ from the appended
  // bytes and fail the comparison.
  Bytes in_place(14, 0xEE);
  base::WriteU16Le(in_place.data(), 0x1234);
  base::WriteU32Le(in_place.data() + 2, 0xA1B2C3D4u);
  base::WriteF64Le(in_place.data() + 6, 1.5);
  EXPECT_EQ(in_place, b);
}

TEST(Bytes, WhatIsWrittenReadsBack) {
  const uint16_t shorts[] = {0, 1, 0x00FF, 0x0100, 0x8000, 0xFFFF};
  const uint32_t longs[] = {0, 1, 0x000000FFu, 0x80000000u, 0xFFFFFFFFu,
                            0x01020304u};
  const double doubles[] = {0.0, -0.0, 1.0, -2.5, 1e300, 5e-324,
                            std::numeric_limits<double>::infinity()};
  for (uint16_t v : shorts) {
    Bytes b(3, 0);
    // Writing at offset 1 means ReadU16Le passes only if it honours its offset argument instead of
    // reading from the start of the vector.
    base::WriteU16Le(b.data() + 1, v);  // away from the start
    EXPECT_EQ(base::ReadU16Le(b, 1), v);
  }
  for (uint32_t v : longs) {
    Bytes b(5, 0);
    base::WriteU32Le(b.data() + 1, v);
    EXPECT_EQ(base::ReadU32Le(b, 1), v);
  }
  for (double v : doubles) {
    Bytes b;
    base::AppendF64Le(b, v);
    // The bit patterns are compared so that -0.0 must come back with its sign; == would count it
    // equal to 0.0.
    EXPECT_EQ(base::BitCast<uint64_t>(base::ReadF64Le(b, 0)),
              base::BitCast<uint64_t>(v));
  }
}

}  // namespace
