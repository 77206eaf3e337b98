#pragma once
// Flag words: a 32-bit integer whose bit n (0 to 31) is one flag. A bit number outside 0..31 reads
// as clear and changes nothing.
#include <concepts>

namespace sorvelin {

template <std::integral T>
requires(sizeof(T) == 4) constexpr bool BitSet(T value, int n) {
  return n >= 0 && n < 32 && ((static_cast<unsigned>(value) >> n) & 1u) != 0;
}

template <std::integral T>
requires(sizeof(T) == 4) constexpr T SetBit(T value, int n) {
  return n >= 0 && n < 32 ? static_cast<T>(static_cast<unsigned>(value) | (1u << n)) : value;
}

template <std::integral T>
requires(sizeof(T) == 4) constexpr T ClearBit(T value, int n) {
  return n >= 0 && n < 32 ? static_cast<T>(static_cast<unsigned>(value) & ~(1u << n)) : value;
}

}  // namespace sorvelin
