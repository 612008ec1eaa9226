#pragma once
// What a running upright has open, seen from outside through /proc.

#include <sys/types.h>

#include <filesystem>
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

}  // namespace upright::test
