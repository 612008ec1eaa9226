#pragma once
// Finding the lines of a text: LF ends a line and a CR directly before it goes with it; the
// last line needs no line end. Any other CR, a CR that ends the text among them, is an
// ordinary byte of its line. Every walk over a drawing (both passes, the cuts between pieces, the
// tests' list of lines) finds its lines through this file, so that all of them agree.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tokens/word_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace upright {

namespace lines_detail {

// The size of the blocks that line feeds are looked for in, a few lines' worth.
inline constexpr std::ptrdiff_t block_bytes = 64;

// Bit i set where p[i] is an LF, for the 64 bytes at p.
inline std::uint64_t line_feeds_in_block(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  auto mask16 = [&](int at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
  };
  return mask16(0) | (mask16(16) << 16) | (mask16(32) << 32) | (mask16(48) << 48);
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  return mask;
#endif
}

// The line from begin to the LF at lf, without a CR directly before the LF.
inline std::string_view line_before(const char* begin, const char* lf) {
  const char* end = lf;
  if (end != begin && end[-1] == '\r') --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// The line from begin to next, just past its line end or at the end of the text. Only an LF
// ends a line: a last line without one keeps all its bytes, a CR at its end included.
inline std::string_view line_ending_at(const char* begin, const char* next) {
  if (next != begin && next[-1] == '\n') return line_before(begin, next - 1);
  return std::string_view(begin, static_cast<std::size_t>(next - begin));
}

}  // namespace lines_detail

// Calls f(line, next) for every line of text in order: line without its line end, next the
// offset in text just past it. Line feeds are looked for a block at a time rather than by a
// call per line: most lines of a drawing are short.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  using namespace lines_detail;
  const char* const first = text.data();
  const char* const last = first + text.size();
  const char* begin = first;
  const char* p = first;
  for (; last - p >= block_bytes; p += block_bytes) {
    for (std::uint64_t mask = line_feeds_in_block(p); mask != 0; mask &= mask - 1) {
      const char* const lf = p + lowest_set_bit(mask);
      f(line_before(begin, lf), static_cast<std::size_t>(lf + 1 - first));
      begin = lf + 1;
    }
  }
  for (; p != last; ++p) {
    if (*p != '\n') continue;
    f(line_before(begin, p), static_cast<std::size_t>(p + 1 - first));
    begin = p + 1;
  }
  if (begin != last) f(line_ending_at(begin, last), text.size());
}

// Calls f(next, number) for every line of text in order, next being the offset in text just
// past the line (and its line end) and number the line's number counted from 1, and
// block(number) after every few lines with the number of the last line so far: the cheap walk
// for a caller that looks at few lines whole. The count stays in a register, not in the
// caller's state.
template <class F, class Block>
void for_each_line_end(std::string_view text, F&& f, Block&& block) {
  using namespace lines_detail;
  const char* const first = text.data();
  const char* const last = first + text.size();
  const char* p = first;
  std::size_t number = 0;
  for (; last - p >= block_bytes; p += block_bytes) {
    std::uint64_t mask = line_feeds_in_block(p);
    if (mask == 0) continue;
    const std::size_t offset = static_cast<std::size_t>(p - first) + 1;
    do {
      f(offset + lowest_set_bit(mask), ++number);
      mask &= mask - 1;
    } while (mask != 0);
    block(number);
  }
  for (; p != last; ++p)
    if (*p == '\n') f(static_cast<std::size_t>(p + 1 - first), ++number);
  if (!text.empty() && last[-1] != '\n') f(text.size(), ++number);
  block(number);
}

// The line that starts at offset begin of text, next being the offset just past its line end
// (or the text's end), without its line end.
inline std::string_view line_at(std::string_view text, std::size_t begin, std::size_t next) {
  return lines_detail::line_ending_at(text.data() + begin, text.data() + next);
}

}  // namespace upright
