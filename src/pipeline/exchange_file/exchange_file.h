#pragma once
// Reading and replacing the exchange file. Failures throw a Failure of the file kinds with the
// system's reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace upright {

// The file the drawing program and the filter exchange the drawing through, in the current
// directory.
inline constexpr const char* exchange_file_name = "jwc_temp.txt";

class ByteSource;  // system.h

// The file as the system described it when it was opened for reading: which file it is (device
// and inode, or volume and file index), its size, and when its content and its description last
// changed, in the system's own units. The same stamp later means that no program has written,
// replaced or removed the file since, as finely as the system's clock tells. A file that does
// not exist has the stamp FileStamp{}.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

// The exchange file's bytes, held for the run (move-only), and the stamp of the file they were
// read from. The memory is the system's, asked for in one piece the file's size so that it
// costs few page faults.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  ~FileBytes();
  std::string_view view() const { return {data_, size_}; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  friend FileBytes read_whole(ByteSource& source, const FileStamp& stamp);
  // Room for at least capacity bytes, none of them read yet; throws std::bad_alloc. The room
  // is the system's own, asked for and given back in each system's way.
  explicit FileBytes(std::size_t capacity);
  static void release(char* data, std::size_t capacity) noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  FileStamp stamp_;
};

// Keeps other runs of upright away from the exchange file while this run works on it: taken
// before the file is read, let go when the run has replaced it or ended (killed, too), so that
// a second run reads the first one's result. A holder gets about a second, then the drawing_busy
// Failure ends this run. Where nothing can be locked, nothing is held, and Replacement's check
// before it replaces the file still refuses to undo another run's work. Where the system's
// replacement does not clear away what killed runs left beside the file, taking the lock does.
class ExchangeLock {
 public:
  explicit ExchangeLock(const char* path);
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;
  ~ExchangeLock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file's bytes as far as its size when it was opened (a file that keeps growing is not
// followed), or nothing when no file of that name exists. A link that points nowhere, a
// directory, a pipe or device, or a read error part-way throws.
std::optional<FileBytes> read_exchange_file(const char* path);

// The stamp of what a run read: the file's, or that of no file when there was none.
inline FileStamp stamp_of(const std::optional<FileBytes>& read) {
  return read ? read->stamp() : FileStamp{};
}

// New content for the exchange file, written piece by piece, for the file whose stamp was read.
// Nothing the user can see changes before commit(); destroyed without commit (an exception, a
// failing line), nothing of it is left. A symbolic link stays and the file it leads to is
// replaced.
class Replacement {
 public:
  Replacement(const char* path, const FileStamp& read);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();
  // Appends bytes to the new content, straight through to the system.
  void write(std::string_view bytes);
  // Puts the new content in the file's place in one step, on disk when it returns, with as
  // much of the old file's owner, rights and attributes as the system lets it keep, and never
  // a right the old file did not grant. When the name no longer leads to the file as it was
  // read (another program wrote, replaced or removed it), throws the drawing_changed Failure
  // instead and leaves that program's file as it is.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replacement in one go: content put in the place of the file whose stamp was read.
void replace_exchange_file(const char* path, const FileStamp& read, std::string_view content);

}  // namespace upright
