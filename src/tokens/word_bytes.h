#pragma once
// Eight bytes of text at once in a 64-bit word, for the field and number scanners, and the
// place of a mask's lowest set bit, for every scanner that marks bytes in a mask (the line
// walks' too). The word tricks assume a little-endian load; callers check std::endian::native.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// The place of the lowest set bit of a word that has one (64 or 32 bits), for use as an
// offset. GCC widens the int of std::countr_zero by sign, an instruction more at every such
// use; a bsf writes the whole register.
template <class Word>
inline std::size_t lowest_set_bit(Word word) {
  static_assert(std::is_same_v<Word, std::uint64_t> || std::is_same_v<Word, std::uint32_t>);
#if defined(__x86_64__) && defined(__GNUC__)
  std::size_t bit;
  if constexpr (sizeof(Word) == 8) {
    asm("bsf %1, %0" : "=r"(bit) : "rm"(word));
  } else {
    asm("bsf %k1, %k0" : "=r"(bit) : "rm"(word));
  }
  return bit;
#else
  return static_cast<std::size_t>(std::countr_zero(word));
#endif
}

}  // namespace upright
