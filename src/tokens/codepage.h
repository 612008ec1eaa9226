#pragma once
// The lead bytes of a multi-byte code page: a byte that starts a double-byte character takes
// the byte after it into that character, so a space there does not separate fields. A run
// chooses its page once at start and hands it to what cuts lines into fields, as a parse
// takes its options; nothing keeps a page of its own.
//
// What relies on the rule, and so takes a CodePage:
// - split_into (fields.cpp), the cutting itself;
// - read_number_fields (number_reading.cpp), whose one pass over a line's numbers stands in
//   for split_into only where no byte below 0x80 is a lead byte;
// - in records/: read_record and read_record_fields, read_circle and read_circle_fields (the
//   filler's first space joins a line's last field after a lone lead byte), parse_region,
//   PieceRegions, the four rewriters and the dispatch that calls them;
// - the passes, which hand the run's page to all of these.
// The rest is read byte by byte whatever the page: line ends, the first bytes that tell a
// line's kind ("ci", "pt", "lc9", "hq", ...), a text record's first double quote, and the
// number text of one field (parse_number).

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace upright {

class CodePage {
 public:
  // The page whose lead bytes are those marked true.
  explicit constexpr CodePage(const std::array<bool, 256>& lead_bytes) : lead_bytes_(lead_bytes) {
    for (std::size_t b = 0; b < 0x80; ++b)
      lead_byte_below_0x80_ = lead_byte_below_0x80_ || lead_bytes[b];
  }

  // True when byte starts a double-byte character.
  bool is_lead_byte(unsigned char byte) const { return lead_bytes_[byte]; }

  // Every byte's answer at once, for loops that look at every byte of a line.
  const std::array<bool, 256>& lead_bytes() const { return lead_bytes_; }

  // Whether any byte below 0x80 is a lead byte (none is in the pages known today); when none
  // is, ASCII text such as numbers and spaces can be scanned a word at a time.
  bool has_lead_byte_below_0x80() const { return lead_byte_below_0x80_; }

 private:
  std::array<bool, 256> lead_bytes_;
  bool lead_byte_below_0x80_ = false;
};

// The numbers of the pages upright knows: the double-byte ones first, then those in which
// every character is one byte.
std::span<const int> known_code_pages();

// The known page with this number; nothing for any other number.
std::optional<CodePage> code_page_numbered(int number);

// The page of a run whose setting is unset or empty, outside Windows: Shift-JIS.
inline constexpr int default_code_page = 932;

#ifdef _WIN32
// The system's active ANSI code page, as IsDBCSLeadByte answers for it.
CodePage system_code_page();
#endif

}  // namespace upright
