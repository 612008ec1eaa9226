#include "pipeline/passes/content_hash.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace upright {

namespace {

// Odd 64-bit constants with bits spread evenly: multiplying by one is a bijection that moves
// every bit of a word into the higher ones.
constexpr std::uint64_t spread_1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t spread_2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t spread_3 = 0x165667B19E3779F9;

// The eight bytes at p as a little-endian number, whatever the machine's byte order, so that
// the fingerprint is the same everywhere.
inline std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The last n (< 8) bytes at p, zero-padded: the total length, counted in, tells the padding
// from zero bytes.
inline std::uint64_t tail_at(const char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return word;
}

// One word into one lane. For a fixed lane it is a bijection of the word, and for a fixed word
// one of the lane: two lanes that differ stay different whatever follows.
inline std::uint64_t absorb(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * spread_2, 31) * spread_1;
}

// A word into the joined state after the lanes, for the bytes that fill no whole block.
inline std::uint64_t absorb_late(std::uint64_t state, std::uint64_t word) {
  return std::rotl(state ^ absorb(0, word), 27) * spread_1 + spread_3;
}

// Every bit of the state spread over every bit of the result.
inline std::uint64_t finish(std::uint64_t state) {
  state ^= state >> 33;
  state *= spread_2;
  state ^= state >> 29;
  state *= spread_3;
  return state ^ (state >> 32);
}

}  // namespace

std::uint64_t content_hash(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Four lanes of 32-byte blocks, independent of each other, so that the multiplications of
  // one block overlap.
  std::uint64_t a = spread_1 + spread_2, b = spread_2, c = 0, d = 0 - spread_1;
  for (; n >= 32; p += 32, n -= 32) {
    a = absorb(a, word_at(p));
    b = absorb(b, word_at(p + 8));
    c = absorb(c, word_at(p + 16));
    d = absorb(d, word_at(p + 24));
  }
  std::uint64_t state = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18);
  state += bytes.size();
  for (; n >= 8; p += 8, n -= 8) state = absorb_late(state, word_at(p));
  if (n != 0) state = absorb_late(state, tail_at(p, n));
  return finish(state);
}

}  // namespace upright
