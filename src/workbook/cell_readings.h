// How the row operations turn a cell value into the value of a column:
// the number readings of the automation layer, the text reading into
// Windows-1251, the matching of the goods texts and the copying of names.
// A reading that fails raises (ole::ConversionError and kin); it does not
// give a column status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "ole/variant.h"
#include "base/cp1251.h"

namespace workbook::detail {

// A count read from `v` delivered as Value: one past Value's range fails
// the reading, naming the number the cell holds.
[[noreturn]] void FailTooLarge(const ole::Variant& v);
template <class Value>
Value Narrowed(int64_t count, const ole::Variant& v) {
  if (count < std::numeric_limits<Value>::min() ||
      count > std::numeric_limits<Value>::max()) {
    FailTooLarge(v);
  }
  return static_cast<Value>(count);
}

// The cell as Windows-1251 text (unmappable characters as "?").
std::string ReadText(const ole::Variant& v);

// A text table turned to upper case under the Windows-1251 rules, made
// once so that matching a cell costs no conversion of the candidates.
template <size_t N>
std::array<std::string, N> UpperTable(const char* const (&table)[N]) {
  std::array<std::string, N> upper;
  for (size_t i = 0; i < N; ++i) upper[i] = base::cp1251::ToUpper(table[i]);
  return upper;
}

// Compares the cell's text, in upper case, with upper[i] for each i of
// `order` in turn, byte for byte with no trimming; the first equal one
// gives `index`. False when none is equal; `index` is then untouched.
bool MatchText(const ole::Variant& v, const std::string* upper,
               std::initializer_list<uint8_t> order, uint8_t& index);

// The cell's text into the caller's buffer: at most `size` bytes, up to a
// zero byte inside the text, and a zero byte after them.
void CopyName(const ole::Variant& v, char* name, uint32_t size);

// The quotient whole / divisor, worked out in extended precision and
// rounded once more to a double.
double Quotient(uint32_t whole, unsigned divisor);

}  // namespace workbook::detail
