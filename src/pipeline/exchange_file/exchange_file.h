#pragma once
// Reading and replacing the exchange file. Failures throw a Failure of the file kinds with the
// system's reason.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace upright {

// The file the drawing program and the filter exchange the drawing through, in the current
// directory.
inline constexpr const char* exchange_file_name = "jwc_temp.txt";

class ByteSource;  // system.h

// The exchange file's bytes, held for the run (move-only). The memory is the system's, asked
// for in one piece the file's size so that it costs few page faults.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  ~FileBytes();
  std::string_view view() const { return {data_, size_}; }

 private:
  friend FileBytes read_whole(ByteSource& source, std::size_t expected);
  // Room for at least capacity bytes, none of them read yet; throws std::bad_alloc. The room
  // is the system's own, asked for and given back in each system's way.
  explicit FileBytes(std::size_t capacity);
  static void release(char* data, std::size_t capacity) noexcept;
  // Twice the room, what was read so far kept: for a file that grew while it was read.
  void grow();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The file's bytes, or nothing when no file of that name exists. A link that points nowhere,
// a directory, a pipe or device, or a read error part-way throws.
std::optional<FileBytes> read_exchange_file(const char* path);

// New content for the exchange file, written piece by piece. Nothing the user can see changes
// before commit(); destroyed without commit (an exception, a failing line), nothing of it is
// left. A symbolic link stays and the file it leads to is replaced.
class Replacement {
 public:
  explicit Replacement(const char* path);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();
  // Appends bytes to the new content, straight through to the system.
  void write(std::string_view bytes);
  // Puts the new content in the file's place in one step, on disk when it returns, with the
  // old file's permissions (and owner, where allowed) or attributes.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replacement in one go: content put in the file's place.
void replace_exchange_file(const char* path, std::string_view content);

}  // namespace upright
