#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/exchange_file/posix_rights.h"
#include "pipeline/exchange_file/system.h"

namespace upright {
namespace {

[[noreturn]] void fail(int error, FailureKind kind) {
  throw system_failure(kind, std::strerror(error));
}

// A full disk says itself what to do; for the rest the reason has to.
[[noreturn]] void fail(int error) {
  fail(error,
       error == ENOSPC || error == EDQUOT ? FailureKind::disk_full : FailureKind::file_failed);
}

// For a failure to make the new file or move it into place: missing rights on the folder, a
// sticky folder that keeps others' files, a read-only or immutable one are the folder's fault.
[[noreturn]] void fail_in_folder(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) fail(error, FailureKind::folder_refused);
  fail(error);
}

std::string_view base_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the new content must go: the file itself, or the end of its chain of links.
std::string target_of(const char* path) {
  struct stat st {};
  // Only "no such file" says there is no link to follow; any other error is the system's.
  if (::lstat(path, &st) != 0 && errno != ENOENT) fail(errno);
  if (!S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) fail(errno);
  return resolved;
}

// True when dir holds a regular file of that name that is the same file as held.
bool names_file(int dir, const char* name, const struct stat& held) {
  struct stat now {};
  return ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

// Removes the named new file of a run that ended before it could move it: a regular file
// (nothing else is even opened), still the same file when it goes, that no running upright holds
// locked. One this user may not open (another user's) cannot be tested so: it goes only when
// alone says that no run which takes the folder's lock can be at work beside it.
void remove_if_abandoned(int dir, const char* name, bool alone) {
  struct stat seen {};
  if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (alone && (errno == EACCES || errno == EPERM) && names_file(dir, name, seen))
      (void)::unlinkat(dir, name, 0);
    return;
  }
  struct stat held {};
  if (::fstat(fd, &held) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(dir, name, held))
    (void)::unlinkat(dir, name, 0);
  ::close(fd);
}

// Clears away what killed runs left beside the file named base in the open folder dir. Only a
// help: any failure is left to the steps that follow, which report their own.
void remove_abandoned(int dir, std::string_view base, bool alone) {
  DIR* const listing = ::fdopendir(::dup(dir));
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing))
    if (is_temp_name(std::string_view(entry->d_name), base))
      remove_if_abandoned(::dirfd(listing), entry->d_name, alone);
  ::closedir(listing);
}

// How taking a lock or a lease went.
enum class Taken { yes, busy, unsupported };

// What attempt() gives, tried again while another process stands in the way (busy), about a
// second in all, the waits doubling.
template <class Attempt>
Taken patiently(Attempt attempt) {
  long waited = 0;
  for (long wait = 10;; wait *= 2) {
    const Taken taken = attempt();
    if (taken != Taken::busy || waited >= 1000) return taken;
    wait = std::min(wait, 1000 - waited);
    const timespec pause{0, wait * 1000000};
    ::nanosleep(&pause, nullptr);
    waited += wait;
  }
}

// Takes the lock on the open file fd, waiting for its holder. A file system without such locks
// cannot be locked by any run.
Taken lock_patiently(int fd) {
  return patiently([fd] {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Taken::yes;
    return errno == EWOULDBLOCK || errno == EINTR ? Taken::busy : Taken::unsupported;
  });
}

// A writer opening a leased drawing waits until the lease goes: it goes at once, and the check
// before the move finds it gone. Only the system's calls that may run in a signal handler.
void give_up_lease(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (info->si_code == POLL_MSG) (void)::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// The system tells of a broken lease by SIGIO, whose default would end the run.
void hear_broken_leases() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = give_up_lease;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGIO, &action, nullptr);
  });
}

// Takes a read lease on the drawing open as fd, waiting for a writer that has it open. The
// system grants one only while no process has the file open for writing, and breaks it when one
// opens it. Only the file's owner (or a user the system lets take any lease) can have one, and
// not on every file system: then none is held.
Taken lease_patiently(int fd) {
  hear_broken_leases();
  if (::fcntl(fd, F_SETSIG, SIGIO) != 0) return Taken::unsupported;
  return patiently([fd] {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Taken::yes;
    return errno == EAGAIN || errno == EINTR ? Taken::busy : Taken::unsupported;
  });
}

