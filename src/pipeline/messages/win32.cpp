#include <windows.h>

#include <climits>
#include <cstdio>
#include <new>
#include <span>
#include <string>

#include "pipeline/messages/messages.h"

namespace upright {

namespace {

// Room on the stack for any line upright writes of itself, so that a line still goes out when
// memory has run out. Longer lines (a long argument or path) take memory.
constexpr int line_room = 2048;

// The number of UTF-16 characters text takes when read in code_page; -1 when it does not
// convert.
int wide_length(UINT code_page, std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
  const int length =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  return length > 0 ? length : -1;
}

// The pieces read in code_page and joined in UTF-16: in stack when they fit, else in heap.
// Empty when a piece does not convert or a long line finds no memory.
std::wstring_view widen(UINT code_page, std::initializer_list<std::string_view> pieces,
                        std::span<wchar_t> stack, std::wstring& heap) noexcept {
  std::size_t length = 0;
  for (const std::string_view piece : pieces) {
    const int n = wide_length(code_page, piece);
    if (n < 0) return {};
    length += static_cast<std::size_t>(n);
  }
  wchar_t* out = stack.data();
  if (length > stack.size()) {
    try {
      heap.resize(length);
    } catch (const std::bad_alloc&) {
      return {};
    }
    out = heap.data();
  }
  std::size_t at = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    at += static_cast<std::size_t>(MultiByteToWideChar(code_page, 0, piece.data(),
                                                       static_cast<int>(piece.size()), out + at,
                                                       static_cast<int>(length - at)));
  }
  return {out, at};
}

// The pieces as they are: the system's own texts are in the ANSI code page already.
void write_as_they_are(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stderr);
  // Standard error is in text mode: the line ends in CR LF.
  std::fputc('\n', stderr);
}

// The line in the ANSI code page, as a program's output redirected to a file is read. Left out
// when that page has no characters for it: a line of question marks says nothing.
void write_ansi_line(std::wstring_view wide) {
  const int length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  // The UTF-8 page takes no question about lossy conversion, and loses nothing.
  BOOL* const ask = GetACP() == CP_UTF8 ? nullptr : &lossy;
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, ask);
  if (size <= 0 || lossy) return;
  char stack[2 * line_room];
  std::string heap;
  char* ansi = stack;
  if (size > static_cast<int>(sizeof stack)) {
    heap.resize(static_cast<std::size_t>(size));
    ansi = heap.data();
  }
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi, size, nullptr, nullptr);
  write_as_they_are({std::string_view(ansi, static_cast<std::size_t>(size))});
}

// wide in UTF-8.
std::string utf8_of(std::wstring_view wide) {
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The line to a console in UTF-16, which it shows as it is, whatever its code page.
void write_console_line(HANDLE console, std::wstring_view wide) {
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  WriteConsoleW(console, L"\r\n", 2, &written, nullptr);
}

}  // namespace

Language user_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::japanese
                                                                    : Language::english;
}

std::string current_folder() {
  const DWORD room = GetCurrentDirectoryW(0, nullptr);
  if (room == 0) return {};
  std::wstring wide(room, L'\0');
  const DWORD length = GetCurrentDirectoryW(room, wide.data());
  if (length == 0 || length >= room) return {};
  return utf8_of(std::wstring_view(wide.data(), length));
}

std::string system_text_in_utf8(std::string_view text) {
  wchar_t stack[line_room];
  std::wstring heap;
  const std::wstring_view wide = widen(CP_ACP, {text}, stack, heap);
  std::string utf8 = wide.empty() ? std::string() : utf8_of(wide);
  return utf8.empty() ? std::string(text) : utf8;
}

std::string utf8_in_system_text(std::string_view text) {
  wchar_t stack[line_room];
  std::wstring heap;
  const std::wstring_view wide = widen(CP_UTF8, {text}, stack, heap);
  if (wide.empty()) return std::string(text);
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string(text);
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), size, nullptr, nullptr);
  return ansi;
}

bool write_out(std::string_view text) noexcept {
  std::fflush(stdout);
  wchar_t stack[line_room];
  std::wstring heap;
  const std::wstring_view wide = widen(CP_UTF8, {text}, stack, heap);
  if (wide.empty()) return text.empty();
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) != 0) {
    DWORD written = 0;
    return WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }
  const int length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  BOOL* const ask = GetACP() == CP_UTF8 ? nullptr : &lossy;
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, ask);
  if (size <= 0 || lossy) return false;
  try {
    std::string ansi(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), size, nullptr, nullptr);
    // Standard output is in text mode: every line ends in CR LF.
    return std::fwrite(ansi.data(), 1, ansi.size(), stdout) == ansi.size() &&
           std::fflush(stdout) == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void write_line(LineCode code, std::initializer_list<std::string_view> pieces) noexcept {
  std::fflush(stderr);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(err, &mode) != 0;
  if (!console && code == LineCode::system) return write_as_they_are(pieces);
  wchar_t stack[line_room];
  std::wstring heap;
  const std::wstring_view wide =
      widen(code == LineCode::utf8 ? CP_UTF8 : CP_ACP, pieces, stack, heap);
  if (wide.empty()) {
    // An English line is never left out: as it is, it says at least what a script reads.
    if (code == LineCode::system) write_as_they_are(pieces);
    return;
  }
  if (console) return write_console_line(err, wide);
  try {
    write_ansi_line(wide);
  } catch (const std::bad_alloc&) {
    // A long Japanese line and no memory: the English line has said why.
  }
}

}  // namespace upright
