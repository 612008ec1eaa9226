#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/exchange_file/system.h"

namespace upright {
namespace {

// The system's own text for an error code, in the user's language, without the line end and
// full stop that end every such text.
std::string reason(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

[[noreturn]] void fail(DWORD error, FailureKind kind) {
  throw system_failure(kind, reason(error));
}

// A full disk and another program's lock say themselves what to do; for the rest the reason
// has to.
[[noreturn]] void fail(DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
    fail(error, FailureKind::disk_full);
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    fail(error, FailureKind::file_held);
  fail(error, FailureKind::file_failed);
}

// For a failure to make the new file: the folder's rights or a write-protected disk refused it.
[[noreturn]] void fail_in_folder(DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
    fail(error, FailureKind::folder_refused);
  fail(error);
}

// For a failure to move the new file over the drawing: Windows refuses to replace a file that
// another program has open (without sharing its deletion) as access denied.
[[noreturn]] void fail_to_move(DWORD error) {
  if (error == ERROR_ACCESS_DENIED) fail(error, FailureKind::file_held);
  fail(error);
}

// Paths are passed to the system as UTF-16 so that no name is squeezed through the ANSI page.
std::wstring widen(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) fail(GetLastError());
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) <= 0)
    fail(GetLastError());
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // The handle, no longer closed here.
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How a run holds the drawing from its opening until the move: reading shared, so that scanners
// and the like still look at it, writing not, so that no other program can change it meanwhile,
// and deleting shared, which a move over a file that is open asks of every handle on it.
constexpr DWORD share_held = FILE_SHARE_READ | FILE_SHARE_DELETE;

// True when the directory has an entry of this name, even one that leads nowhere.
bool has_entry(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Where the new content must go: the file a link leads to, or the file itself. Nothing there
// yet, or a file system that cannot name the final path, means the name itself.
std::wstring target_of(const std::wstring& path) {
  const Handle h(CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  const DWORD needed = GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return path;
  std::wstring final_path(needed, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(h.get(), final_path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return path;
  final_path.resize(length);
  return final_path;
}

// True for the errors another program's open handle causes for a moment: an antivirus
// scanner, an indexer or a sync client looking at a file that has just changed.
bool passing_lock(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Calls attempt until it succeeds or fails for good. A passing lock gets about a second in
// all, the waits doubling; then, as any other failure, it fails with the last error kept.
template <class Attempt>
bool patiently(Attempt attempt) {
  DWORD waited = 0;
  for (DWORD wait = 10;; wait *= 2) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!passing_lock(error) || waited >= 1000) {
      SetLastError(error);
      return false;
    }
    if (wait > 1000 - waited) wait = 1000 - waited;
    Sleep(wait);
    waited += wait;
  }
}

// Marks the open file for deletion when its last handle closes, or takes the mark away.
bool mark_for_deletion(HANDLE h, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The newer rename through a handle, and its flags, by the system's own numbers: these headers
// name them only for builds that will not run on older systems.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_replacing = 0x1;
constexpr DWORD rename_over_open_file = 0x2;  // what stays open reads the replaced file

// Renames the open file over target (a full path, or one from the current directory), through
// the handle: no one else can open the new file in between. Over an open file only where
// asked, and where the system and file system can.
bool rename_over(HANDLE h, const std::wstring& name, bool over_open_file) {
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.data(), name_bytes);
  if (!over_open_file)
    return SetFileInformationByHandle(h, FileRenameInfo, info, DWORD(buffer.size())) != 0;
  // The newer call reads the first four bytes as its flags, where the older one has a byte.
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) >= sizeof(DWORD));
  const DWORD flags = rename_replacing | rename_over_open_file;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  return SetFileInformationByHandle(h, file_rename_info_ex, info, DWORD(buffer.size())) != 0;
}

// True for the errors of a system that has no rename through a handle, as opposed to a rename
// that was refused.
bool cannot_rename_through_handle(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_NAME ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// The attributes a new file keeps from the old one: hidden and system files stay so.
DWORD kept_attributes(DWORD old) {
  const DWORD kept =
      old == INVALID_FILE_ATTRIBUTES
          ? 0
          : old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// The folder part of a path, separator included (empty for a bare name), and the name.
std::pair<std::wstring, std::wstring> split_path(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {std::wstring(), path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::int64_t ticks(const FILETIME& time) {
  return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

// The stamp of an open file, through its handle.
FileStamp stamp_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    fail(GetLastError());
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  stamp.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  stamp.modified = ticks(info.ftLastWriteTime);
  stamp.changed = basic.ChangeTime.QuadPart;
  return stamp;
}

// The stamp of what name leads to now: FileStamp{} only when nothing has that name, not even a
// link that leads nowhere. Opened for its attributes alone, which no program's sharing refuses.
FileStamp stamp_now(const std::wstring& name) {
  const Handle h(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.valid()) return stamp_of(h.get());
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail(error);
  FileStamp dangling;
  dangling.exists = has_entry(name);
  return dangling;
}

// Whether the drawing that refused to be held is open in another program for writing. The
// hold asks to read and shares reading and deleting, so it meets a sharing violation when
// another handle may write (writing is not shared), or when another handle does not share
// reading. An opening that shares everything is refused for the second cause alone: when it
// succeeds, every holder shares reading and what stood in the way was a writer. Readers that
// share reading and writing (a scanner, an indexer, a backup) stop neither opening. The probe
// is closed at once: while it was open it would let a writer in.
bool open_for_writing_elsewhere(const std::wstring& name) {
  const Handle probe(
      CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr));
  return probe.valid();
}

// The name of the lock for the folder that holds target: the folder's volume and its index
// there, not its path, which has many spellings. Within the user's session, where the drawing
// program runs. Nothing where the folder cannot be opened to tell them.
std::optional<std::wstring> lock_name(const std::wstring& target) {
  std::wstring folder = split_path(target).first;
  if (folder.empty()) folder = L".";
  const Handle h(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  std::wstring name = L"Local\\upright-lock-";
  for (const DWORD part : {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow})
    for (int shift = 28; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(part >> shift) & 15];
  return name;
}

// Removes the new file of a run that ended before it could move it: a plain file (a folder
// does not even open), opened sharing nothing, which fails while any process has it open, a
// running upright above all.
void remove_if_abandoned(const std::wstring& path) {
  const Handle h(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h.valid() && GetFileInformationByHandle(h.get(), &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
    (void)mark_for_deletion(h.get(), true);
}

// Clears away what killed runs left beside the file named base in directory. Only a help: any
// failure is left to the steps that follow, which report their own.
void remove_abandoned(const std::wstring& directory, const std::wstring& base) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((directory + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        is_temp_name(std::wstring_view(data.cFileName), std::wstring_view(base)))
      remove_if_abandoned(directory + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::size_t DrawingFile::read_some_at(std::uint64_t offset, std::span<char> into) const {
  // The offset travels with the call, so that threads reading at once do not share a position.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD asked = into.size() > (1u << 30) ? (1u << 30) : DWORD(into.size());
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into.data(), asked, &n, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    fail(error);
  }
  return n;
}

void DrawingFile::close(std::intptr_t handle) noexcept {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::optional<DrawingFile> open_exchange_file(const char* path) {
  const std::wstring name = widen(path);
  // A directory refuses to be opened as a file for good; anything else that refuses may be
  // held for a moment by another program.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  HANDLE opened = INVALID_HANDLE_VALUE;
  bool written = false;
  const auto open = [&] {
    // Bytes as they are: no line-end translation, and 0x1A is a byte like any other.
    opened = CreateFileW(name.c_str(), GENERIC_READ, share_held, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    written = error == ERROR_SHARING_VIOLATION && open_for_writing_elsewhere(name);
    SetLastError(error);
    return false;
  };
  if (!(directory ? open() : patiently(open))) {
    const DWORD error = GetLastError();
    // A link whose target is gone is not a missing file: creating the target would write
    // somewhere the user never named.
    if (error == ERROR_FILE_NOT_FOUND && !has_entry(name)) return std::nullopt;
    // The drawing program closes its file before it starts upright: a writer still there after
    // the wait is another program, whose writing would be lost or mixed into the result.
    if (written) throw system_failure(FailureKind::drawing_written, "");
    fail(error);
  }
  Handle h(opened);
  // A pipe or a device holds no drawing, and reading it may never end. Windows keeps none
  // under a file's name, but Wine shows a POSIX system's pipes as such.
  if (GetFileType(h.get()) != FILE_TYPE_DISK)
    throw system_failure(FailureKind::file_failed, "Not a regular file");
  const FileStamp stamp = stamp_of(h.get());
  return DrawingFile(reinterpret_cast<std::intptr_t>(h.release()), stamp);
}

// A mutex named for the folder of the file a run works on, owned while the run holds it. The
// system gives a mutex whose owner ended without letting go to the next that waits for it.
struct ExchangeLock::State {
  HANDLE mutex = nullptr;
  bool owned = false;
  ~State() {
    if (owned) ReleaseMutex(mutex);
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

ExchangeLock::ExchangeLock(const char* path) : state_(std::make_unique<State>()) {
  const std::optional<std::wstring> name = lock_name(target_of(widen(path)));
  // Without a name, or a mutex another user made and keeps to itself: nothing is held.
  if (name) state_->mutex = CreateMutexW(nullptr, FALSE, name->c_str());
  if (state_->mutex == nullptr) return;
  const DWORD waited = WaitForSingleObject(state_->mutex, 1000);
  if (waited == WAIT_TIMEOUT) throw system_failure(FailureKind::drawing_busy, "");
  state_->owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

ExchangeLock::~ExchangeLock() = default;

// The ways of moving the new file over the drawing, the best first: each later one is for a
// system that lacks the one before.
enum class Move {
  // Through the new file's handle, while the run still holds the drawing, so that no other
  // program can write it up to the move (Windows 10 from 1709, on NTFS).
  over_the_held_drawing,
  // Through the handle too, but over a file no one has open: the run lets go of the drawing
  // first, as late as it can, and what is left is the instant between the comparison and the
  // move.
  through_handle,
  // Closed, and moved by name.
  by_name,
};

// The new file, marked for deletion until the moment it moves, so that a run that is killed
// or whose console is closed leaves nothing of it.
struct Replacement::State {
  std::wstring name;  // as the run names it
  FileStamp read;     // of the file the run read
  std::wstring target;
  std::wstring path;
  HANDLE h = INVALID_HANDLE_VALUE;
  bool marked = false;
  Move way = Move::over_the_held_drawing;
  bool closed_unmoved = false;  // closed to be moved by name, and not moved yet

  // Where the mark could not be set, or the file was closed to be moved by name and was not,
  // the name goes after the handle.
  ~State() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (h != INVALID_HANDLE_VALUE || closed_unmoved) DeleteFileW(path.c_str());
  }

  // A new file beside target, created exclusively so that nothing already there is opened. A
  // name still held by a file that is being deleted is refused as access denied: the next one.
  void create(DWORD attributes, const std::wstring& directory, const std::wstring& base) {
    for (unsigned attempt = 0;; ++attempt) {
      path = directory + temp_name(std::wstring_view(base), GetCurrentProcessId(), attempt);
      h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, attributes,
                      nullptr);
      if (h != INVALID_HANDLE_VALUE) break;
      const DWORD error = GetLastError();
      const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                         (error == ERROR_ACCESS_DENIED && has_entry(path));
      if (!taken || attempt == 1000) fail_in_folder(error);
    }
    // Only a help: a file system that keeps no such mark still gets the file removed on failure.
    marked = mark_for_deletion(h, true);
  }

  // Moves through the handle, unmarked only while it moves: a failed move marks it again.
  bool move_through_handle() {
    // Never moved while marked: the drawing itself would go when the handle closes.
    if (marked && !mark_for_deletion(h, false)) return false;
    if (rename_over(h, target, way == Move::over_the_held_drawing)) return true;
    const DWORD error = GetLastError();
    if (marked) (void)mark_for_deletion(h, true);
    SetLastError(error);
    return false;
  }

  // Takes the next way of moving, after the system refused the one before as unknown to it.
  // Below the first, the drawing the run holds open as held (if it does) stands in the way.
  void next_way(DrawingFile* held) {
    if (way == Move::over_the_held_drawing) {
      way = Move::through_handle;
      if (held != nullptr) held->let_go();
      return;
    }
    way = Move::by_name;
    if (marked && !mark_for_deletion(h, false)) fail(GetLastError());
    CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
    closed_unmoved = true;
  }

  // One attempt of the move, right after comparing the drawing with what was read: a change
  // another program made while an earlier attempt waited is kept, never moved over. False,
  // with the system's error, for an attempt that may be made again.
  bool attempt(DrawingFile* held) {
    if (stamp_now(name) != read) throw system_failure(FailureKind::drawing_changed, "");
    if (way == Move::by_name) {
      if (MoveFileExW(path.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return false;
      closed_unmoved = false;
      return true;
    }
    if (move_through_handle()) {
      // Moved: its name is now the drawing's.
      CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
      return true;
    }
    const DWORD error = GetLastError();
    if (!cannot_rename_through_handle(error)) {
      SetLastError(error);
      return false;
    }
    next_way(held);
    return attempt(held);
  }
};

Replacement::Replacement(const char* path, const FileStamp& read)
    : state_(std::make_unique<State>()) {
  state_->name = widen(path);
  state_->read = read;
  state_->target = target_of(state_->name);
  const DWORD old = GetFileAttributesW(state_->target.c_str());
  // Windows does not replace a read-only file, and nor does the filter, whatever the file
  // system underneath would allow.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0)
    fail(ERROR_ACCESS_DENIED, FailureKind::file_read_only);
  const auto [directory, base] = split_path(state_->target);
  remove_abandoned(directory, base);
  state_->create(kept_attributes(old), directory, base);
}

Replacement::~Replacement() = default;

void Replacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : DWORD(bytes.size());
    DWORD written = 0;
    if (!WriteFile(state_->h, bytes.data(), chunk, &written, nullptr)) fail(GetLastError());
    if (written == 0) fail(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

void Replacement::commit(DrawingFile* held) {
  State& s = *state_;
  if (!FlushFileBuffers(s.h)) fail(GetLastError());
  if (!patiently([&] { return s.attempt(held); })) fail_to_move(GetLastError());
}

}  // namespace upright
