// split's invariants on arbitrary text in every kind of code page. Input: one header byte (low
// three bits: the code page; bit 3: the next byte is the delimiter, else a space), then the
// text. Checked: the fields and the delimiters between them give back the text; every cut
// lies on a character boundary at a delimiter character, and no field holds one; with no lead
// byte that swallows a delimiter byte, there is one field more than delimiter bytes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "pipeline/tokens/codepage.h"
#include "pipeline/tokens/tokens.h"

namespace {

using upright::fuzz::finding;
using upright::fuzz::printable;

// The width of the character that starts at each byte, 0 inside a character: a lead byte with
// a byte after it starts two bytes.
std::vector<std::size_t> character_widths(std::string_view text) {
  std::vector<std::size_t> widths(text.size(), 0);
  std::size_t i = 0;
  while (i < text.size()) {
    const bool pair =
        upright::is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    widths[i] = pair ? 2 : 1;
    i += widths[i];
  }
  return widths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char header = data[0];
  const int page = upright::fuzz::select_page_from(header);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string delimiter = " ";
  if ((header & 8u) && !rest.empty()) {
    delimiter = std::string(1, rest[0]);
    rest.remove_prefix(1);
  }
  const std::string text(rest);
  const std::string copy = text;
  const auto fields = upright::split(text, delimiter);
  const std::string where =
      "split('" + printable(text) + "', '" + printable(delimiter) + "') in " + std::to_string(page);
  if (text != copy) finding(where + " changed its text");
  if (fields.empty()) finding(where + " gave no field");

  const std::vector<std::size_t> widths = character_widths(text);
  const auto is_delimiter_at = [&](std::size_t i) {
    return i < text.size() && text.substr(i, widths[i]) == delimiter;
  };
  const char* const begin = text.data();
  const char* expected_start = begin;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].data() != expected_start)
      finding(where + ": field " + std::to_string(k) + " does not follow its delimiter");
    const std::size_t first = static_cast<std::size_t>(fields[k].data() - begin);
    const std::size_t end = first + fields[k].size();
    if (end > text.size()) finding(where + ": field " + std::to_string(k) + " overruns");
    for (std::size_t i = first; i < end; ++i)
      if (is_delimiter_at(i))
        finding(where + ": field " + std::to_string(k) + " holds a delimiter");
    if (k + 1 == fields.size()) {
      if (end != text.size()) finding(where + ": the last field stops short");
    } else {
      if (!is_delimiter_at(end))
        finding(where + ": cut after field " + std::to_string(k) + " is no delimiter");
      expected_start = fields[k].data() + fields[k].size() + delimiter.size();
    }
  }

  bool swallowed = false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == delimiter[0] && !is_delimiter_at(i)) swallowed = true;
  const auto delimiters =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter[0]));
  if (!swallowed && fields.size() != delimiters + 1)
    finding(where + ": " + std::to_string(fields.size()) + " fields for " +
            std::to_string(delimiters) + " delimiters");
  if (page == 1252 && swallowed) finding(where + ": a single-byte page swallowed a delimiter");
  return 0;
}