std::int64_t nanoseconds(const timespec& t) {
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.file = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = nanoseconds(st.st_mtim);
  stamp.changed = nanoseconds(st.st_ctim);
  return stamp;
}

// The stamp of what path leads to now: FileStamp{} only when nothing has that name, not even a
// link that points nowhere.
FileStamp stamp_now(const char* path) {
  struct stat st {};
  if (::stat(path, &st) == 0) return stamp_of(st);
  const int error = errno;
  if (error != ENOENT) fail(error);
  FileStamp dangling;
  dangling.exists = ::lstat(path, &st) == 0;
  if (!dangling.exists && errno != ENOENT) fail(errno);
  return dangling;
}

void write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The permissions a file gets when the filter creates it: what open() with 0666 would give.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// True when the system cannot make a file without a name in that directory.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The attribute (chattr's) that keeps the file or folder at path from being replaced or from
// letting a name go: "immutable" or "append-only"; nothing where it has neither or cannot say.
const char* fixed_by(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &sx) != 0) return nullptr;
  const auto set = sx.stx_attributes & sx.stx_attributes_mask;
  if (set & STATX_ATTR_IMMUTABLE) return "immutable";
  if (set & STATX_ATTR_APPEND) return "append-only";
  return nullptr;
}

// True when the file system cannot exchange two names in one step (or rename without
// replacing), so that only a plain rename is left.
bool cannot_exchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The new file's name for this run's attempt-th try, beside the file named base.
std::string temp_path(const std::string& directory, std::string_view base, unsigned attempt) {
  return directory + "/" + temp_name(base, static_cast<unsigned long>(::getpid()), attempt);
}

}  // namespace

std::size_t DrawingFile::read_some_at(std::uint64_t offset, std::span<char> into) const {
  for (;;) {
    const ssize_t n =
        ::pread(static_cast<int>(handle_), into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail(errno);
  }
}

void DrawingFile::close(std::intptr_t handle) noexcept {
  ::close(static_cast<int>(handle));
}

bool DrawingFile::lease_broken() const {
  // The handler gives the lease up the moment the writer's opening breaks it.
  return leased_ && ::fcntl(static_cast<int>(handle_), F_GETLEASE) != F_RDLCK;
}

std::optional<DrawingFile> open_exchange_file(const char* path) {
  // Not blocking: opening a pipe with no writer would otherwise wait forever.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // A link whose target is gone is not a missing file: creating the target would write
    // somewhere the user never named.
    if (error == ENOENT && ::lstat(path, &st) != 0) {
      if (errno == ENOENT) return std::nullopt;
      fail(errno);
    }
    fail(error);
  }
  struct stat st {};
  const int error = ::fstat(fd, &st) != 0 ? errno : 0;
  DrawingFile file(fd, stamp_of(st));
  if (error != 0) fail(error);
  // A pipe or a device holds no drawing: reading it may never end, and replacing it would put
  // a file where the system keeps a device.
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw system_failure(FailureKind::file_failed, "Not a regular file");
  // The drawing program closes the file before it starts upright: a writer that still has it
  // open is another program, whose writing would go into the old file once it is replaced.
  const Taken leased = lease_patiently(fd);
  if (leased == Taken::busy) throw system_failure(FailureKind::drawing_written, "");
  file.leased_ = leased == Taken::yes;
  // A writer waited for may have written more meanwhile: the file is what it holds now.
  if (::fstat(fd, &st) != 0) fail(errno);
  file.stamp_ = stamp_of(st);
  // The passes read it through twice, front to back.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

// The folder of the file a run works on, open and locked while the run holds it.
struct ExchangeLock::State {
  int dir = -1;
  ~State() {
    if (dir >= 0) ::close(dir);
  }
};

ExchangeLock::ExchangeLock(const char* path) : state_(std::make_unique<State>()) {
  // The folder, not the file: the file is replaced by another, whose lock a run waiting on
  // the old one would never see. A folder this user may not list cannot be opened to lock.
  const std::string target = target_of(path);
  state_->dir = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state_->dir < 0) return;
  const Taken taken = lock_patiently(state_->dir);
  if (taken == Taken::busy) throw system_failure(FailureKind::drawing_busy, "");
  remove_abandoned(state_->dir, base_of(target), taken == Taken::yes);
}

