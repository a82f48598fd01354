#pragma once
// What the 32-bit build (WebAssembly, whose size_t is 32 bits and whose C++ library is older) needs
// spelled out. Natively both compile to what they replace: the same instructions, the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// std::bit_cast, which the WebAssembly build's C++ library lacks: the compilers' builtin under it.
template <typename To, typename From>
  requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>)
constexpr To bitCast(const From& from) {
  return __builtin_bit_cast(To, from);
}

// A position, count or size held in 64 bits, as a size_t. Every caller has bounded it by bytes in
// memory first, so it fits where size_t is narrower; one that did not would be a broken invariant,
// and stops the program rather than wrap to a wrong place. Where size_t is as wide there is nothing
// to check.
template <typename T>
  requires std::is_integral_v<T>
constexpr size_t toSize(T value) {
  if constexpr (sizeof(T) > sizeof(size_t)) {
    if (value < 0 || static_cast<uint64_t>(value) > SIZE_MAX) std::abort();
  }
  return static_cast<size_t>(value);
}
