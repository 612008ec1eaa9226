#include "tokens/codepage.h"

#include <array>

#ifdef _WIN32
#include <windows.h>
#endif

namespace upright {
namespace {

struct LeadRange {
  unsigned char first, last;
};

struct DoubleBytePage {
  int number;
  LeadRange ranges[2];
};

// Lead-byte ranges of the double-byte pages, as the system's tables give them.
constexpr DoubleBytePage double_byte_pages[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}}},  // Shift-JIS
    {936, {{0x81, 0xFE}, {0x81, 0xFE}}},  // GBK
    {949, {{0x81, 0xFE}, {0x81, 0xFE}}},  // Unified Hangul
    {950, {{0x81, 0xFE}, {0x81, 0xFE}}},  // Big5
};

// The known pages, double-byte first, then those in which every character is one byte: no
// byte of these is a lead byte.
constexpr int known_pages[] = {932, 936,  949,  950,  437,  850,  852,  855,  857,  866,
                               874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

constexpr CodePage page_of(const DoubleBytePage& page) {
  std::array<bool, 256> table{};
  for (const LeadRange& r : page.ranges)
    for (int b = r.first; b <= r.last; ++b) table[static_cast<std::size_t>(b)] = true;
  return CodePage(table);
}

}  // namespace

std::span<const int> known_code_pages() {
  return known_pages;
}

std::optional<CodePage> code_page_numbered(int number) {
  for (const DoubleBytePage& p : double_byte_pages)
    if (p.number == number) return page_of(p);
  for (const int p : known_pages)
    if (p == number) return CodePage({});
  return std::nullopt;
}

#ifdef _WIN32
CodePage system_code_page() {
  // The active code page cannot change during a run, so asking once per byte value gives the
  // same answers as asking for every byte of the file.
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[static_cast<std::size_t>(b)] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
  return CodePage(table);
}
#endif

}  // namespace upright
