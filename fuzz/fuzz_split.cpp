// Cutting lines into fields on arbitrary text, in every code page upright knows and in one with
// lead bytes below 0x80 (which the word-at-a-time scan must step aside for). Input: one header
// byte (low three bits: how many fields split_into is given room for; bit 3: the next byte is
// split's delimiter, else a space), then the text.
// Checked in every page:
// - split_into, which the program cuts its lines with, against split, the plain statement of
//   the rule: the same number of fields, the same first ones, and whether the text ends in a
//   lead byte standing alone;
// - split's own invariants: the fields and the delimiters between them give back the text;
//   every cut lies on a character boundary at a delimiter character, and no field holds one;
//   with no lead byte that swallows a delimiter byte, there is one field more than delimiter
//   bytes; a page without lead bytes swallows none.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "support/fields.h"
#include "tokens/codepage.h"
#include "tokens/tokens.h"

namespace {

using upright::CodePage;
using upright::fuzz::finding;
using upright::fuzz::printable;

// A page no system has: the digits, the space's neighbours and a few letters are lead bytes.
CodePage low_lead_page() {
  std::array<bool, 256> lead{};
  for (const unsigned char b : std::string_view("0123456789!-.exX\x81\xfe")) lead[b] = true;
  return CodePage(lead);
}

// The pages to cut in, each with a name for the findings.
std::vector<std::pair<std::string, CodePage>> pages() {
  std::vector<std::pair<std::string, CodePage>> all;
  for (const int number : upright::known_code_pages())
    all.emplace_back(std::to_string(number), *upright::code_page_numbered(number));
  all.emplace_back("a page with lead bytes below 0x80", low_lead_page());
  return all;
}

bool has_lead_bytes(const CodePage& page) {
  const auto& lead = page.lead_bytes();
  return std::find(lead.begin(), lead.end(), true) != lead.end();
}

// The width of the character that starts at each byte, 0 inside a character: a lead byte with
// a byte after it starts two bytes.
std::vector<std::size_t> character_widths(std::string_view text, const CodePage& page) {
  std::vector<std::size_t> widths(text.size(), 0);
  std::size_t i = 0;
  while (i < text.size()) {
    const bool pair = page.is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    widths[i] = pair ? 2 : 1;
    i += widths[i];
  }
  return widths;
}

// Whether the last character of text is a lead byte with nothing after it.
bool ends_in_lone_lead(std::string_view text, const std::vector<std::size_t>& widths,
                       const CodePage& page) {
  return !text.empty() && widths.back() == 1 &&
         page.is_lead_byte(static_cast<unsigned char>(text.back()));
}

// What was cut and how, for a finding: made only when there is one.
struct Cut {
  std::string_view text;
  std::string_view delimiter;
  const std::string& page_name;

  std::string where(const char* function) const {
    return std::string(function) + "('" + printable(text) + "', '" + printable(delimiter) +
           "') in " + page_name;
  }
};

// split_into against split(text, " ") with room for `room` fields.
void check_split_into(std::string_view text, std::size_t room, const CodePage& page,
                      const Cut& cut) {
  const auto where = [&] { return cut.where("split_into"); };
  const std::vector<std::string_view> expected = upright::split(text, " ", page);
  std::array<std::string_view, 8> fields{};
  bool ends_in_lead = false;
  const std::size_t count =
      upright::split_into(text, std::span(fields.data(), room), page, &ends_in_lead);
  if (count != expected.size())
    finding(where() + " counts " + std::to_string(count) + " fields, split " +
            std::to_string(expected.size()));
  for (std::size_t k = 0; k < std::min(room, count); ++k)
    if (fields[k].data() != expected[k].data() || fields[k].size() != expected[k].size())
      finding(where() + ": field " + std::to_string(k) + " is not split's");
  if (ends_in_lead != ends_in_lone_lead(text, character_widths(text, page), page))
    finding(where() + " is wrong about a lone lead byte at the end");
}

// Every field lies between two delimiters, or the text's ends, and holds none.
void check_cuts(std::string_view text, std::string_view delimiter,
                const std::vector<std::string_view>& fields, const std::vector<std::size_t>& widths,
                const Cut& cut) {
  const auto where = [&] { return cut.where("split"); };
  const auto is_delimiter_at = [&](std::size_t i) {
    return i < text.size() && text.substr(i, widths[i]) == delimiter;
  };
  const char* const begin = text.data();
  const char* expected_start = begin;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const auto field = [&] { return "field " + std::to_string(k); };
    if (fields[k].data() != expected_start) finding(where() + ": " + field() + " is out of place");
    const std::size_t first = static_cast<std::size_t>(fields[k].data() - begin);
    const std::size_t end = first + fields[k].size();
    if (end > text.size()) finding(where() + ": " + field() + " overruns");
    for (std::size_t i = first; i < end; ++i)
      if (is_delimiter_at(i)) finding(where() + ": " + field() + " holds a delimiter");
    if (k + 1 == fields.size() && end != text.size())
      finding(where() + ": the last field stops short");
    if (k + 1 != fields.size() && !is_delimiter_at(end))
      finding(where() + ": cut after " + field() + " is no delimiter");
    expected_start = fields[k].data() + fields[k].size() + delimiter.size();
  }
}

// split's invariants in one page.
void check_split(std::string_view text, std::string_view delimiter, const CodePage& page,
                 const Cut& cut) {
  const auto where = [&] { return cut.where("split"); };
  const std::string copy(text);
  const std::vector<std::string_view> fields = upright::split(text, delimiter, page);
  if (text != copy) finding(where() + " changed its text");
  if (fields.empty()) finding(where() + " gave no field");
  const std::vector<std::size_t> widths = character_widths(text, page);
  check_cuts(text, delimiter, fields, widths, cut);
  bool swallowed = false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == delimiter[0] && text.substr(i, widths[i]) != delimiter) swallowed = true;
  const auto delimiters =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter[0]));
  if (!swallowed && fields.size() != delimiters + 1)
    finding(where() + ": " + std::to_string(fields.size()) + " fields for " +
            std::to_string(delimiters) + " delimiters");
  if (!has_lead_bytes(page) && swallowed)
    finding(where() + ": a single-byte page swallowed a delimiter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::vector<std::pair<std::string, CodePage>> all_pages = pages();
  const unsigned char header = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string delimiter = " ";
  if ((header & 8u) && !rest.empty()) {
    delimiter = std::string(1, rest[0]);
    rest.remove_prefix(1);
  }
  const std::string text(rest);
  const std::size_t room = header & 7u;
  for (const auto& [name, page] : all_pages) {
    check_split_into(text, room, page, Cut{text, " ", name});
    check_split(text, delimiter, page, Cut{text, delimiter, name});
  }
  return 0;
}
