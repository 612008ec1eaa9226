#pragma once
// Errors that end the run. Every one is caught once, at the top of run(), which prints
// "upright: " followed by what() (and, for a Japanese user, a line in Japanese) and exits 1.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pipeline/exchange_file/exchange_file.h"

namespace upright {

// What was wrong with a value that did not convert, told by the exception's type, so that a
// message in another language can say it without reading the English text.
enum class Fault { not_a_number, out_of_range, no_quote, other };

// A text record without the double quote that starts its text.
class MissingQuote : public std::out_of_range {
 public:
  MissingQuote() : std::out_of_range("invalid string position") {}
};

// Which fault a conversion or position failure stands for.
inline Fault fault_of(const std::logic_error& e) {
  if (dynamic_cast<const std::invalid_argument*>(&e)) return Fault::not_a_number;
  if (dynamic_cast<const MissingQuote*>(&e)) return Fault::no_quote;
  if (dynamic_cast<const std::out_of_range*>(&e)) return Fault::out_of_range;
  return Fault::other;
}

// A record or region line that does not convert; number counts lines from 1.
class LineError : public std::runtime_error {
 public:
  LineError(std::size_t number, const std::logic_error& cause)
      : std::runtime_error(std::string(exchange_file_name) + ":" + std::to_string(number) + ": " +
                           cause.what()),
        number_(number),
        fault_(fault_of(cause)) {}
  std::size_t number() const { return number_; }
  Fault fault() const { return fault_; }

 private:
  std::size_t number_;
  Fault fault_;
};

// The scale factor argument does not convert; what() names the argument.
class ScaleFactorError : public std::runtime_error {
 public:
  ScaleFactorError(std::string_view argument, const std::logic_error& cause)
      : std::runtime_error("scale factor '" + std::string(argument) + "': " + cause.what()),
        fault_(fault_of(cause)) {}
  Fault fault() const { return fault_; }

 private:
  Fault fault_;
};

// An environment setting with a value upright cannot use; what() names it and its value.
class SettingError : public std::runtime_error {
 public:
  enum class Setting { code_page, threads };
  SettingError(Setting setting, const std::string& message)
      : std::runtime_error(message), setting_(setting) {}
  Setting setting() const { return setting_; }

 private:
  Setting setting_;
};

// The exchange file could not be read or replaced; reason is the system's text.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& reason)
      : std::runtime_error(std::string(exchange_file_name) + ": " + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The folder would not take the new content's file, or would not let it take the exchange
// file's place: the fault is the folder's, whatever the file allows.
class FolderError : public FileError {
 public:
  explicit FolderError(const std::string& reason)
      : FileError("the folder does not allow a new file (" + reason + ")"),
        system_reason_(reason) {}
  // The system's own text, without the words about the folder.
  const std::string& system_reason() const { return system_reason_; }

 private:
  std::string system_reason_;
};

// Another program wrote, replaced or removed the exchange file while the run worked on it: the
// new content would undo that change, so it is not put in the file's place.
class ChangedError : public FileError {
 public:
  ChangedError() : FileError("another program changed the drawing while upright ran") {}
};

// Another run of upright held the exchange file for longer than this run waits.
class BusyError : public FileError {
 public:
  BusyError() : FileError("another upright is still working on the drawing") {}
};

// Runs f for line `number`; a conversion failure inside becomes a LineError naming the line.
// Only logic errors (the conversion and position failures) are wrapped: running out of
// memory is not the line's fault.
template <class F>
decltype(auto) at_line(std::size_t number, F&& f) {
  try {
    return f();
  } catch (const std::logic_error& e) {
    throw LineError(number, e);
  }
}

}  // namespace upright
