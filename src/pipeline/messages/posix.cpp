#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipeline/messages/messages.h"
#include "pipeline/settings/environment.h"

namespace upright {

Language user_language() {
  return language_from_locale(environment("LC_ALL"), environment("LC_MESSAGES"),
                              environment("LANG"));
}

std::string current_folder() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::string system_text_in_utf8(std::string_view text) {
  // upright never sets a locale, so strerror's texts are the C locale's English ones.
  return std::string(text);
}

std::string utf8_in_system_text(std::string_view text) {
  return std::string(text);
}

bool write_out(std::string_view text) noexcept {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

void write_line(LineCode, std::initializer_list<std::string_view> pieces) noexcept {
  // Japanese only where the locale says UTF-8, and the system's texts are English: every line
  // goes as it is, in one write where it fits, so that no other output splits it.
  char line[4096];
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (piece.size() > sizeof line - 1 - size) {
      for (const std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), stderr);
      std::fputc('\n', stderr);
      return;
    }
    std::memcpy(line + size, piece.data(), piece.size());
    size += piece.size();
  }
  line[size++] = '\n';
  std::fwrite(line, 1, size, stderr);
}

}  // namespace upright
