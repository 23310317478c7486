// The bits of one value read as another type of the same size, as
// std::bit_cast does; the libc++ of Debian's emscripten has no
// std::bit_cast, while both compilers have the builtin it is made of.
#pragma once

#include <type_traits>

namespace base {

template <typename To, typename From>
constexpr To BitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  static_assert(std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}

}  // namespace base
