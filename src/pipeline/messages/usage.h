#pragma once
// What upright says to a person at a console: its usage and its version.

#include <optional>
#include <string_view>

#include "pipeline/messages/messages.h"

namespace upright {

// The text that argument asks for: the usage for "--help", "-h" and "/?" (in Japanese, in
// UTF-8, for a Japanese user), the version for "--version", nothing for any other argument.
// None of these reads as a number, so no scale factor is ever taken for one.
std::optional<std::string_view> console_text(std::string_view argument, Language language);

// Writes text to standard output. Returns the exit status: 0 when all of it got there, 1 after
// a line on standard error that says why not.
int print_console_text(std::string_view text);

}  // namespace upright
