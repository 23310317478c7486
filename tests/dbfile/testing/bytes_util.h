// Small helpers for tests that compare database bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// "21 00 08" -> {0x21, 0x00, 0x08}; blanks are ignored.
inline Bytes Hex(const std::string& Text) {
  // Characters that are not hex digits are skipped, so "2100" and "21 00" give the same bytes.
  Bytes out;
  int nibbles = 0;
  unsigned acc = 0;
  for (char c : Text) {
    unsigned v;
    if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
    else continue;
    // Shift binds tighter than |, so "2" then "1" gives (0x2 << 4) | 0x1 = 0x21.
    acc = acc << 4 | v;
    if (++nibbles == 2) {
      out.push_back(static_cast<uint8_t>(acc));
      nibbles = 0;
      acc = 0;
    }
  }
  // An odd digit left over at the end is dropped.
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies size() bytes, so zeros inside the string are kept.
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string ToHex(const Bytes& b) {
  std::string out;
  // Two digits, a blank and the terminator; each byte becomes "XX " in upper case, so failures
  // print readable hex.
  char buf[4];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    out += buf;
  }
  return out;
}

}  // namespace testing_support
