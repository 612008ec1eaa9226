#include <cstdio>

#include "pipeline/messages/messages.h"
#include "pipeline/settings/environment.h"

namespace upright {

Language user_language() {
  return language_from_locale(environment("LC_ALL"), environment("LC_MESSAGES"),
                              environment("LANG"));
}

std::string system_text_in_utf8(std::string_view text) {
  // upright never sets a locale, so strerror's texts are the C locale's English ones.
  return std::string(text);
}

void write_user_line(std::string_view utf8) noexcept {
  // Japanese only where the locale says UTF-8, so the bytes go as they are.
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace upright
