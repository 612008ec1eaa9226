#pragma once
// What upright says when a run ends on an error: the English line that scripts and the readmes
// quote, and after it, for a Japanese user, a line in Japanese saying what is wrong, what to do
// and that the drawing was not changed.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace upright {

enum class Language { english, japanese };

// The language of the messages from the values of LC_ALL, LC_MESSAGES and LANG: the first one
// set and not empty decides. "ja" or "ja_..." with the UTF-8 code set is Japanese; Japanese in
// another code set (ja_JP.eucJP, ja_JP.SJIS, or none named) is English, since bytes the
// terminal shows as garbage help nobody and the English line says it all. Anything else,
// "C", "POSIX" and none set, is English.
Language language_from_locale(std::optional<std::string_view> lc_all,
                              std::optional<std::string_view> lc_messages,
                              std::optional<std::string_view> lang);

// The user's language: on Windows the user's UI language, elsewhere the locale variables.
Language user_language();

// The Japanese line for the exception a run ended with, in UTF-8, without a line end.
std::string japanese_line(const std::exception& e);

// The system's text (a reason from the system) in UTF-8: on Windows it comes in the ANSI code
// page; elsewhere it is the C library's English text and stays as it is.
std::string system_text_in_utf8(std::string_view text);

// Writes one line given in UTF-8 to standard error so that the user can read it: on a Windows
// console in the console's own characters, redirected in the ANSI code page, elsewhere as it is.
// A line that cannot be shown so is left out.
void write_user_line(std::string_view utf8) noexcept;

// Prints why the run ended: "upright: " and what() ("out of memory" for a failed allocation),
// then, for a Japanese user, the Japanese line.
void report_failure(const std::exception& e) noexcept;

}  // namespace upright
