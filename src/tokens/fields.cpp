// Cutting a record line into its fields.

#include <array>
#include <bit>
#include <cstdint>

#include "tokens/codepage.h"
#include "tokens/tokens.h"
#include "tokens/word_bytes.h"

namespace upright {

namespace {

// The lowest byte of word that is a space or has its top bit set, as a bit mask of its top
// bit; 0 when there is none. Bytes above the lowest one may be marked wrongly, so only the
// lowest counts. Needs a little-endian load.
std::uint64_t first_space_or_high(std::uint64_t word) {
  const std::uint64_t x = word ^ every_byte(' ');
  const std::uint64_t zero = (x - every_byte(1)) & ~x;
  const std::uint64_t marks = (zero | word) & every_byte(0x80);
  return marks & (~marks + 1);
}

// The first byte from i on that is a space or may be a lead byte, or size; plain bytes are
// passed over eight at a time. Only for code pages without lead bytes below 0x80.
std::size_t skip_plain_bytes(const char* p, std::size_t i, std::size_t size) {
  while (i + 8 <= size) {
    const std::uint64_t mark = first_space_or_high(load8(p + i));
    if (mark != 0) return i + static_cast<std::size_t>(std::countr_zero(mark)) / 8;
    i += 8;
  }
  return i;
}

}  // namespace

std::size_t split_into(std::string_view text, std::span<std::string_view> fields,
                       const CodePage& code_page, bool* ends_in_lead) {
  const std::array<bool, 256>& lead = code_page.lead_bytes();
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  bool lone_lead = false;
  const bool skip_words =
      std::endian::native == std::endian::little && !code_page.has_lead_byte_below_0x80();
  while (i < size) {
    if (skip_words && (i = skip_plain_bytes(p, i, size)) >= size) break;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == ' ') {
      if (count < fields.size()) fields[count] = std::string_view(p + start, i - start);
      ++count;
      start = ++i;
    } else if (lead[c]) {
      // The byte after a lead byte belongs to its character, whatever it is.
      if (i + 1 == size) lone_lead = true;
      i += 2;
    } else {
      ++i;
    }
  }
  if (count < fields.size()) fields[count] = std::string_view(p + start, size - start);
  if (ends_in_lead) *ends_in_lead = lone_lead;
  return count + 1;
}

}  // namespace upright
