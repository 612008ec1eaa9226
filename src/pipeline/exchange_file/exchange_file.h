#pragma once
// Reading and replacing the exchange file. Failures throw a Failure of the file kinds with the
// system's reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pipeline/passes/drawing_source.h"

namespace upright {

// The file the drawing program and the filter exchange the drawing through, in the current
// directory.
inline constexpr const char* exchange_file_name = "jwc_temp.txt";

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

// True when the stamp's times have no part below the second, as on file systems that keep
// whole seconds (or two-second steps): a change made within the second they show leaves them
// as they were, and only the file's content can tell it.
bool has_whole_second_times(const FileStamp& stamp);

// The exchange file open for reading while the run works on it (move-only), and its stamp when
// it was opened. Its bytes are read by range, as often as the passes ask and from several
// threads at once, never past the size it had when it was opened: what another program adds
// meanwhile is its change, found before the replacement, and a file that keeps growing would
// otherwise be read for ever.
class DrawingFile final : public DrawingSource {
 public:
  DrawingFile(DrawingFile&& other) noexcept;
  DrawingFile& operator=(DrawingFile&& other) noexcept;
  ~DrawingFile();
  const FileStamp& stamp() const { return stamp_; }
  std::uint64_t size() const override { return stamp_.size; }
  // Copies bytes [offset, offset + into.size()) of the file into `into`. A range the file no
  // longer holds (another program shortened it) or never held at its opening throws the
  // drawing_changed Failure; a read error throws the file's Failure with the system's reason.
  void read_at(std::uint64_t offset, std::span<char> into) const override;
  // True when the file was opened under a read lease and a writer has opened it since, which
  // its times would not show yet. Without a lease (the system or the file system grants none
  // to this user), false: nothing can tell. Linux's alone: Windows keeps writers out instead.
  bool lease_broken() const;
  // Closes the file ahead of its owner, for a system that cannot move a file over one that is
  // open. Nothing can be read from it after.
  void let_go() noexcept;

 private:
  friend std::optional<DrawingFile> open_exchange_file(const char* path);
  DrawingFile(std::intptr_t handle, const FileStamp& stamp) : handle_(handle), stamp_(stamp) {}
  // At most into.size() bytes from offset, 0 only at the end of the file: each system's own
  // call, safe on several threads at once.
  std::size_t read_some_at(std::uint64_t offset, std::span<char> into) const;
  static void close(std::intptr_t handle) noexcept;

  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;  // the system's descriptor or handle
  FileStamp stamp_;
  bool leased_ = false;  // a read lease was granted at the opening, and goes with the descriptor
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

// The exchange file open for reading, or nothing when no file of that name exists. A link
// that points nowhere, a directory, a pipe or device throws.
std::optional<DrawingFile> open_exchange_file(const char* path);

// The stamp of what a run read: the file's, or that of no file when there was none.
inline FileStamp stamp_of(const std::optional<DrawingFile>& read) {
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
  // instead and leaves that program's file as it is. held is the file that was read, still
  // open (nullptr where none is): its lease tells of a writer that opened it meanwhile, and a
  // system that cannot replace an open file has it let go of just before the move.
  void commit(DrawingFile* held);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace upright
