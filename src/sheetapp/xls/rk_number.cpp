/*
 * Converts between doubles and the 32-bit RK form. EncodeRk tries the value itself and then the
 * value times 100. For each, it tries the whole-number form and then the truncated-double form,
 * and keeps a candidate only when DecodeRk gives back the same bits.
 */
#include "xls/rk_number.h"

#include <cmath>

#include "base/bit_cast.h"

namespace sheetapp::biff {

namespace {

constexpr uint32_t kRkHundredths = 0x01;
constexpr uint32_t kRkWhole = 0x02;
constexpr uint32_t kRkValueBits = 0xFFFFFFFCu;
// The whole numbers the 30 bits hold.
constexpr double kRkLowest = -536870912.0;
constexpr double kRkHighest = 536870911.0;

uint64_t Bits(double v) { return base::BitCast<uint64_t>(v); }

// The form of `scaled` (value, or value * 100 with `hundredths`), kept only
// when decoding it gives `value` back.
bool RkForm(double value, double scaled, uint32_t hundredths, uint32_t& rk) {
  uint32_t candidate;
  if (scaled >= kRkLowest && scaled <= kRkHighest &&
      scaled == std::trunc(scaled)) {
    // Example: 1.5 is not whole, but 150 is, so it encodes as (150 << 2) | 3, which decodes to 150
    // / 100 = 1.5.
    candidate = (static_cast<uint32_t>(static_cast<int32_t>(scaled)) << 2) |
                kRkWhole | hundredths;
    if (Bits(DecodeRk(candidate)) == Bits(value)) {
      rk = candidate;
      return true;
    }
  }
  const uint64_t bits = Bits(scaled);
  // The upper 30 bits carry the double only when its lower 34 bits are zero; 0.5
  // (0x3FE0000000000000) passes this test.
  if ((bits & 0x3FFFFFFFFull) == 0) {
    candidate = static_cast<uint32_t>(bits >> 32) | hundredths;
    if (Bits(DecodeRk(candidate)) == Bits(value)) {
      rk = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

double DecodeRk(uint32_t rk) {
  const uint32_t value_bits = rk & kRkValueBits;
  // Dividing the signed value by 4 instead of shifting keeps negative numbers exact, so -3 stored
  // as -12 decodes to -3.
  const double v =
      (rk & kRkWhole) != 0
          ? static_cast<double>(static_cast<int32_t>(value_bits) / 4)
          : base::BitCast<double>(static_cast<uint64_t>(value_bits) << 32);
  return (rk & kRkHundredths) != 0 ? v / 100 : v;
}

bool EncodeRk(double value, uint32_t& rk) {
  if (!std::isfinite(value)) return false;
  return RkForm(value, value, 0, rk) ||
         RkForm(value, value * 100, kRkHundredths, rk);
}

}  // namespace sheetapp::biff
