#include "pipeline/tokens.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pipeline/codepage.h"

namespace upright {

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A lead byte as the very last byte is a character of its own.
    const bool pair = is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    const std::size_t width = pair ? 2 : 1;
    if (text.substr(i, width) == delimiter) {
      fields.push_back(text.substr(start, i - start));
      start = i + width;
    }
    i += width;
  }
  fields.push_back(text.substr(start));
  return fields;
}

double parse_number(std::string_view field) {
  const std::string text(field);  // strtod needs the terminating NUL
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) throw std::invalid_argument(std::string(invalid_argument_message));
  if (errno == ERANGE) throw std::out_of_range(std::string(out_of_range_message));
  return value;
}

std::string format_number(double value) {
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  return text;
}

std::string rebuild(std::initializer_list<std::string_view> pieces) {
  std::string line;
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) line += ' ';
    line += piece;
    first = false;
  }
  return line;
}

}  // namespace upright
