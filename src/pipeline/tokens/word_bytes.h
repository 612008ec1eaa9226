#pragma once
// Eight bytes of text at once in a 64-bit word, for the field and number scanners. The word
// tricks assume a little-endian load; callers check std::endian::native.

#include <cstdint>
#include <cstring>

namespace upright {

// The byte b in every byte of a word.
constexpr std::uint64_t every_byte(unsigned char b) {
  return 0x0101010101010101u * b;
}

// The eight bytes at p, the first in the lowest byte on a little-endian machine.
inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Marks the top bit of every byte of a word, from which '0' has been taken off each byte,
// that held no digit. Borrows and carries spoil only the bytes above a byte that held no
// digit, so only the lowest mark is sure.
constexpr std::uint64_t non_digit_marks(std::uint64_t values) {
  return (values | (values + every_byte(0x80 - 10))) & every_byte(0x80);
}

}  // namespace upright
