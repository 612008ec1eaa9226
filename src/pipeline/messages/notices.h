#pragma once
// What upright says besides its failures: the batch file's own messages, which it asks
// upright.exe to say so that they come in the user's language, and the notice after a run that
// turned nothing. Each is English lines and, for a Japanese user, Japanese lines after them,
// written as every message is (messages.h).

#include <optional>
#include <string_view>

namespace upright {

enum class NoticeKind {
  no_drawing,      // the batch file was started without jwc_temp.txt beside it
  not_changed,     // after a failure's message: the drawing is as it was
  crashed,         // upright.exe ended on a crash, with the code {code}
  no_regions,      // a run found no rotation region
  nothing_inside,  // a run found regions, but no part inside any of them
};

// The option that asks for the batch file's messages: "--say NAME [CODE]".
inline constexpr std::string_view say_option = "--say";

// The option that asks a run to say when it turned nothing, and the exit status it then ends
// with: neither success's 0 nor a failure's 1, so that the batch file can tell it apart.
inline constexpr std::string_view notice_option = "--notice";
inline constexpr int notice_status = 3;

// The batch file's message that name asks for ("no-drawing", "not-changed", "crashed").
std::optional<NoticeKind> notice_named(std::string_view name);

// Writes the notice of kind to standard error; code is a crash's exit code as cmd gave it.
void say(NoticeKind kind, std::string_view code = {}) noexcept;

// "--say NAME [CODE]": the message, with exit status 0; an unknown name gets a line that says
// which there are, and 1.
int say_for_batch_file(int argc, char** argv) noexcept;

}  // namespace upright
