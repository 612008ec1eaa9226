#pragma once
// The lead bytes of the active multi-byte code page. Only split() asks about them.

#include <array>
#include <optional>
#include <string_view>

namespace upright {

// True when byte starts a double-byte character in the active code page.
bool is_lead_byte(unsigned char byte);

// is_lead_byte's answers for every byte at once, for loops that look at every byte of a file.
// Valid until the code page changes.
const std::array<bool, 256>& lead_byte_table();

// Whether any byte below 0x80 is a lead byte; when none is, ASCII text can be scanned a word
// at a time.
namespace codepage_detail {
extern bool some_lead_byte_below_0x80;  // set with the code page, once, before any thread starts
}
inline bool lead_bytes_below_0x80() {
  return codepage_detail::some_lead_byte_below_0x80;
}

// Makes `code_page` the active one for is_lead_byte. Throws std::runtime_error naming the
// accepted values when the page is unknown.
void select_code_page(int code_page);

// Chooses the active code page once at start. On Windows the system's active ANSI code page
// answers and the environment is not read. Elsewhere `setting` is the value of
// UPRIGHT_CODEPAGE: unset or empty means 932; an unknown value throws std::runtime_error.
void select_code_page_from_setting(std::optional<std::string_view> setting);

}  // namespace upright
