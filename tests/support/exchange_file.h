#pragma once
// The exchange file replaced in one go, for tests that need no content written piece by piece.

#include <string_view>

#include "pipeline/exchange_file/exchange_file.h"

namespace upright {

// content put in the place of the file at path, whose stamp was read and which is no longer open.
inline void replace_exchange_file(const char* path, const FileStamp& read,
                                  std::string_view content) {
  Replacement replacement(path, read);
  replacement.write(content);
  replacement.commit(nullptr);
}

}  // namespace upright
