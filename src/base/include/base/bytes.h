// Little-endian numbers in byte buffers, as binary file formats lay them
// out: read from a span, written in place, or appended to a vector. The
// bytes are the same on any host, whatever its own byte order. Readers
// check that the span holds the bytes before they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bit_cast.h"

namespace base {

inline uint16_t ReadU16Le(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline uint32_t ReadU32Le(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(ReadU16Le(b, at)) |
         (static_cast<uint32_t>(ReadU16Le(b, at + 2)) << 16);
}

inline uint64_t ReadU64Le(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint64_t>(ReadU32Le(b, at)) |
         (static_cast<uint64_t>(ReadU32Le(b, at + 4)) << 32);
}

// An IEEE 754 double.
inline double ReadF64Le(std::span<const uint8_t> b, size_t at) {
  return base::BitCast<double>(ReadU64Le(b, at));
}

// Into p[0], p[1] ...
inline void WriteU16Le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteU32Le(uint8_t* p, uint32_t v) {
  WriteU16Le(p, static_cast<uint16_t>(v));
  WriteU16Le(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void WriteU64Le(uint8_t* p, uint64_t v) {
  WriteU32Le(p, static_cast<uint32_t>(v));
  WriteU32Le(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void WriteF64Le(uint8_t* p, double v) {
  WriteU64Le(p, base::BitCast<uint64_t>(v));
}

// At the end of `b`.
inline void AppendU16Le(std::vector<uint8_t>& b, uint16_t v) {
  uint8_t bytes[2];
  WriteU16Le(bytes, v);
  b.insert(b.end(), bytes, bytes + sizeof bytes);
}

inline void AppendU32Le(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t bytes[4];
  WriteU32Le(bytes, v);
  b.insert(b.end(), bytes, bytes + sizeof bytes);
}

inline void AppendF64Le(std::vector<uint8_t>& b, double v) {
  uint8_t bytes[8];
  WriteF64Le(bytes, v);
  b.insert(b.end(), bytes, bytes + sizeof bytes);
}

}  // namespace base
