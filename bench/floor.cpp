// The I/O floor of a run: copies jwc_temp.txt in the current directory through a 1 MiB buffer
// into a new file beside it, syncs it, renames it over the old one and syncs the directory.
// Nothing is parsed; what upright spends beyond this is its own work. POSIX only.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Every byte of buffer[0, size) to fd.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) fail("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The input through the buffer into out.
void copy(int in, int out) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) fail("read");
    if (n == 0) return;
    write_all(out, buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

int main() {
  const char* name = "jwc_temp.txt";
  const char* temporary = ".jwc_temp.txt.floor";
  const int in = ::open(name, O_RDONLY);
  if (in < 0) fail(name);
  struct stat info {};
  if (::fstat(in, &info) != 0) fail("fstat");
  const int out = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 07777);
  if (out < 0) fail(temporary);
  copy(in, out);
  if (::fsync(out) != 0) fail("fsync");
  if (::close(out) != 0 || ::close(in) != 0) fail("close");
  if (::rename(temporary, name) != 0) fail("rename");
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) fail("directory");
  return 0;
}
