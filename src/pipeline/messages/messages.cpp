#include "pipeline/messages/messages.h"

#include <string>

namespace upright {

namespace {

constexpr std::string_view prefix = "upright: ";
// Every Japanese line ends so: whatever went wrong, the file is as the drawing program wrote it.
constexpr std::string_view unchanged = "図面（jwc_temp.txt）は変更していません。";
constexpr std::string_view full_stop = "。";

// The system's reason as the Japanese line shows it, in （）: without the full stop that ends
// Windows' Japanese texts, since the sentence goes on after it.
std::string reason_in_line(std::string_view reason) {
  std::string text = system_text_in_utf8(reason);
  while (text.ends_with(full_stop)) text.resize(text.size() - full_stop.size());
  return text;
}

// The folder with the separator its path uses after it, ready for a name.
std::string in_folder(std::string_view folder) {
  if (folder.empty() || folder.ends_with('/') || folder.ends_with('\\')) return std::string(folder);
  return std::string(folder) + (folder.starts_with('/') ? '/' : '\\');
}

// True for "ja" or "ja_..." in UTF-8, however the code set is spelt ("UTF-8", "utf8").
bool is_japanese(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  if (language != "ja") return false;
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
    if (c == '-' || c == '_') continue;
    codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return codeset == "utf8";
}

// A failure told by the table's words alone, as running out of memory must be: the English
// line given, the Japanese one from the table without parts, nothing allocated.
int report_without_parts(FailureKind kind, std::string_view english) noexcept {
  const FailureMeaning& meaning = meaning_of(kind);
  write_line(LineCode::system, {prefix, english});
  if (user_language() == Language::japanese)
    write_line(LineCode::utf8, {prefix, meaning.japanese, unchanged});
  return meaning.exit_status;
}

}  // namespace

Language language_from_locale(std::optional<std::string_view> lc_all,
                              std::optional<std::string_view> lc_messages,
                              std::optional<std::string_view> lang) {
  for (const std::optional<std::string_view>& value : {lc_all, lc_messages, lang}) {
    if (value && !value->empty())
      return is_japanese(*value) ? Language::japanese : Language::english;
  }
  return Language::english;
}

std::string japanese_line(const Failure& failure, std::string_view folder) {
  const FailureParts& parts = failure.parts();
  const auto part = [&](std::string_view name) -> std::string {
    if (name == "in_folder") return in_folder(folder);
    if (name == "folder")
      return folder.empty() ? "" : std::string("「").append(folder).append("」");
    if (name == "line") return std::to_string(parts.line);
    if (name == "reason") return reason_in_line(parts.reason);
    if (name == "limit") return std::to_string(parts.limit);
    // A path from the command line, which on Windows comes in the ANSI code page.
    if (name == "file") return system_text_in_utf8(parts.file);
    // A value or line of the batch file, in the ANSI code page as the English line shows it.
    if (name == "value") return system_text_in_utf8(parts.value);
    return std::string("{").append(name).append("}");
  };
  return std::string(prefix) + fill_in(meaning_of(failure.kind()).japanese, part) +
         std::string(unchanged);
}

int report_failure(const Failure& failure) noexcept {
  write_line(LineCode::system, {prefix, failure.what()});
  if (user_language() == Language::japanese) {
    try {
      const std::string line = japanese_line(failure, current_folder());
      write_line(LineCode::utf8, {line});
    } catch (const std::exception&) {
      // The English line has said why; the Japanese one cannot be made now.
    }
  }
  return meaning_of(failure.kind()).exit_status;
}

int report_out_of_memory() noexcept {
  return report_without_parts(FailureKind::out_of_memory,
                              meaning_of(FailureKind::out_of_memory).english);
}

int report_unforeseen(std::string_view what) noexcept {
  return report_without_parts(FailureKind::unforeseen, what);
}

}  // namespace upright
