#pragma once
// What upright says when a run ends on a failure: the English line that scripts and the readmes
// quote, and after it, for a Japanese user, a line in Japanese saying what is wrong, where,
// what to do and that the drawing was not changed. The words of both are the failure table's
// (errors.h); this part picks the language and writes the lines so that the user can read them.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"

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

// The Japanese line for a failure, in UTF-8, without a line end. folder is the full path of the
// folder that holds jwc_temp.txt, in UTF-8; empty when the system cannot say.
std::string japanese_line(const Failure& failure, std::string_view folder);

// The full path of the current folder, where jwc_temp.txt is, in UTF-8 (elsewhere than on
// Windows, the system's bytes as they are); empty when the system cannot say.
std::string current_folder();

// Text from the system (its reason, an argument, an environment variable) in UTF-8: on Windows
// it comes in the ANSI code page; elsewhere it stays as it is (the C library's reasons are
// English).
std::string system_text_in_utf8(std::string_view text);

// UTF-8 text in the system's own code page, as the English lines carry text: on Windows in
// the ANSI code page (a character it lacks as the page writes it), elsewhere as it is.
std::string utf8_in_system_text(std::string_view text);

// How the text of a line is given: in the system's own code page (the English messages, which
// carry the system's reasons and the user's arguments as they came), or in UTF-8.
enum class LineCode { system, utf8 };

// Writes one line, its pieces joined, to standard error so that the user can read it: on a
// Windows console in UTF-16, whatever the console's code page; redirected, in the ANSI code
// page; elsewhere as it is. A UTF-8 line that the ANSI code page cannot hold is left out. Needs
// no memory for a line of a few hundred characters.
void write_line(LineCode code, std::initializer_list<std::string_view> pieces) noexcept;

// Writes UTF-8 text of whole lines to standard output as write_line writes to standard
// error. False when it could not all be written, or (on Windows, redirected) the ANSI code
// page cannot hold it.
bool write_out(std::string_view text) noexcept;

// Prints why the run ended (the English line, then for a Japanese user the Japanese line) and
// returns the exit status for it.
int report_failure(const Failure& failure) noexcept;

// The same for a run that ran out of memory, and for one that ended on an exception no part of
// upright foresaw (its text is the English line). Neither needs memory to be told.
int report_out_of_memory() noexcept;
int report_unforeseen(std::string_view what) noexcept;

}  // namespace upright