ExchangeLock::~ExchangeLock() = default;

// The new file, its name while it has one, and what it must take over from the old file.
// While the new file has a name it is locked, so that a later run can tell a file that a
// running upright still writes from one that a killed run left behind.
struct Replacement::State {
  std::string path;  // as the run names it
  FileStamp read;    // of the file the run read
  std::string target;
  std::string directory;  // the target's
  struct stat old {};
  bool exists = false;
  unsigned had = 0;  // what the running user may do with the old file
  int fd = -1;
  std::string name;                  // the new file's name, empty while it has none
  off_t written = 0, handed_on = 0;  // bytes written, and those whose writeback has started

  ~State() {
    if (!name.empty()) ::unlink(name.c_str());
    if (fd >= 0) ::close(fd);
  }

  // A new file in the target's directory, without a name where the system allows that. A
  // file system without locks cannot lock it, but then no run can lock it to remove it either.
  void create() {
    fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && !no_unnamed_files(errno)) fail_in_folder(errno);
    if (fd < 0) return create_named();
    (void)::flock(fd, LOCK_EX);
  }

  // A named new file, created exclusively so that nothing already there, a link least of all,
  // is ever opened, and locked before anyone could take it for abandoned. A run clearing
  // away abandoned files may have taken it before the lock: then it takes the next name.
  void create_named() {
    for (unsigned attempt = 0;; ++attempt) {
      std::string path = temp_path(directory, base_of(target), attempt);
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && (errno != EEXIST || attempt == 1000)) fail_in_folder(errno);
      if (fd < 0) continue;
      const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (!taken && still_named(path)) {
        name = std::move(path);
        return;
      }
      if (still_named(path)) ::unlink(path.c_str());
      ::close(fd);
      fd = -1;
    }
  }

  bool still_named(const std::string& path) const {
    struct stat mine {};
    struct stat there {};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
  }

  // Gives the unnamed new file a name beside the target, the moment before it moves.
  void give_name() {
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0;; ++attempt) {
      std::string path = temp_path(directory, base_of(target), attempt);
      int done = ::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, the descriptor itself; that needs a privilege some systems grant.
      if (done != 0 && errno == ENOENT)
        done = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
      if (done == 0) {
        name = std::move(path);
        return;
      }
      if (errno != EEXIST || attempt == 1000) fail_in_folder(errno);
    }
  }

  // Why stat found no old file (errno): only "no such file" means none, and where a file was
  // read, another program has removed it.
  void missing(int error) const {
    if (error != ENOENT) fail(error);
    if (read.exists) throw system_failure(FailureKind::drawing_changed, "");
  }

  // A file the user may not write says "do not change this": it is refused as a write in place
  // would be, though the folder would let a new file take its place. One whose attribute keeps
  // it from being replaced is named by that attribute.
  void check_file() const {
    if (const char* flag = fixed_by(target))
      throw system_failure(FailureKind::file_failed,
                           std::string("the file is ") + flag + " (" + std::strerror(EPERM) + ")");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return;
    if (errno == EACCES) fail(EACCES, FailureKind::file_read_only);
    if (errno == ENOENT && read.exists) throw system_failure(FailureKind::drawing_changed, "");
    fail(errno);
  }

  // Puts the new file in the target's place. Where the file system can, in one step that hands
  // back what stood there, held to the file that was read (open as held, if it still is):
  // anything else goes back.
  void move(const DrawingFile* held) {
    if (!read.exists) return move_into_empty_place();
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == ENOENT) throw system_failure(FailureKind::drawing_changed, "");
      if (!cannot_exchange(errno)) fail_in_folder(errno);
      return rename_over(held);
    }
    const int error = handed_back_unchanged(held);
    if (error >= 0) {
      put_back();
      if (error > 0) fail(error);
      throw system_failure(FailureKind::drawing_changed, "");
    }
    // The old file now has the new file's name: it goes, and that name with it.
    (void)::unlink(name.c_str());
    name.clear();
  }

  // -1 when the name the new file had now leads to the file that was read, as it was read (its
  // change time aside, which the move itself sets), and no writer has opened it meanwhile; 0
  // when it is another file or was changed; the system's error when it cannot tell.
  int handed_back_unchanged(const DrawingFile* held) const {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return 0;
    FileStamp back = stamp_of(st);
    back.changed = read.changed;
    return back == read && !written_since_read(held) ? -1 : 0;
  }

  // True when a writer has opened the file that was read, still open as held, since it was
  // read. Where it is no longer open, or was opened without a lease, nothing tells.
  static bool written_since_read(const DrawingFile* held) {
    return held != nullptr && held->lease_broken();
  }

  // Gives the other program's file back its place, the new file taking its own name again.
  // Should the exchange back fail, a rename puts their file over the new one; should that fail
  // too, the name holds their file and this run does not remove it.
  void put_back() {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
    (void)::rename(name.c_str(), target.c_str());
    name.clear();
  }

  // Where no file was read, nothing may have appeared since: the new file takes the name only
  // while it is free.
  void move_into_empty_place() {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) throw system_failure(FailureKind::drawing_changed, "");
      if (!cannot_exchange(errno)) fail_in_folder(errno);
      return rename_over(nullptr);
    }
    name.clear();
  }

  // A file system that cannot exchange names: the rename, after a last look at the lease. What
  // is left is the instant between that look and the rename.
  void rename_over(const DrawingFile* held) {
    if (written_since_read(held)) throw system_failure(FailureKind::drawing_changed, "");
    if (::rename(name.c_str(), target.c_str()) != 0) fail_in_folder(errno);
    name.clear();
  }

  // The old file's owner, rights and attributes, as far as they can be kept; a file made
  // where there was none gets what open() would have given it.
  void take_over() const {
    if (exists) return take_over_rights(fd, target.c_str(), old, had);
    if (::fchmod(fd, new_file_mode()) != 0) fail(errno);
  }
};

