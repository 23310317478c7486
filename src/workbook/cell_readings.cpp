/*
 * Turns a cell's automation value into what a column holds: numbers out of range raise a
 * conversion error naming the value, and text is converted to Windows-1251, then matched in upper
 * case against a prepared table or copied into the caller's buffer.
 */
#include "cell_readings.h"

#include <cstring>
#include <stdexcept>

#include "ole/automation_error.h"
#include "ole/variant_conv.h"
#include "base/cp1251.h"

namespace workbook::detail {

void FailTooLarge(const ole::Variant& v) {
  throw ole::ConversionError("число " + ole::VarToText(v) +
                             " слишком велико по абсолютной величине");
}

std::string ReadText(const ole::Variant& v) {
  // A text cell, by far the usual case, is converted without a copy first.
  if (v.type() == ole::VarType::Str) return base::cp1251::FromUtf8(v.AsStr());
  return base::cp1251::FromUtf8(ole::VarToText(v));
}

bool MatchText(const ole::Variant& v, const std::string* upper,
               std::initializer_list<uint8_t> order, uint8_t& index) {
  // Upper-cased once; `order` sets priority, so when two table entries are equal the earlier one
  // in `order` wins.
  const std::string text = base::cp1251::ToUpper(ReadText(v));
  for (uint8_t i : order) {
    if (text == upper[i]) {
      index = i;
      return true;
    }
  }
  return false;
}

// The buffer must hold size + 1 bytes, since the terminating zero goes after up to `size` copied
// bytes.
void CopyName(const ole::Variant& v, char* name, uint32_t size) {
  if (name == nullptr) throw std::invalid_argument("нет буфера для названия");
  const std::string text = ReadText(v);
  size_t n = 0;
  while (n < size && n < text.size() && text[n] != '\0') {
    name[n] = text[n];
    ++n;
  }
  name[n] = '\0';
}

double Quotient(uint32_t whole, unsigned divisor) {
  return static_cast<double>(static_cast<long double>(whole) /
                             static_cast<long double>(divisor));
}

}  // namespace workbook::detail
