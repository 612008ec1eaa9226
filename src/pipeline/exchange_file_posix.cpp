#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/errors.h"
#include "pipeline/exchange_file.h"

namespace upright {
namespace {

[[noreturn]] void fail(int error) {
  throw FileError(std::strerror(error));
}

// Closes the descriptor and, unless kept, removes the file it was made for.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  std::string path_;
  bool kept_ = false;
};

// Where the new content must go: the file itself, or the end of its chain of links.
std::string target_of(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) fail(errno);
  return resolved;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside target, created exclusively so that nothing already there, a link
// least of all, is ever opened.
TempFile create_beside(const std::string& target) {
  const std::string stem = directory_of(target) + "/." + base_of(target) + ".upright-" +
                           std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    std::string path = stem + std::to_string(attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, std::move(path));
    if (errno != EEXIST || attempt == 1000) fail(errno);
  }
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

}  // namespace

std::optional<std::string> read_exchange_file(const char* path) {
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
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  // A pipe or a device holds no drawing: reading it may never end, and replacing it would put
  // a file where the system keeps a device. A directory is left to read(), which refuses it.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError("Not a regular file");
  }
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail(error);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

void replace_exchange_file(const char* path, std::string_view content) {
  const std::string target = target_of(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  TempFile temp = create_beside(target);
  write_all(temp.fd(), content);
  // Whoever owned the drawing keeps it; only root can give a file away, so others skip this.
  // Owner first: a change of owner clears the set-id bits that fchmod then puts back.
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    (void)!::fchown(temp.fd(), old.st_uid, old.st_gid);
  const mode_t mode = exists ? (old.st_mode & 07777) : new_file_mode();
  if (::fchmod(temp.fd(), mode) != 0) fail(errno);
  if (::fsync(temp.fd()) != 0) fail(errno);
  temp.close();
  if (::rename(temp.path().c_str(), target.c_str()) != 0) fail(errno);
  temp.keep();
  // The rename is durable once the directory is synced; failing here loses nothing.
  const int dir = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace upright
