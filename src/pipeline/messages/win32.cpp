#include <windows.h>

#include <cstdio>

#include "pipeline/messages/messages.h"

namespace upright {

namespace {

// Room on the stack for any line upright writes, so that a line still goes out when memory
// has run out.
constexpr int line_room = 2048;

// text in UTF-16 in `wide`; the number of characters, 0 when it does not convert or fit.
int widen(UINT code_page, std::string_view text, wchar_t* wide, int room) {
  if (text.empty() || text.size() > static_cast<std::size_t>(room)) return 0;
  return MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide, room);
}

// The line in the ANSI code page, as a program's output redirected to a file is read. Left out
// when that page has no characters for it: a line of question marks says nothing.
void write_ansi_line(const wchar_t* wide, int length) {
  char ansi[2 * line_room];
  BOOL lossy = FALSE;
  // The UTF-8 page takes no question about lossy conversion, and loses nothing.
  BOOL* const ask = GetACP() == CP_UTF8 ? nullptr : &lossy;
  const int size = WideCharToMultiByte(CP_ACP, 0, wide, length, ansi, sizeof ansi, nullptr, ask);
  if (size <= 0 || lossy) return;
  // Standard error is in text mode: the line ends in CR LF like the English one before it.
  std::fwrite(ansi, 1, static_cast<std::size_t>(size), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

Language user_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::japanese
                                                                    : Language::english;
}

std::string system_text_in_utf8(std::string_view text) {
  wchar_t wide[line_room];
  const int length = widen(CP_ACP, text, wide, line_room);
  if (length <= 0) return std::string(text);
  char utf8[4 * line_room];
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr);
  return size > 0 ? std::string(utf8, static_cast<std::size_t>(size)) : std::string(text);
}

void write_user_line(std::string_view utf8) noexcept {
  wchar_t wide[line_room];
  const int length = widen(CP_UTF8, utf8, wide, line_room - 2);
  if (length <= 0) return;
  std::fflush(stderr);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(err, &mode)) {
    write_ansi_line(wide, length);
    return;
  }
  // A console shows UTF-16 as it is, whatever its code page.
  wide[length] = L'\r';
  wide[length + 1] = L'\n';
  DWORD written = 0;
  WriteConsoleW(err, wide, static_cast<DWORD>(length + 2), &written, nullptr);
}

}  // namespace upright
