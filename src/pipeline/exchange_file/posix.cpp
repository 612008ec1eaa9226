#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/exchange_file/system.h"

namespace upright {
namespace {

[[noreturn]] void fail(int error) {
  throw FileError(std::strerror(error));
}

// For a failure to make the new file or move it into place: missing rights on the folder, a
// sticky folder that keeps others' files, a read-only or immutable one are the folder's fault.
[[noreturn]] void fail_in_folder(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) throw FolderError(std::strerror(error));
  fail(error);
}

// The size of the pages the kernel can back an aligned anonymous range with.
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

// Anonymous memory of capacity bytes (a multiple of huge_page) starting on a huge-page
// boundary, so that the kernel may back it with huge pages: a whole-file buffer then costs
// a few dozen page faults instead of one per 4 KiB.
char* map_room(std::size_t capacity) {
  void* raw = ::mmap(nullptr, capacity + huge_page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  char* const start = static_cast<char*>(raw);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  char* const aligned = start + (round_up(address, huge_page) - address);
  if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  char* const end = start + capacity + huge_page;
  if (end != aligned + capacity)
    ::munmap(aligned + capacity, static_cast<std::size_t>(end - (aligned + capacity)));
  // Only advice: without it the buffer works the same, with small pages.
  (void)::madvise(aligned, capacity, MADV_HUGEPAGE);
  return aligned;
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
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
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

// How taking a lock went.
enum class Taken { yes, busy, unsupported };

// Takes the lock on the open file fd, waiting for its holder about a second in all, the waits
// doubling. A file system without such locks cannot be locked by any run.
Taken lock_patiently(int fd) {
  long waited = 0;
  for (long wait = 10;; wait *= 2) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Taken::yes;
    if (errno != EWOULDBLOCK && errno != EINTR) return Taken::unsupported;
    if (waited >= 1000) return Taken::busy;
    wait = std::min(wait, 1000 - waited);
    const timespec pause{0, wait * 1000000};
    ::nanosleep(&pause, nullptr);
    waited += wait;
  }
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

// Read, write and execute (4, 2, 1) for the owner, the owning group and others.
struct Classes {
  unsigned owner = 0, group = 0, other = 0;
};

Classes classes_of(mode_t mode) {
  return {(mode >> 6) & 7u, (mode >> 3) & 7u, mode & 7u};
}

// What the user running upright may do with the file, as the system's access check tells.
unsigned rights_on(const char* path) {
  unsigned had = 0;
  if (::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0) had |= 4;
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) had |= 2;
  if (::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0) had |= 1;
  return had;
}

// What each class may have when the new file cannot keep the old one's owner or group: the new
// owner (the user running upright, who could do `had`) no more than it could, the new group no
// more than anyone could who was no owner (at most floor, what the least named ACL entry
// allowed), and the old owner, now one of them, no more than before.
Classes narrowed(Classes c, bool owner_kept, bool group_kept, unsigned had, unsigned floor) {
  const unsigned old_owner = c.owner;
  if (!group_kept) c.group &= c.other & floor;
  if (!owner_kept) {
    c.owner &= had;
    c.group &= old_owner;
    c.other &= old_owner;
  }
  return c;
}

// The access ACL in the kernel's form: a 4-byte version, then entries of 8 bytes, each a tag
// (2 bytes), its rights (2) and a user or group id (4), little-endian.
constexpr const char* acl_name = "system.posix_acl_access";
enum AclTag : unsigned {
  user_obj = 0x01,
  named_user = 0x02,
  group_obj = 0x04,
  named_group = 0x08,
  mask_tag = 0x10,
  other_tag = 0x20,
};

// Calls f(tag, rights) for every entry and keeps what f leaves in rights.
template <class F>
void for_each_entry(std::string& acl, F f) {
  const auto byte = [&](std::size_t at) { return unsigned{static_cast<unsigned char>(acl[at])}; };
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    unsigned rights = byte(at + 2) | byte(at + 3) << 8;
    f(byte(at) | byte(at + 1) << 8, rights);
    acl[at + 2] = static_cast<char>(rights & 0xff);
    acl[at + 3] = static_cast<char>(rights >> 8);
  }
}

// An ACL's own entries for the owner, the owning group and others, and the least that any
// named user or group gets through the mask: a file without the ACL gives the group and others
// no more than that, so that nobody the ACL held back gains.
struct AclBase {
  Classes own;
  unsigned mask = 7, floor = 7;
};

AclBase base_of_acl(std::string acl) {
  AclBase base;
  unsigned named = 7;
  for_each_entry(acl, [&](unsigned tag, unsigned& rights) {
    if (tag == user_obj) base.own.owner = rights & 7;
    if (tag == group_obj) base.own.group = rights & 7;
    if (tag == other_tag) base.own.other = rights & 7;
    if (tag == mask_tag) base.mask = rights & 7;
    if (tag == named_user || tag == named_group) named &= rights;
  });
  base.floor = named & base.mask;
  return base;
}

// The rights a file without the ACL may have: the mask's limit kept, named entries' too.
Classes without_acl(const AclBase& base) {
  return {base.own.owner, base.own.group & base.mask & base.floor, base.own.other & base.floor};
}

// The ACL with its owner, group and other entries set to c.
std::string with_own_entries(std::string acl, Classes c) {
  for_each_entry(acl, [&](unsigned tag, unsigned& rights) {
    if (tag == user_obj) rights = c.owner;
    if (tag == group_obj) rights = c.group;
    if (tag == other_tag) rights = c.other;
  });
  return acl;
}

// The value of the file's extended attribute name; nothing, with errno saying why, when it has
// none or it cannot be read.
std::optional<std::string> attribute(const char* path, const char* name) {
  for (;;) {
    const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::lgetxattr(path, name, value.data(), value.size());
    if (got >= 0) return value.substr(0, static_cast<std::size_t>(got));
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
}

// The file's access ACL; nothing when it has none. One that cannot be read ends the run: the
// new file's rights could not be held to what it grants. A file gone meanwhile is left to the
// check before the move, which tells that another program removed it.
std::optional<std::string> access_acl(const char* path) {
  std::optional<std::string> acl = attribute(path, acl_name);
  if (!acl && errno != ENODATA && errno != ENOTSUP && errno != ENOENT) fail(errno);
  return acl;
}

// The names of the file's extended attributes; none where they cannot be listed.
std::vector<std::string> attribute_names(const char* path) {
  std::string list;
  for (;;) {
    const ssize_t size = ::llistxattr(path, nullptr, 0);
    if (size <= 0) return {};
    list.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::llistxattr(path, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// True when the system cannot make a file without a name in that directory.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An open file read with read(), closed when done.
class OpenFile final : public ByteSource {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd_); }

  std::size_t read_some(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) fail(errno);
    }
  }

 private:
  int fd_;
};

// The new file's name for this run's attempt-th try, beside the file named base.
std::string temp_path(const std::string& directory, std::string_view base, unsigned attempt) {
  return directory + "/" + temp_name(base, static_cast<unsigned long>(::getpid()), attempt);
}

}  // namespace

