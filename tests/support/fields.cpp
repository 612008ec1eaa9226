#include "support/fields.h"

namespace upright {

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter,
                                    const CodePage& code_page) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A lead byte as the very last byte is a character of its own.
    const bool pair =
        code_page.is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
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

}  // namespace upright