Replacement::Replacement(const char* path, const FileStamp& read)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.read = read;
  s.target = target_of(path);
  s.exists = ::stat(s.target.c_str(), &s.old) == 0;
  if (!s.exists) s.missing(errno);
  if (s.exists) s.check_file();
  if (s.exists) s.had = rights_on(s.target.c_str());
  s.directory = directory_of(s.target);
  // Tested before anything is made there: a name made in such a folder could never go again.
  if (fixed_by(s.directory) != nullptr) fail(EPERM, FailureKind::folder_refused);
  s.create();
}

Replacement::~Replacement() = default;

void Replacement::write(std::string_view bytes) {
  State& s = *state_;
  write_all(s.fd, bytes);
  s.written += static_cast<off_t>(bytes.size());
#ifdef SYNC_FILE_RANGE_WRITE
  // Writeback started every few MiB as the file is written leaves the final fsync little to
  // do. Only a hint: a failure here shows again at the fsync.
  if (s.written - s.handed_on >= (off_t{4} << 20)) {
    (void)::sync_file_range(s.fd, s.handed_on, s.written - s.handed_on, SYNC_FILE_RANGE_WRITE);
    s.handed_on = s.written;
  }
#endif
}

void Replacement::commit(DrawingFile* held) {
  State& s = *state_;
  s.take_over();
  if (::fsync(s.fd) != 0) fail(errno);
  if (s.name.empty()) s.give_name();
  // A change another program made since the read is kept: looked for now, and once more in
  // the move itself where the file system lets it.
  if (stamp_now(s.path.c_str()) != s.read) throw system_failure(FailureKind::drawing_changed, "");
  s.move(held);
  // The lock goes with the descriptor, after the name has gone.
  (void)::close(std::exchange(s.fd, -1));
  // The move is durable once the directory is synced; failing here loses nothing.
  const int dir = ::open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace upright
