#include "pipeline/tokens/codepage.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string>

#include "pipeline/errors/errors.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace upright {

// No page known today has a lead byte below 0x80.
bool codepage_detail::some_lead_byte_below_0x80 = false;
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

// Pages in which every character is one byte: no byte is a lead byte.
constexpr int single_byte_pages[] = {437,  850,  852,  855,  857,  866,  874,  1250,
                                     1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

constexpr std::array<bool, 256> table_for(const DoubleBytePage& page) {
  std::array<bool, 256> table{};
  for (const LeadRange& r : page.ranges)
    for (int b = r.first; b <= r.last; ++b) table[static_cast<std::size_t>(b)] = true;
  return table;
}

// Shift-JIS until a run chooses otherwise.
std::array<bool, 256> lead_table = table_for(double_byte_pages[0]);

void lead_table_changed() {
  codepage_detail::some_lead_byte_below_0x80 = false;
  for (std::size_t b = 0; b < 0x80; ++b)
    codepage_detail::some_lead_byte_below_0x80 =
        codepage_detail::some_lead_byte_below_0x80 || lead_table[b];
}

std::string accepted_pages() {
  std::string list;
  for (const auto& p : double_byte_pages) list += std::to_string(p.number) + ", ";
  for (int p : single_byte_pages) list += std::to_string(p) + ", ";
  list.resize(list.size() - 2);
  return list;
}

[[noreturn]] void unknown_page(std::string_view text) {
  throw code_page_failure(text, accepted_pages());
}

}  // namespace

bool is_lead_byte(unsigned char byte) {
  return lead_table[byte];
}

const std::array<bool, 256>& lead_byte_table() {
  return lead_table;
}

void select_code_page(int code_page) {
  for (const auto& p : double_byte_pages) {
    if (p.number == code_page) {
      lead_table = table_for(p);
      lead_table_changed();
      return;
    }
  }
  for (int p : single_byte_pages) {
    if (p == code_page) {
      lead_table = {};
      lead_table_changed();
      return;
    }
  }
  unknown_page(std::to_string(code_page));
}

void select_code_page_from_setting(std::optional<std::string_view> setting) {
#ifdef _WIN32
  // The active code page cannot change during a run, so asking once per byte value here gives
  // the same answers as asking for every byte of the file.
  (void)setting;
  for (int b = 0; b < 256; ++b)
    lead_table[static_cast<std::size_t>(b)] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
  lead_table_changed();
#else
  if (!setting || setting->empty()) {
    select_code_page(932);
    return;
  }
  int page = 0;
  const char* first = setting->data();
  const char* last = first + setting->size();
  auto [ptr, ec] = std::from_chars(first, last, page);
  if (ec != std::errc() || ptr != last) unknown_page(*setting);
  try {
    select_code_page(page);
  } catch (const std::runtime_error&) {
    unknown_page(*setting);
  }
#endif
}

}  // namespace upright
