#pragma once
// What a running upright has open, seen from outside through /proc.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace upright::test {

// True while process pid has a file in folder open other than except: upright has read the
// drawing and writes its new content.
inline bool has_open_beside(pid_t pid, const std::filesystem::path& folder,
                            const std::filesystem::path& except) {
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
    if (to.starts_with(folder.string() + "/") && to != except.string()) return true;
  }
  return false;
}

// The size of the file process pid has open in folder other than except, the new content as far
// as upright has written it; nothing while it has none open there.
inline std::optional<std::uintmax_t> written_beside(pid_t pid, const std::filesystem::path& folder,
                                                    const std::filesystem::path& except) {
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
    struct stat st {};
    // The link's own text names a file without a name by its folder too; stat follows it.
    if (to.starts_with(folder.string() + "/") && to != except.string() &&
        ::stat(e.path().c_str(), &st) == 0)
      return static_cast<std::uintmax_t>(st.st_size);
  }
  return std::nullopt;
}

}  // namespace upright::test
