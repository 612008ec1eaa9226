#pragma once
// How a fuzz input chooses its code page and what a finding looks like.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tokens/codepage.h"

namespace upright::fuzz {

// The double-byte pages with their different lead-byte ranges, and one without lead bytes.
inline constexpr int code_pages[] = {932, 936, 949, 950, 1252};

// The code page that the low three bits of the header byte name.
inline CodePage page_from(unsigned char header) {
  return *code_page_numbered(code_pages[(header & 7u) % std::size(code_pages)]);
}

// Reports a finding with the input that caused it; libFuzzer saves the input on the abort.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  return s;
}

}  // namespace upright::fuzz
