// The compact (RK) form BIFF8 keeps many numbers in: 30 bits and two
// flags. Bit 1 set: the upper 30 bits are a signed whole number; clear:
// they are the upper 30 bits of a double whose lower 34 bits are zero. Bit
// 0 set: the value is that divided by 100.
#pragma once

#include <cstdint>

namespace sheetapp::biff {

double DecodeRk(uint32_t rk);

// The RK form of `value`, when one gives back exactly the same double (bit
// for bit, so -0.0 has none and stays a NUMBER record); false for values
// no form holds, infinities and NaNs among them.
bool EncodeRk(double value, uint32_t& rk);

}  // namespace sheetapp::biff
