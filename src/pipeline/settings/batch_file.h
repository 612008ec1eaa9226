#pragma once
// The SCALE line as it stands in the batch file, byte for byte: what the user typed, before cmd
// made anything of it (cmd drops a lone "%", so "50%" reaches upright as 50).

#include <optional>
#include <string>
#include <string_view>

namespace upright {

// The bytes of a batch file read at most: far more than any batch file a person edits. A larger
// file is judged by its first lines alone.
inline constexpr std::size_t batch_file_limit = std::size_t{1} << 20;

// What the batch file says about SCALE. The texts are as the file holds them, but that a UTF-8
// byte-order mark is gone.
struct WrittenScaleLine {
  enum class Found {
    line,        // a line `set "SCALE=..."`, the last one (the one cmd leaves in force)
    look_alike,  // none, but a set line whose name is nearly SCALE ("SCLAE", 'SCALE)
    none,        // neither
  };
  Found found = Found::none;
  std::string line;          // the line found, from its first word (none: empty)
  std::string value;         // what the line sets SCALE to
  bool spaced_name = false;  // a space before "=": cmd takes it into the name
  // The value ends in a percent sign, after any spaces: "%", or the full-width one in UTF-8
  // or Shift-JIS. Told from the bytes as read, which a page without that sign cannot show.
  bool percentage = false;
  bool utf8 = false;  // the file is UTF-8 (a mark, or valid UTF-8 beyond ASCII)
};

// The SCALE line of text, a batch file's content.
WrittenScaleLine written_scale_line(std::string_view text);

// The content of the batch file that argument `index` of the command line names (the path
// argv[index] holds), at most batch_file_limit bytes of it; nothing when it is no regular file
// that can be read. On Windows the name is taken as the system gave it, in UTF-16: a folder
// whose name the ANSI code page cannot hold is found too.
std::optional<std::string> batch_file_text(char** argv, int index);

}  // namespace upright