// Whole huge pages: a whole-file buffer then costs a few dozen page faults.
FileBytes::FileBytes(std::size_t capacity) : capacity_(round_up(capacity, huge_page)) {
  data_ = map_room(capacity_);
}

void FileBytes::release(char* data, std::size_t capacity) noexcept {
  ::munmap(data, capacity);
}

std::optional<FileBytes> read_exchange_file(const char* path) {
  // Not blocking: opening a pipe with no writer would otherwise wait forever.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // A link whose target is gone is not a missing file: creating the target would write
    // somewhere the user never named.
    if (error == ENOENT && ::lstat(path, &st) != 0) return std::nullopt;
    fail(error);
  }
  OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  // A pipe or a device holds no drawing: reading it may never end, and replacing it would put
  // a file where the system keeps a device.
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileError("Not a regular file");
  return read_whole(file, stamp_of(st));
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
  if (taken == Taken::busy) throw BusyError();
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
  std::string name;  // the new file's name, empty while it has none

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

  // The drawing's owner and group where this user may give the file away (only root may),
  // else its group alone where this user belongs to it. Returns the new file's as they are.
  struct stat keep_owner() const {
    struct stat now {};
    if (::fstat(fd, &now) != 0) fail(errno);
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return now;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if (::fstat(fd, &now) != 0) fail(errno);
    return now;
  }

  // The old file's owner, rights and extended attributes as far as this user may set them, and
  // never a right the old file did not grant: where the owner or group cannot be kept, or the
  // ACL cannot be copied, the new file grants less. The mode comes from the old file's own
  // entries, not from an ACL's mask, which stands in the group bits while there is an ACL.
  void take_over() {
    if (!exists) {
      if (::fchmod(fd, new_file_mode()) != 0) fail(errno);
      return;
    }
    const struct stat now = keep_owner();
    const bool owner_kept = now.st_uid == old.st_uid, group_kept = now.st_gid == old.st_gid;
    const std::optional<std::string> acl = access_acl(target.c_str());
    const AclBase base = acl ? base_of_acl(*acl) : AclBase{classes_of(old.st_mode)};
    const Classes kept = narrowed(without_acl(base), owner_kept, group_kept, had, base.floor);
    mode_t special = old.st_mode & 07000;
    if (!owner_kept) special &= ~mode_t{S_ISUID};
    if (!group_kept) special &= ~mode_t{S_ISGID};
    // The folder's default ACL may have given the new file one the old file did not have.
    if (::fremovexattr(fd, acl_name) != 0 && errno != ENODATA && errno != ENOTSUP) fail(errno);
    if (::fchmod(fd, special | kept.owner << 6 | kept.group << 3 | kept.other) != 0) fail(errno);
    const std::optional<std::string> new_acl =
        acl ? std::optional(with_own_entries(
                  *acl, narrowed(base.own, owner_kept, group_kept, had, base.floor)))
            : std::nullopt;
    copy_attributes(new_acl);
  }

  // The old file's extended attributes, the ACL given as acl. Only a help: one that cannot be
  // copied is left out, and an ACL left out leaves the rights that fchmod gave.
  void copy_attributes(const std::optional<std::string>& acl) const {
    for (const std::string& attribute_name : attribute_names(target.c_str())) {
      const std::optional<std::string> value =
          attribute_name == acl_name ? acl : attribute(target.c_str(), attribute_name.c_str());
      if (value) (void)::fsetxattr(fd, attribute_name.c_str(), value->data(), value->size(), 0);
    }
  }
};

Replacement::Replacement(const char* path, const FileStamp& read)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.read = read;
  s.target = target_of(path);
  s.exists = ::stat(s.target.c_str(), &s.old) == 0;
  // A file the user may not write says "do not change this": it is refused as a write in
  // place would be, though the folder would let a new file take its place.
  if (s.exists && ::faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
  if (s.exists) s.had = rights_on(s.target.c_str());
  s.directory = directory_of(s.target);
  s.create();
}

Replacement::~Replacement() = default;

void Replacement::write(std::string_view bytes) {
  write_all(state_->fd, bytes);
}

void Replacement::commit() {
  State& s = *state_;
  s.take_over();
  if (::fsync(s.fd) != 0) fail(errno);
  if (s.name.empty()) s.give_name();
  // The last moment before the move: a change another program made since the read is kept.
  if (stamp_now(s.path.c_str()) != s.read) throw ChangedError();
  if (::rename(s.name.c_str(), s.target.c_str()) != 0) fail_in_folder(errno);
  s.name.clear();
  // The lock goes with the descriptor, after the name has gone.
  (void)::close(std::exchange(s.fd, -1));
  // The rename is durable once the directory is synced; failing here loses nothing.
  const int dir = ::open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace upright
