#pragma once
// Reading and replacing the exchange file. Failures throw FileError with the system's reason.

#include <optional>
#include <string>
#include <string_view>

namespace upright {

// The file's bytes, or nothing when no file of that name exists. A link that points nowhere,
// a directory or a read error part-way throws.
std::optional<std::string> read_exchange_file(const char* path);

// Puts content in the file's place: written whole to a new file beside it, synced, given the
// old file's permissions and renamed over it. A symbolic link stays and its target is
// replaced. On any failure the old file is untouched and the new one removed.
void replace_exchange_file(const char* path, std::string_view content);

}  // namespace upright
