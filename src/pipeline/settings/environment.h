#pragma once
// The process's environment variables, for the settings and the messages.

#include <cstdlib>
#include <optional>
#include <string_view>

namespace upright {

// The value of the environment variable `name`; nothing when it is unset.
inline std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace upright
