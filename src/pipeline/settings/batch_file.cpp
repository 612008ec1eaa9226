#include "pipeline/settings/batch_file.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <wchar.h>

// The C runtime's own reading of the command line in UTF-16, in msvcrt.dll.
extern "C" {
struct _startupinfo;
int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expand,
                   _startupinfo* info);
}
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace upright {

namespace {

constexpr std::string_view utf8_mark = "\xef\xbb\xbf";
constexpr std::string_view blanks = " \t";

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

// True when text is UTF-8 throughout and has a character beyond ASCII: a file that Shift-JIS
// or another ANSI page wrote is hardly ever that.
bool reads_as_utf8(std::string_view text) {
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    beyond_ascii = beyond_ascii || length > 1;
    i += length;
  }
  return beyond_ascii;
}

// The edit distance of a and b, letters compared without case; both are short names.
std::size_t distance(std::string_view a, std::string_view b) {
  std::array<std::size_t, 16> row{};
  if (b.size() >= row.size()) return b.size();
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The letters of a name, as a person meant them: quotes and other marks left out.
std::string letters_of(std::string_view name) {
  std::string letters;
  for (const char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
  return letters;
}

// A set command's operand, as cmd reads it: in quotes, what lies between the first quote and
// the last (anything after the last is no part of it); without, the rest of the line.
std::string_view operand_of(std::string_view rest) {
  if (!rest.starts_with('"')) return rest;
  rest.remove_prefix(1);
  const std::size_t last = rest.rfind('"');
  return last == std::string_view::npos ? rest : rest.substr(0, last);
}

// What one line says, when it is a set command: the line from its first word, and its name
// and value. Nothing for any other line.
struct SetLine {
  std::string_view line, name, value;
  bool has_value;
};
std::optional<SetLine> set_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  line.remove_prefix(first);
  if (line.size() < 4 || !same_letters(line.substr(0, 3), "set") ||
      blanks.find(line[3]) == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = line.substr(4);
  rest.remove_prefix(std::min(rest.find_first_not_of(blanks), rest.size()));
  const std::string_view operand = operand_of(rest);
  const std::size_t equals = operand.find('=');
  if (equals == std::string_view::npos) return SetLine{line, operand, {}, false};
  return SetLine{line, operand.substr(0, equals), operand.substr(equals + 1), true};
}

// True when value ends in a percent sign, after any spaces, as the file's encoding writes it.
bool percentage(std::string_view value, bool utf8) {
  value = value.substr(0, value.find_last_not_of(' ') + 1);
  return value.ends_with('%') || value.ends_with(utf8 ? "\xef\xbc\x85" : "\x81\x93");
}

#ifdef _WIN32
// The command line's arguments in UTF-16, as the C runtime reads them for a wide main.
std::optional<std::vector<std::wstring>> wide_arguments() {
  int count = 0;
  wchar_t** arguments = nullptr;
  wchar_t** environment = nullptr;
  int new_mode[1] = {0};
  if (__wgetmainargs(&count, &arguments, &environment, 0,
                     reinterpret_cast<_startupinfo*>(new_mode)) < 0)
    return std::nullopt;
  return std::vector<std::wstring>(arguments, arguments + count);
}
#endif

// The file argument index names, opened for reading in binary; null when it is no regular
// file (a folder, a device or a pipe, which would wait for ever) or cannot be opened.
std::FILE* open_regular_file(char** argv, int index) {
#ifdef _WIN32
  const std::optional<std::vector<std::wstring>> wide = wide_arguments();
  if (wide && static_cast<int>(wide->size()) > index) {
    const wchar_t* const path = (*wide)[static_cast<std::size_t>(index)].c_str();
    struct _stat status {};
    if (_wstat(path, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return nullptr;
    return _wfopen(path, L"rb");
  }
#endif
  struct stat status {};
  if (stat(argv[index], &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return std::fopen(argv[index], "rb");
}

}  // namespace

WrittenScaleLine written_scale_line(std::string_view text) {
  if (text.starts_with(utf8_mark)) text.remove_prefix(utf8_mark.size());
  WrittenScaleLine written;
  written.utf8 = reads_as_utf8(text);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::optional<SetLine> set = set_line(line);
    if (!set) continue;
    const std::string_view name = set->name.substr(0, set->name.find_last_not_of(blanks) + 1);
    if (set->has_value && same_letters(name, "SCALE")) {
      written.found = WrittenScaleLine::Found::line;
      written.line = set->line;
      written.value = set->value;
      written.spaced_name = name.size() != set->name.size();
      written.percentage = percentage(set->value, written.utf8);
    } else if (written.found == WrittenScaleLine::Found::none &&
               distance(letters_of(set->name), "SCALE") <= 2) {
      written.found = WrittenScaleLine::Found::look_alike;
      written.line = set->line;
    }
  }
  return written;
}

std::optional<std::string> batch_file_text(char** argv, int index) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_regular_file(argv, index),
                                                             std::fclose);
  if (!file) return std::nullopt;
  std::string text(batch_file_limit, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file.get()));
  if (std::ferror(file.get())) return std::nullopt;
  return text;
}

}  // namespace upright
