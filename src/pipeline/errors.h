#pragma once
// Errors that end the run. Every one is caught once, at the top of run(), which prints
// "upright: " followed by what() and exits 1.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pipeline/exchange_file.h"

namespace upright {

// A record or region line that does not convert; number counts lines from 1.
class LineError : public std::runtime_error {
 public:
  LineError(std::size_t number, const std::string& message)
      : std::runtime_error(std::string(exchange_file_name) + ":" + std::to_string(number) + ": " +
                           message),
        number_(number) {}
  std::size_t number() const { return number_; }

 private:
  std::size_t number_;
};

// The exchange file could not be read or replaced; reason is the system's text.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& reason)
      : std::runtime_error(std::string(exchange_file_name) + ": " + reason) {}
};

// The folder would not take the new content's file, or would not let it take the exchange
// file's place: the fault is the folder's, whatever the file allows.
class FolderError : public FileError {
 public:
  explicit FolderError(const std::string& reason)
      : FileError("the folder does not allow a new file (" + reason + ")") {}
};

// Runs f for line `number`; a conversion failure inside becomes a LineError naming the line.
// Only logic errors (the conversion and position failures) are wrapped: running out of
// memory is not the line's fault.
template <class F>
decltype(auto) at_line(std::size_t number, F&& f) {
  try {
    return f();
  } catch (const std::logic_error& e) {
    throw LineError(number, e.what());
  }
}

}  // namespace upright
