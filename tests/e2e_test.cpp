// Runs the built filter in fresh temporary directories on real files, with real faults:
// file-size limits, directories and links in the file's place, missing rights.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/processes.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;       // the message, or everything on standard error
  std::string japanese;  // the line after the message for a Japanese user, without line end
};

// A user to run as, which only root can: ids made up for the test, no account needed.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups = {};  // supplementary groups
};

struct Launch {
  std::vector<std::string> args = {};
  std::optional<std::string> codepage = {};  // UPRIGHT_CODEPAGE, unset when empty
  std::optional<rlim_t> file_size_limit = {};
  std::optional<rlim_t> memory_limit = {};  // address space, in bytes
  bool as_nobody = false;
  std::optional<User> user = {};                // as_nobody's user when unset, when that is set
  std::optional<std::string> locale = {};       // LC_ALL, inherited when empty
  std::optional<std::string> lang = {};         // LANG, unset when empty (LC_MESSAGES is)
  std::optional<std::string> stdout_file = {};  // standard output, a pipe when empty
  std::optional<std::string> threads = {};      // UPRIGHT_THREADS, inherited when empty
  // A batch file's scale factor line: SCALE and "SCALE ", unset when empty.
  std::optional<std::string> scale = {};
  std::optional<std::string> spaced_scale = {};
  // renameat2 refused (ENOSYS) as a kernel without it refuses it: the move is a rename.
  bool without_renameat2 = false;
};

using upright::test::slurp;
using upright::test::spit;

std::string exe_path() {
  const char* override_exe = std::getenv("UPRIGHT_TEST_EXE");
  return override_exe ? override_exe : UPRIGHT_EXE;
}

// upright.exe, run under a launcher such as Wine: its messages end in CR LF like every text
// line on Windows, the reasons are the system's Windows texts, and the active code page comes
// from the system (under Wine, from the locale it starts in), never from UPRIGHT_CODEPAGE.
bool windows_exe() {
  return exe_path().ends_with(".exe");
}

// Built for the thread checker, as the upright it runs then is: its runtime writes a file
// before main, which a file-size limit cuts.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif

// The system's reason for a fault, as the filter running here reports it: the POSIX text, or
// the Windows text in the language of the locale Wine started in (Japanese in Shift-JIS).
struct Reason {
  std::string posix, english, japanese;
};

std::string reason(const Reason& r) {
  if (!windows_exe()) return r.posix;
  const char* locale = std::getenv("LC_ALL");
  return locale && std::string_view(locale).starts_with("ja") ? r.japanese : r.english;
}

const Reason access_denied = {
    "Permission denied", "Access denied",
    "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x91\x94\xdb\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82"
    "\xbd\x81\x42"};

// Wine reports a write past the file-size limit as a general failure.
const Reason file_too_large = {
    "File too large", "General failure",
    "\x88\xea\x94\xca\x93\x49\x82\xc8\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xcc\x95"
    "\x73\x8b\xef\x8d\x87\x82\xc5\x82\xb7\x81\x42"};

// Windows has no pipes in the file system; Wine opens one as a pipe, which upright.exe refuses
// as the POSIX build does.
const Reason not_a_file = {"Not a regular file", "Not a regular file", "Not a regular file"};

// Text in Shift-JIS (code page 932) as Windows writes it; the tests hold their Japanese in UTF-8.
std::string in_cp932(const std::string& utf8) {
  const iconv_t cd = ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for CP932");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* to = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  const std::size_t done = ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not in CP932: " + utf8);
  out.resize(out.size() - out_left);
  return out;
}

// A Japanese line as the filter running here writes it to a pipe: UTF-8 here, the ANSI code
// page (932 in a Japanese locale) under Wine.
std::string as_written(const std::string& utf8) {
  return windows_exe() ? in_cp932(utf8) : utf8;
}

// Whether the run is to follow its message with a Japanese line. The child gets LC_ALL and
// LANG alone, and the first set and not empty decides: here Japanese in UTF-8 says so. Wine
// takes the UI language from LC_ALL as it stands, any Japanese one, but from LANG only where
// that locale is installed, which these tests do not ask for.
bool japanese_expected(const Launch& launch) {
  const char* inherited = std::getenv("LC_ALL");
  const std::string lc_all = launch.locale.value_or(inherited ? inherited : "");
  if (windows_exe()) return lc_all.starts_with("ja");
  const std::string locale = lc_all.empty() ? launch.lang.value_or("") : lc_all;
  if (!locale.starts_with("ja_") && !locale.starts_with("ja.")) return false;
  return locale.find(".UTF-8") != std::string::npos || locale.find(".utf8") != std::string::npos;
}

// A run in `locale`: given as LANG here, the variable of most users' settings, and as LC_ALL
// under Wine, which reads that one without an installed locale.
Launch in_locale(Launch launch, const std::string& locale) {
  if (windows_exe()) {
    launch.locale = locale;
  } else {
    launch.locale = "";
    launch.lang = locale;
  }
  return launch;
}

// The system's own name for the machine this test is built for, as a system call filter sees it.
#if defined(__x86_64__)
constexpr std::uint32_t this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t this_arch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t this_arch = 0;
#endif

// Has the system refuse renameat2 with ENOSYS to this process and the programs it runs, as a
// kernel without the call does (a file system without exchange says EINVAL, taken alike). False
// when no filter can be set for this machine.
bool refuse_renameat2() {
  if (this_arch == 0) return false;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Sets or clears one of a file's or directory's attributes (chattr's flags). False when the file
// system or the user cannot.
bool set_attribute(const fs::path& p, int flag, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | flag) : (flags & ~flag);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Sets or clears a directory's immutable flag: nothing can then be created, renamed or removed
// in it, by root neither. False when the file system or the user cannot.
bool set_immutable(const fs::path& dir, bool on) {
  return set_attribute(dir, FS_IMMUTABLE_FL, on);
}

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "upright-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    work_ = dir_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(work_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path file() const { return work_ / "jwc_temp.txt"; }

  // Why a run as another user cannot be arranged here; nothing when it can. Only root may
  // switch users; anyone else runs as the owner, for whom missing owner rights do the same.
  static std::optional<std::string> why_no_other_user() {
    if (::geteuid() != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) ::_exit(::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "root here may not become user 65534 (no such user in this user namespace?), and "
           "root itself may read and write every file";
  }

  // A run started and not yet waited for: its process and the pipes it writes to.
  struct Running {
    pid_t pid;
    int out, err;
    Launch launch;
  };

  // Why the test users below cannot run upright here; nothing when they can. Only root may
  // become them, and only where its user namespace maps their ids.
  static std::optional<std::string> why_no_test_users() {
    if (windows_exe()) return "Wine refuses to run as a user other than its prefix's owner";
    if (::geteuid() != 0) return "only root may run upright as the users this test makes up";
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
      const gid_t share = 61010;
      ::_exit(::setgroups(1, &share) == 0 && ::setgid(61001) == 0 && ::setuid(61001) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "root here may not become user 61001 (not in this user namespace?)";
  }

  // Holds the work folder's lock as a running upright does; closing the descriptor lets go.
  int hold_lock() const {
    const int fd = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock the folder");
    return fd;
  }

  // Starts a run and stops it once it has read the drawing and writes the new content (at
  // least `written` bytes of it); false when it ended before it could be stopped (it is then
  // waited for).
  std::optional<Running> start_and_stop_while_writing(const Launch& launch,
                                                      std::uintmax_t written = 0) {
    const Running running = start(launch);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto caught = [&] {
      if (written == 0) return upright::test::has_open_beside(running.pid, work_, file());
      return upright::test::written_beside(running.pid, work_, file()).value_or(0) >= written;
    };
    while (!caught() && !ended(running.pid) && std::chrono::steady_clock::now() < deadline)
      continue;
    ::kill(running.pid, SIGSTOP);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(running.pid), &info, WSTOPPED | WEXITED | WNOWAIT);
    if (info.si_code == CLD_STOPPED) return running;
    finish(running);
    return std::nullopt;
  }

  // Has change made while the stopped run waits, and the run go on. A change that opens the
  // file for writing waits until the run gives up its lease on it, which a stopped run cannot
  // do (the system would wait for it most of a minute): the run goes on once the change has
  // begun, and the change is made by the time this returns.
  static void change_then_continue(const Running& running, const std::function<void()>& change) {
    std::thread other(change);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(running.pid, SIGCONT);
    other.join();
  }

  // True once the process has exited, whether or not it has been waited for.
  static bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }

  Running start(const Launch& launch = {}) {
    const bool other_user = (launch.as_nobody || launch.user) && ::geteuid() == 0;
    const std::string exe = other_user ? exe_for_nobody() : exe_path();
    // Pipes, not files: a file-size limit on the child must not cut its messages.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]), ::close(err[0]), ::close(out[1]), ::close(err[1]);
      child(launch, exe);
    }
    ::close(out[1]);
    ::close(err[1]);
    return {pid, out[0], err[0], launch};
  }

  // Waits for a started run to end and tells how it went.
  Outcome finish(const Running& running) {
    Outcome o;
    drain({{running.out, &o.out}, {running.err, &o.err}});
    int status = 0;
    while (::waitpid(running.pid, &status, 0) < 0)
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Wine's own words when it could not start the program are none of the program's: its
    // lines are not held to the program's rules, and run() starts it again.
    if (wine_failed_to_start(o)) return o;
    if (windows_exe()) o.out = lf_lines(o.out), o.err = lf_lines(o.err);
    // A run killed by a signal had no say at all.
    if (japanese_expected(running.launch) && WIFEXITED(status)) take_japanese_line(o);
    return o;
  }

  // A run to its end. Only a start that Wine itself failed is made again, a few times at most.
  Outcome run(const Launch& launch = {}) {
    Outcome o = finish(start(launch));
    for (int attempt = 1; attempt <= 3 && wine_failed_to_start(o); ++attempt) {
      note_restart(exe_path(), attempt);
      o = finish(start(launch));
    }
    return o;
  }

  // What a refused run must leave: the work folder holding `names` alone, and the drawing at
  // `at` (jwc_temp.txt when empty) byte for byte `drawing` (unchecked when empty, as when a
  // directory or a pipe stands in its place).
  struct Left {
    std::optional<std::string> drawing = {};
    std::set<std::string> names = {"jwc_temp.txt"};
    std::optional<fs::path> at = {};
  };

  // A refused run: exit status 1, exactly `message` on standard error, and `left` as it was.
  void expect_refused(const Outcome& o, const std::string& message, const Left& left) const {
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, message);
    EXPECT_EQ(names(), left.names);
    if (!left.drawing) return;
    const std::string now = slurp(left.at.value_or(file()));
    // A large drawing is not printed: its size says enough.
    if (left.drawing->size() < 4096)
      EXPECT_EQ(now, *left.drawing) << "the drawing changed";
    else
      EXPECT_TRUE(now == *left.drawing)
          << "the drawing changed: " << now.size() << " bytes, not " << left.drawing->size();
  }

  // Names in the work directory: a failed run must leave no temporary file behind.
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(work_)) n.insert(e.path().filename().string());
    return n;
  }

  fs::path dir_, work_;

 private:
  static constexpr uid_t nobody = 65534;

  // The build may lie where only root may enter (a clone under /root, a private temporary
  // directory), and so may this test's directory. The child runs a world-readable copy beside
  // its working directory, reached from there, so no directory above needs to be open to it.
  // Where temporary files may not be run, only the build's own path is left.
  std::string exe_for_nobody() {
    fs::permissions(dir_, fs::perms(0755));
    struct statvfs fsinfo {};
    if (::statvfs(dir_.c_str(), &fsinfo) == 0 && (fsinfo.f_flag & ST_NOEXEC)) return exe_path();
    fs::copy_file(exe_path(), dir_ / "upright", fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / "upright", fs::perms(0755));
    return "../upright";
  }

  // Wine's own line when it could not start the process, which then ran nothing.
  static bool wine_failed_to_start(const Outcome& o) {
    return std::getenv("UPRIGHT_TEST_LAUNCHER") && o.status == 1 &&
           o.err.find("wine: failed to map the shared user data") != std::string::npos;
  }

  // Notes a start made again where tests/wine/session.sh collects them, else on standard error.
  static void note_restart(const std::string& exe, int attempt) {
    const std::string note = "e2e: Wine failed to start " + exe + " (attempt " +
                             std::to_string(attempt) + "); starting it again\n";
    if (const char* restarts = std::getenv("UPRIGHT_WINE_RESTARTS"))
      std::ofstream(restarts, std::ios::app) << note;
    else
      std::cerr << note;
  }

  // Every line the Windows build writes must end in CR LF; the expectations are written with
  // LF alone.
  static std::string lf_lines(const std::string& text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
        ADD_FAILURE() << "a line without CR LF in: " << text;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lf += text[i];
    }
    return lf;
  }

  // Moves the Japanese line after the message into o.japanese, so that the message is checked
  // as an English user gets it. Every failure has one, and it ends saying the drawing was not
  // changed; help and version touch no drawing and say nothing more. A notice (status 3) is
  // no failure: its lines stay together on standard error.
  static void take_japanese_line(Outcome& o) {
    if (o.status == 0 || o.status == 3 || o.err.starts_with("upright: standard output: ")) return;
    const std::size_t end = o.err.find('\n');
    if (end != std::string::npos && end + 1 < o.err.size() && o.err.ends_with("\n")) {
      o.japanese = o.err.substr(end + 1, o.err.size() - end - 2);
      o.err.resize(end + 1);
    }
    if (!o.japanese.ends_with(as_written("図面（jwc_temp.txt）は変更していません。")))
      ADD_FAILURE() << "no Japanese line that says the drawing was not changed: " << o.japanese;
  }

  // Reads every pipe to its end, whichever the child writes first.
  static void drain(std::vector<std::pair<int, std::string*>> pipes) {
    while (!pipes.empty()) {
      std::vector<pollfd> fds;
      for (const auto& p : pipes) fds.push_back({p.first, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      for (std::size_t i = fds.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          pipes[i].second->append(buf, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          pipes.erase(pipes.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
  }

  [[noreturn]] void child(const Launch& launch, const std::string& exe) {
    // A run that hangs ends by SIGALRM (the alarm survives exec) instead of stalling the suite.
    ::alarm(120);
    if (::chdir(work_.c_str()) != 0) ::_exit(126);
    ::umask(022);
    if (launch.codepage)
      ::setenv("UPRIGHT_CODEPAGE", launch.codepage->c_str(), 1);
    else
      ::unsetenv("UPRIGHT_CODEPAGE");
    if (launch.locale) ::setenv("LC_ALL", launch.locale->c_str(), 1);
    // The language of the messages is the test's, not that of the shell the suite runs in.
    ::unsetenv("LC_MESSAGES");
    if (launch.lang)
      ::setenv("LANG", launch.lang->c_str(), 1);
    else
      ::unsetenv("LANG");
    if (launch.threads) ::setenv("UPRIGHT_THREADS", launch.threads->c_str(), 1);
    for (const auto& [name, value] :
         {std::pair{"SCALE", &launch.scale}, {"SCALE ", &launch.spaced_scale}}) {
      if (*value)
        ::setenv(name, (*value)->c_str(), 1);
      else
        ::unsetenv(name);
    }
    if (launch.stdout_file) {
      const int fd = ::open(launch.stdout_file->c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    }
    if (launch.file_size_limit) {
      // A full disk, made real. upright itself must keep the limit's signal from killing it,
      // so it starts with the signal's default whatever this runner was given; Windows knows
      // no such signal, and Wine, writing for upright.exe, is spared it. So is a build under
      // ThreadSanitizer, whose runtime writes a file of its own before upright's main runs.
      ::signal(SIGXFSZ, windows_exe() || under_thread_sanitizer ? SIG_IGN : SIG_DFL);
      const rlimit lim{*launch.file_size_limit, *launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    if (launch.memory_limit) {
      const rlimit lim{*launch.memory_limit, *launch.memory_limit};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(126);
    }
    if ((launch.as_nobody || launch.user) && ::geteuid() == 0) {
      const User user = launch.user.value_or(User{nobody, nobody});
      if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
          ::setuid(user.uid) != 0)
        ::_exit(126);
    }
    if (launch.without_renameat2 && !refuse_renameat2()) ::_exit(126);
    std::vector<std::string> words;
    if (const char* launcher = std::getenv("UPRIGHT_TEST_LAUNCHER")) words.push_back(launcher);
    words.push_back(exe);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
};

const std::string drawing =
    "lc9\r\n"
    "ci 0 0 100 0 360 1 90\r\n"
    "lc1\r\n"
    " 10 0 20 0\r\n"
    "ch 10 0 1 0 \"\x93\xfa\x96\x7b\x8c\xea  \"\r\n"
    "pt 500 500\r\n"
    "hq\r\n";

const std::string rewritten =
    "lc9\r\n"
    "ci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\n"
    "lc1\r\n"
    " 0.000000 -10.000000 0.000000 -20.000000\r\n"
    "ch 0.000000 -10.000000 0.000000 -1.000000 \"\x93\xfa\x96\x7b\x8c\xea  \"\r\n"
    "pt 500 500\r\n"
    "hd\r\n";

TEST_F(Exchange, ACompletedRunRewritesTheFileAndSaysNothing) {
  spit(file(), drawing);
  const Outcome o = run();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(slurp(file()), rewritten);
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(Exchange, TheFirstArgumentScalesAndTheRestAreIgnored) {
  spit(file(), "lc9\nci 0 0 10\npt 1 2");
  const Outcome o = run({.args = {"2", "5"}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(slurp(file()), "lc9\r\nci 0.000000 0.000000 20.000000 \r\npt 2.000000 4.000000\r\n");
}

TEST_F(Exchange, AMissingFileIsCreatedEmpty) {
  const Outcome o = run();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_TRUE(fs::is_regular_file(file()));
  EXPECT_EQ(fs::file_size(file()), 0u);
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0644));
}

TEST_F(Exchange, AnEmptyFileStaysEmpty) {
  spit(file(), "");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(Exchange, BytesComeBackAsTheyWere) {
  // Read as bytes, not as text: 0x1A ends nothing, a lone CR stays, NUL is a byte.
  spit(file(), std::string("a\x1a b\r\n\x1a\nc\rd\n\0\r\r\nhq", 18));
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), std::string("a\x1a b\r\n\x1a\r\nc\rd\r\n\0\r\r\nhd\r\n", 22));
}

TEST_F(Exchange, ABadArgumentEndsTheRunBeforeTheFileIsTouched) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "upright: scale factor 'abc': invalid stod argument\n"},
      {"1e999", "upright: scale factor '1e999': stod argument out of range\n"},
  };
  for (const auto& [arg, message] : cases) {
    SCOPED_TRACE(arg);
    expect_refused(run({.args = {arg}}), message, {.names = {}});

    spit(file(), "pt 1 2\n");
    const Outcome present = run({.args = {arg}});
    EXPECT_EQ(present.out, "");
    expect_refused(present, message, {.drawing = "pt 1 2\n"});
    fs::remove(file());
  }
}

TEST_F(Exchange, HelpAndVersionAnswerWithoutReadingAnything) {
  // Neither the file nor the code page setting is looked at: a run that read them would end
  // with a message about either.
  const std::string broken = "pt 1 x\r\n";
  const std::string usage_start = "Usage: upright [SCALE]\n\n";
  const std::string version = "upright " UPRIGHT_VERSION "\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, usage_start},      {{"-h"}, usage_start},    {{"/?"}, usage_start},
      {{"--help", "2"}, usage_start}, {{"--version"}, version}, {{"--version", "x"}, version},
  };
  for (const auto& [args, start] : cases) {
    for (const bool present : {false, true}) {
      if (present) spit(file(), broken);
      // In English: a Japanese user's usage is HelpSpeaksTheUsersLanguage's.
      const Outcome o = run(in_locale({.args = args, .codepage = "65001"}, "C"));
      EXPECT_EQ(o.status, 0) << args[0];
      EXPECT_TRUE(o.out.starts_with(start)) << args[0] << ":\n" << o.out;
      EXPECT_EQ(o.err, "") << args[0];
      if (present) {
        EXPECT_EQ(slurp(file()), broken) << args[0];
        EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << args[0];
        fs::remove(file());
      } else {
        EXPECT_EQ(names(), std::set<std::string>{}) << args[0];
      }
    }
  }
  const Outcome help = run(in_locale({.args = {"--help"}}, "C"));
  for (const char* says : {"jwc_temp.txt", "SCALE", "--version", "Exit status",
                           windows_exe() ? "readme.txt" : "README.md"})
    EXPECT_NE(help.out.find(says), std::string::npos) << says << " is missing from:\n" << help.out;
}

// A Japanese user reads the usage in Japanese, sent to the Japanese readme; anyone else in
// English.
TEST_F(Exchange, HelpSpeaksTheUsersLanguage) {
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const Outcome o = run(in_locale({.args = {"--help"}}, locale));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    if (japanese_expected(in_locale({}, locale))) {
      EXPECT_TRUE(o.out.starts_with(as_written("使い方: upright [倍率]\n\n"))) << o.out;
      for (const std::string says : {"--notice", "--check-scale", "--say", "3  --notice"})
        EXPECT_NE(o.out.find(says), std::string::npos) << says;
      const std::string readme = windows_exe() ? "readme-ja.txt" : "README.md";
      EXPECT_NE(o.out.find(readme), std::string::npos) << o.out;
    } else {
      EXPECT_TRUE(o.out.starts_with("Usage: upright [SCALE]\n\n")) << o.out;
    }
  }
}

TEST_F(Exchange, OnlyTheExactWordsAskForHelp) {
  // Anything else in the first place is a scale factor as before; later arguments are ignored.
  for (const std::string arg : {"--HELP", "-help", "help", "--help=1", "-?", "/h", "--version "}) {
    SCOPED_TRACE(arg);
    const Outcome o = run({.args = {arg}});
    EXPECT_EQ(o.out, "");
    expect_refused(o, "upright: scale factor '" + arg + "': invalid stod argument\n",
                   {.names = {}});
  }
  spit(file(), drawing);
  const Outcome o = run({.args = {"1", "--help"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(slurp(file()), rewritten);
}

TEST_F(Exchange, HelpThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here to stand for a full disk";
  const Outcome o = run({.args = {"--help"}, .stdout_file = "/dev/full"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("upright: standard output: ")) << o.err;
  EXPECT_EQ(names(), std::set<std::string>{});
}

TEST_F(Exchange, ABadLineLeavesTheFileAsItWas) {
  const std::pair<std::string, std::string> cases[] = {
      {drawing + "pt 1 x", "upright: jwc_temp.txt:8: invalid stod argument\n"},
      {"ch 1 2 3 4\n", "upright: jwc_temp.txt:1: invalid string position\n"},
      {"lc9\nci 0 0 1e999\n", "upright: jwc_temp.txt:2: stod argument out of range\n"},
  };
  for (const auto& [content, message] : cases) {
    spit(file(), content);
    expect_refused(run(), message, {.drawing = content});
  }
}

// Below the smallest normal double a number is a range error when it needed rounding, unless
// rounding it to 53 bits alone (no bound on the exponent) reaches 2^-1022: every build draws
// that line in the same place, whatever its C library says of underflow.
TEST_F(Exchange, TheRangeEndsAtTheSmallestNormalDoubleOnEveryBuild) {
  const std::pair<std::string, bool> cases[] = {
      {"2.2250738585072014e-308", true},
      {"2.2250738585072012e-308", false},
      {"-2.2250738585072012e-308", false},
      {"0x1.fffffffffffff8p-1023", true},  // halfway: ties make it 2^-1022
      {"0x1.fffffffffffff7fp-1023", false},
      {"0x0.fffffffffffffp-1022", true},  // the largest subnormal, exact
      {"-0x0.fffffffffffff8p-1022", false},
      {"0x1p-1074", true},
      {"0x1.8p-1074", false},
      {"4.9406564584124654e-324", false},
      {"1e-400", false},
      {"0e-400", true},
  };
  for (const auto& [number, read] : cases) {
    SCOPED_TRACE(number);
    const std::string content = "lc1\r\npt " + number + " 1\r\n";
    spit(file(), content);
    if (read) {
      const Outcome o = run();
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(slurp(file()), content);
    } else {
      expect_refused(run(), "upright: jwc_temp.txt:2: stod argument out of range\n",
                     {.drawing = content});
    }
  }
}

// Where two NaNs meet in one operation the first as the operation is written comes out, sign
// and all, whatever order the compiler gave the operands; a NaN made of numbers alone (zero
// times infinity) is -nan on every processor.
TEST_F(Exchange, WhereTwoNaNsMeetTheFirstAsWrittenComesOut) {
  struct Case {
    std::string drawing;
    std::string scale;
    std::string rewritten;
  };
  const std::string region = "lc9\nci 0 0 10 0 360 1 0\nlc1\n";
  const std::string region_line =
      "lc9\r\nci 0.000000 0.000000 10.000000 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\n";
  const Case cases[] = {
      // The circle's tilt, nan, plus the region's change of tilt, -nan.
      {"lc9\nci 0 0 10 0 360 1 nan\n", "1",
       "lc9\r\nci -nan -nan 10.000000 0.000000 360.000000 1.000000 nan\r\n"},
      // The radius, -nan, times the scale factor, nan.
      {region + "ci 1 1 -nan\n", "nan",
       "lc9\r\nci nan nan nan 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\nci nan nan -nan "
       "\r\n"},
      // A direction turned: cos × u - sin × v, sin × u + cos × v, the NaN of u first.
      {region + "ch 1 0 nan -nan \"x\nch 1 0 -nan nan \"y\n", "1",
       region_line + "ch 1.000000 0.000000 nan nan \"x\r\nch 1.000000 0.000000 -nan -nan \"y\r\n"},
      // A tilt of -nan turns by nan: (cos × dx - sin × dy), nan, times the scale factor, -nan.
      {"lc9\nci 0 0 10 0 360 1 -nan\nlc1\npt 1 0\n", "-nan",
       "lc9\r\nci nan nan -nan 0.000000 360.000000 1.000000 -nan\r\nlc1\r\npt nan nan\r\n"},
      // (cos × dy + sin × dx) × infinity: zero times infinity.
      {region + "pt 1 0\n", "inf",
       "lc9\r\nci -nan -nan inf 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\npt inf -nan\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawing + " at " + c.scale);
    spit(file(), c.drawing);
    const Outcome o = run({.args = {c.scale}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(file()), c.rewritten);
  }
}

// The batch file's check of its SCALE line, before it runs upright: the value comes through
// the environment, the batch file's path as the argument. Only a plain number other than 0
// passes; the slip is named, for a Japanese user in Japanese too with the batch file's whole
// path; no other setting is read (UPRIGHT_CODEPAGE holds no page here) and no file touched.
TEST_F(Exchange, TheBatchFilesScaleLineIsCheckedStrictly) {
  // Wine passes a program's arguments and environment on in the locale's code set, which it
  // knows only where that locale is installed; these tests do not ask for that, so under Wine
  // they stay ASCII. (tests/wine/package_check.sh has them in Japanese, from the batch file.)
  const std::string bat = windows_exe() ? "C:\\Tools\\upright\\upright-half.bat"
                                        : "/home/ユーザー/図面 ツール/upright-half.bat";
  const std::string in = "\" in \"upright-half.bat\": ";
  const std::string not_a_number =
      "upright: " + bat + " の SCALE の行の倍率が、2 や 0.5 のような数値";
  struct Case {
    std::optional<std::string> scale, spaced_scale;
    std::string english, japanese;  // the message and the Japanese line's start; none for a pass
  };
  const Case cases[] = {
      {"2", {}, "", ""},
      {"0.5", {}, "", ""},
      {"-.5", {}, "", ""},
      {"0,5",
       {},
       "upright: scale factor \"0,5" + in + "not a number such as 2 or 0.5\n",
       not_a_number},
      // Full-width digits, the usual slip on a Japanese keyboard: shown as they were typed.
      {"２",
       {},
       "upright: scale factor \"" + as_written("２") + in + "not a number such as 2 or 0.5\n",
       not_a_number},
      {{}, {}, "upright: scale factor \"" + in + "not a number such as 2 or 0.5\n", not_a_number},
      {"00.0",
       {},
       "upright: scale factor \"00.0" + in + "would shrink the parts to a point\n",
       "upright: " + bat + " の SCALE の行の倍率が 0 です。"},
      // set "SCALE = 2"
      {{},
       " 2",
       "upright: scale factor in \"upright-half.bat\": a space around \"=\" in the SCALE line "
       "(write set \"SCALE=2\", without spaces)\n",
       "upright: " + bat + " の SCALE の行で、「=」の前後に空白があります。"},
  };
  const std::string broken = "pt 1 x\r\n";
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    for (const Case& c : cases) {
      const std::string shown =
          c.scale.value_or("unset") + "/" + c.spaced_scale.value_or("unset") + " in " + locale;
      if (windows_exe() && c.scale == "２") continue;
      // A check that passes must not have read the drawing (a broken one) nor created one.
      const std::vector<bool> drawings =
          c.english.empty() ? std::vector{false, true} : std::vector{false};
      for (const bool present : drawings) {
        if (present) spit(file(), broken);
        const Outcome o = run(in_locale({.args = {"--check-scale", bat},
                                         .codepage = "65001",
                                         .scale = c.scale,
                                         .spaced_scale = c.spaced_scale},
                                        locale));
        EXPECT_EQ(o.status, c.english.empty() ? 0 : 1) << shown;
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_EQ(o.err, c.english) << shown;
        const bool japanese = !c.english.empty() && japanese_expected(in_locale({}, locale));
        EXPECT_TRUE(japanese ? o.japanese.starts_with(as_written(c.japanese)) : o.japanese.empty())
            << shown << ": " << o.japanese;
        EXPECT_EQ(names(),
                  present ? std::set<std::string>{"jwc_temp.txt"} : std::set<std::string>{})
            << shown;
        if (present) {
          EXPECT_EQ(slurp(file()), broken) << shown;
          fs::remove(file());
        }
      }
    }
  }
}

// The folder a run works in as upright names it: its real path here, and under Wine that path
// on drive Z:, which Wine gives the root of the file system.
std::string folder_as_named(const fs::path& folder) {
  std::string named = fs::canonical(folder).string();
  if (!windows_exe()) return named;
  std::replace(named.begin(), named.end(), '/', '\\');
  return "Z:" + named;
}

// jwc_temp.txt in that folder as upright names it.
std::string file_as_named(const fs::path& folder) {
  return folder_as_named(folder) + (windows_exe() ? "\\" : "/") + "jwc_temp.txt";
}

// The system's reason as a Japanese line shows it, in UTF-8: the POSIX text here, under Wine
// the Japanese Windows text without its full stop.
std::string reason_in_japanese(const std::string& posix, const std::string& windows) {
  return windows_exe() ? windows : posix;
}

// A Japanese user reads after the message what is wrong, where, what to do and that the
// drawing is as it was; anyone else reads the message alone, byte for byte as before. Under
// Wine the user's UI language follows the locale, and the line comes in the ANSI code page.
// upright reads a batch file's first megabyte, a thousand times a batch file's size.
constexpr std::size_t batch_limit = std::size_t{1} << 20;

// What --notice says after a run that turned nothing: English, and for a Japanese user the
// Japanese lines after it.
struct Notice {
  std::string english, japanese;
};
const Notice no_regions = {
    "upright: nothing was turned: the drawing has no circle in line colour 9.\n"
    "Draw the marking circle in line colour 9 and include it in the selection.\n",
    "upright: 図面に線色 9 の円（目印の円）がないため、何も回転していません。\n"
    "目印の円を線色 9 で描き、選択範囲に含めてから、もう一度実行してください。\n"};
const Notice nothing_inside = {
    "upright: nothing was turned: no part lies inside a circle in line colour 9.\n"
    "A part turns only when its reference point lies inside the circle, a segment only\n"
    "when both its ends lie inside one circle.\n",
    "upright: 目印の円（線色 9 の円）の中に要素がないため、何も回転していません。\n"
    "要素は基準点が円の中にあるとき、線は両端点が同じ 1 つの円の中にあるときだけ\n"
    "回転します。円を描き直すか、選択範囲を確かめてください。\n"};

// Standard error whole, as a user in `locale` reads it: the English lines, then the Japanese.
std::string said_in(const Notice& notice, const std::string& locale) {
  const bool japanese = japanese_expected(in_locale({}, locale));
  return notice.english + (japanese ? as_written(notice.japanese) : "");
}

std::string whole_error(const Outcome& o) {
  return o.err + (o.japanese.empty() ? "" : o.japanese + "\n");
}

// With --notice, a run that turned nothing rewrites the file as any run does, then says why
// and ends with 3; without it the same run says nothing and ends with 0. The regions' own
// circles, which lie in their own regions, are no part turned.
TEST_F(Exchange, ARunThatTurnedNothingSaysWhyWhenAskedTo) {
  struct Case {
    const char* what;
    std::optional<std::string> drawing;  // none: no jwc_temp.txt
    std::string rewritten;
    const Notice* notice;  // none: something was turned
  };
  const std::string circle =
      "ci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000";
  const Case cases[] = {
      {"a circle in colour 8", "lc8\nci 0 0 100 0 360 1 90\npt 10 0\nhq\n",
       "lc8\r\nci 0 0 100 0 360 1 90\r\npt 10 0\r\nhd\r\n", &no_regions},
      {"no drawing", std::nullopt, "", &no_regions},
      {"an empty drawing", "", "", &no_regions},
      {"a part outside the circle", "lc9\nci 0 0 100 0 360 1 90\nlc1\npt 1000 0\n",
       "lc9\r\n" + circle + "\r\nlc1\r\npt 1000 0\r\n", &nothing_inside},
      {"a segment with one end outside", "lc9\nci 0 0 100 0 360 1 90\nlc1\n 10 0 1000 0\n",
       "lc9\r\n" + circle + "\r\nlc1\r\n 10 0 1000 0\r\n", &nothing_inside},
      // Two circles, each inside the other: both turned, but they are the regions.
      {"circles inside each other", "lc9\nci 0 0 100 0 360 1 90\nci 10 0 100 0 360 1 0\n",
       "lc9\r\n" + circle +
           "\r\nci 0.000000 -10.000000 100.000000 0.000000 360.000000 1.000000 -90.000000\r\n",
       &nothing_inside},
      {"a part inside", "lc9\nci 0 0 100 0 360 1 90\nlc1\npt 10 0\n",
       "lc9\r\n" + circle + "\r\nlc1\r\npt 0.000000 -10.000000\r\n", nullptr},
      // A circle of no size holds not even its own centre: the one part turned is a part.
      {"a part and a circle of no size",
       "lc9\nci 0 0 100 0 360 1 90\nci 500 500 -1 0 360 1 0\nlc1\npt 10 0\n",
       "lc9\r\n" + circle + "\r\nci 500 500 -1 0 360 1 0\r\nlc1\r\npt 0.000000 -10.000000\r\n",
       nullptr},
  };
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    for (const Case& c : cases) {
      for (const bool notice : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (notice ? " with --notice in " : " in ") + locale);
        if (c.drawing) spit(file(), *c.drawing);
        const Outcome o = run(in_locale(
            {.args = notice ? std::vector<std::string>{"--notice"} : std::vector<std::string>{}},
            locale));
        const bool says = notice && c.notice;
        EXPECT_EQ(o.status, says ? 3 : 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(whole_error(o), says ? said_in(*c.notice, locale) : "");
        EXPECT_EQ(slurp(file()), c.rewritten);
        EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
        fs::remove(file());
      }
    }
  }
}

// The scale factor follows --notice; a failure is a failure as without it.
TEST_F(Exchange, NoticeTakesTheScaleFactorAfterIt) {
  spit(file(), "lc9\nci 0 0 10\npt 1 2");
  Outcome o = run({.args = {"--notice", "2", "5"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), "lc9\r\nci 0.000000 0.000000 20.000000 \r\npt 2.000000 4.000000\r\n");
  spit(file(), "pt 1 2\n");
  expect_refused(run({.args = {"--notice", "abc"}}),
                 "upright: scale factor 'abc': invalid stod argument\n", {.drawing = "pt 1 2\n"});
  spit(file(), "pt 1 x\n");
  expect_refused(run({.args = {"--notice"}}), "upright: jwc_temp.txt:1: invalid stod argument\n",
                 {.drawing = "pt 1 x\n"});
}

// Pieces rewritten on many threads count what they turned each: one part in the last piece is
// enough, and none is noticed.
TEST_F(Exchange, ALargeDrawingOnManyThreadsTellsWhetherAnythingTurned) {
  std::string outside = "lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\n";
  for (int i = 0; i < 100000; ++i) outside += "pt 500 500\r\nhd\r\n";
  for (const bool last_inside : {false, true}) {
    SCOPED_TRACE(last_inside ? "one part inside, at the end" : "none inside");
    spit(file(), outside + (last_inside ? "pt 10 0\r\n" : ""));
    const Outcome o = run(in_locale({.args = {"--notice"}, .threads = "4"}, "C"));
    EXPECT_EQ(o.status, last_inside ? 0 : 3);
    EXPECT_EQ(o.err, last_inside ? "" : nothing_inside.english);
    EXPECT_TRUE(slurp(file()).ends_with(last_inside ? "pt 0.000000 -10.000000\r\n"
                                                    : "pt 500 500\r\nhd\r\n"));
  }
}

// The batch file's own messages: English, and for a Japanese user Japanese after it; no
// drawing read, none created, a broken one left as it is.
TEST_F(Exchange, TheBatchFilesMessagesComeFromUprightInTheUsersLanguage) {
  const std::string folder = folder_as_named(work_);
  const std::pair<std::vector<std::string>, Notice> cases[] = {
      {{"--say", "no-drawing"},
       {"upright: there is no jwc_temp.txt in \"" + folder +
            "\".\n"
            "Your drawing program runs this batch file after it has written the drawing to\n"
            "jwc_temp.txt, in that file's folder; started by itself, it has nothing to work on.\n"
            "readme.txt (English) and readme-ja.txt (Japanese) beside upright.exe say how to\n"
            "register it with the drawing program.\n",
        "upright: フォルダー「" + folder +
            "」に jwc_temp.txt がありません。\n"
            "upright.bat は、作図ソフトが図面を jwc_temp.txt に書き出したあとに実行します。\n"
            "単独で実行しても、処理する図面はありません。何も変更・作成していません。\n"
            "作図ソフトへの登録方法は、upright.exe と同じフォルダーにある\n"
            "readme-ja.txt に書かれています。\n"}},
      {{"--say", "not-changed"},
       {"upright did not change the drawing. readme.txt (English) and readme-ja.txt\n"
        "(Japanese) beside upright.exe explain the message above.\n",
        "upright は図面を変更していません。上のメッセージの意味と対処方法は、\n"
        "upright.exe と同じフォルダーの readme-ja.txt にあります。\n"}},
      {{"--say", "crashed", "-1073741819"},
       {"upright stopped unexpectedly (exit code -1073741819). The drawing is either as it was "
        "or\nwholly converted. Please report this: readme.txt says how.\n",
        "upright が予期せず終了しました（終了コード -1073741819）。\n"
        "図面は元のままか、すべて変換済みかのどちらかで、途中までの変換はありません。\n"
        "readme-ja.txt の「不具合の報告」を参考にお知らせください。\n"}},
      // Only a whole number is shown as the code.
      {{"--say", "crashed", "1&x"},
       {"upright stopped unexpectedly (exit code ?). The drawing is either as it was or\n"
        "wholly converted. Please report this: readme.txt says how.\n",
        "upright が予期せず終了しました（終了コード ?）。\n"
        "図面は元のままか、すべて変換済みかのどちらかで、途中までの変換はありません。\n"
        "readme-ja.txt の「不具合の報告」を参考にお知らせください。\n"}},
  };
  const std::string broken = "pt 1 x\r\n";
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    for (const auto& [args, notice] : cases) {
      for (const bool present : {false, true}) {
        SCOPED_TRACE(args[1] + (present ? " beside a drawing in " : " in ") + locale);
        if (present) spit(file(), broken);
        const Outcome o = run(in_locale({.args = args, .codepage = "65001"}, locale));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, said_in(notice, locale));
        EXPECT_EQ(names(),
                  present ? std::set<std::string>{"jwc_temp.txt"} : std::set<std::string>{});
        if (present) {
          EXPECT_EQ(slurp(file()), broken);
        }
        fs::remove(file());
      }
    }
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--say"}, {"--say", "crash"}, {"--say", "No-Drawing"}}) {
    // A slip of a batch file, not the user's: said in English alone.
    const Outcome o = run(in_locale({.args = args}, "C"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "upright: --say takes no-drawing, not-changed or crashed CODE\n");
    EXPECT_EQ(names(), std::set<std::string>{});
  }
}

// --check-scale reads the SCALE line from the batch file itself, as typed: what cmd made of it
// in the environment is not all. A batch file that cannot be read leaves the environment to
// judge alone, without waiting on a pipe.
TEST_F(Exchange, TheBatchFilesScaleLineIsReadAsTyped) {
  // Under Wine the path stays ASCII (see above); here it holds Japanese and a space.
  const fs::path bat = dir_ / (windows_exe() ? "upright-half.bat" : "図面 ツール upright.bat");
  const std::string named =
      windows_exe() ? folder_as_named(bat.parent_path()) + "\\upright-half.bat" : bat.string();
  const std::string in = "\" in \"" + bat.filename().string() + "\": ";
  const std::string nines(400, '9');
  struct Case {
    std::string text;                  // the batch file
    std::optional<std::string> scale;  // SCALE as cmd set it
    std::string english, japanese;     // the message and the Japanese line's start; none: passes
  };
  const Case cases[] = {
      {"@echo off\r\nset \"SCALE=0.5\"\r\n", "0.5", "", ""},
      {"set \"SCALE=50%\"\r\n", "50",
       "upright: scale factor \"50%" + in +
           "a percentage; write the factor instead (0.5 for 50 %)\n",
       "upright: " + named + " の SCALE の行の倍率「50%」がパーセントで書かれています。"},
      {"set \"SCALE=0.5 %\"\r\n", "0.5 ",
       "upright: scale factor \"0.5 %" + in +
           "a percentage; write the factor instead (0.5 for 50 %)\n",
       "upright: " + named + " の SCALE の行の倍率「0.5 %」がパーセントで書かれています。"},
      {"set \"SCALE=\"\r\n", std::nullopt,
       "upright: scale factor in \"" + bat.filename().string() +
           "\": the SCALE line sets nothing (write a number such as 2 or 0.5 after \"SCALE=\")\n",
       "upright: " + named + " の SCALE の行に倍率が書かれていません。"},
      {"set \"SCLAE=2\"\r\n", std::nullopt,
       "upright: scale factor in \"" + bat.filename().string() +
           "\": the line set \"SCLAE=2\" does not set SCALE (write set \"SCALE=1\")\n",
       "upright: " + named + " に、倍率を指定する set \"SCALE=…\" の行がありません。"},
      {"set \"SCALE=" + nines + "\"\r\n", nines,
       "upright: scale factor \"" + nines + in + "too large, or too close to 0, for upright\n",
       "upright: " + named + " の SCALE の行の倍率が大きすぎるか、0 に近すぎて"},
      {"set \"SCALE=2\"\r\n", "3",
       "upright: scale factor in \"" + bat.filename().string() +
           "\": the line set \"SCALE=2\" did not set SCALE as written\n",
       "upright: " + named + " の SCALE の行「set \"SCALE=2\"」が、書かれたとおりに"},
      // The line past the first megabyte is not read.
      {std::string(batch_limit, ' ') + "\r\nset \"SCALE=2\"\r\n", "2",
       "upright: scale factor in \"" + bat.filename().string() +
           "\": no line set \"SCALE=...\" (write the factor so: set \"SCALE=1\")\n",
       "upright: " + named + " に、倍率を指定する set \"SCALE=…\" の行がありません。"},
  };
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.substr(c.text.size() > 40 ? c.text.size() - 40 : 0) + " in " + locale);
      spit(bat, c.text);
      const Outcome o =
          run(in_locale({.args = {"--check-scale", named}, .scale = c.scale}, locale));
      EXPECT_EQ(o.status, c.english.empty() ? 0 : 1);
      EXPECT_EQ(o.err, c.english);
      const bool japanese = !c.english.empty() && japanese_expected(in_locale({}, locale));
      EXPECT_TRUE(japanese ? o.japanese.starts_with(as_written(c.japanese)) : o.japanese.empty())
          << o.japanese;
      EXPECT_EQ(names(), std::set<std::string>{});
    }
  }
  // A folder or a pipe in the batch file's place: the environment alone is judged.
  fs::remove(bat);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a folder");
    if (pipe)
      ASSERT_EQ(::mkfifo(bat.c_str(), 0644), 0);
    else
      fs::create_directory(bat);
    EXPECT_EQ(run({.args = {"--check-scale", named}, .scale = "2"}).status, 0);
    const Outcome o = run(in_locale({.args = {"--check-scale", named}, .scale = "0,5"}, "C"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "upright: scale factor \"0,5" + in + "not a number such as 2 or 0.5\n");
    fs::remove(bat);
  }
}

TEST_F(Exchange, AJapaneseUserIsToldInJapaneseToo) {
  const std::string content = drawing + "pt 1 x\r\n";
  struct Case {
    const char* lang;
    bool here, under_wine;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", true, true},   {"ja_JP.utf8", true, true},   {"C", false, false},
      {"en_US.UTF-8", false, false}, {"ja_JP.eucJP", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    spit(file(), content);
    const Outcome o = run(in_locale({}, c.lang));
    expect_refused(o, "upright: jwc_temp.txt:8: invalid stod argument\n", {.drawing = content});
    const std::string japanese =
        "upright: " + file_as_named(work_) +
        " の 8 行目に、数値として読み取れない値があります。その行にあたる要素を描き直すか、選択"
        "範囲から外してください。図面（jwc_temp.txt）は変更していません。";
    const bool in_japanese = windows_exe() ? c.under_wine : c.here;
    EXPECT_EQ(o.japanese, in_japanese ? as_written(japanese) : "");
  }
}

// Every kind of failure has its line; the run's harness checks that each ends saying the
// drawing was not changed, and here that it says what went wrong, where, and what to do.
TEST_F(Exchange, EveryFailureHasItsJapaneseLine) {
  const std::string at = "upright: " + file_as_named(work_);
  const std::string scale = "upright: 倍率が";
  struct Case {
    Launch launch;
    bool directory;       // a directory in the file's place
    std::string content;  // no file when empty
    std::string says;
  };
  const Case cases[] = {
      {{.args = {"abc"}},
       false,
       "",
       scale + "数値ではありません。倍率には 1 や 0.5 のような半角数字"},
      {{.args = {"1e999"}}, false, "", scale + "扱える範囲外です。"},
      {{.threads = "0"}, false, "", "upright: 環境変数 UPRIGHT_THREADS の値が使えません。"},
      {{},
       true,
       "",
       at + " を読み込めないか、置き換えられません（" +
           reason_in_japanese("Is a directory", "アクセスが拒否されました") +
           "）。ファイルとフォルダーを確かめてから"},
      {{}, false, "ch 1 2 3 4\n", at + " の 1 行目の文字要素に、文字列を囲む「\"」がありません。"},
      {{}, false, "lc9\nci 0 0 1e999\n", at + " の 2 行目に、扱える範囲外の数値があります。"},
  };
  for (const Case& c : cases) {
    fs::remove_all(file());
    if (c.directory) fs::create_directory(file());
    if (!c.content.empty()) spit(file(), c.content);
    const Outcome o = run(in_locale(c.launch, "ja_JP.UTF-8"));
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.japanese.starts_with(as_written(c.says))) << o.japanese;
  }
}

// A file the user may not change and a folder that takes no new file: the Japanese line says
// what to do about each, and where.
TEST_F(Exchange, TheJapaneseLineSaysWhatToDoAboutTheFileOrTheFolder) {
  const std::string folder = folder_as_named(work_);
  const std::string denied = reason_in_japanese("Permission denied", "アクセスが拒否されました");
  const Launch launch = in_locale({.as_nobody = !windows_exe()}, "ja_JP.UTF-8");
  if (windows_exe() || !why_no_other_user()) {
    fs::permissions(work_, fs::perms(0777));
    spit(file(), drawing);
    fs::permissions(file(), fs::perms(0444));
    const Outcome o = run(launch);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.japanese.starts_with(
        as_written("upright: " + file_as_named(work_) +
                   " は読み取り専用のため、置き換えられません（" + denied +
                   "）。変更してよいファイルなら、ファイルのプロパティで［読み取り専用］のチェック"
                   "を外してから")))
        << o.japanese;
    EXPECT_EQ(slurp(file()), drawing);
    fs::remove(file());
  }
  spit(file(), drawing);
  if (!set_immutable(work_, true))
    GTEST_SKIP() << "this file system or user cannot make a directory immutable";
  const Outcome o = run(in_locale({}, "ja_JP.UTF-8"));
  set_immutable(work_, false);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.japanese,
            as_written("upright: jwc_temp.txt のフォルダー「" + folder +
                       "」に新しいファイルを作れません（" +
                       reason_in_japanese("Operation not permitted", "アクセスが拒否されました") +
                       "）。書き込みできるフォルダーで作業してください。図面（jwc_temp.txt）は変更"
                       "していません。"));
  EXPECT_EQ(slurp(file()), drawing);
}

TEST_F(Exchange, AFullDiskLeavesTheFileAsItWas) {
  // The output is longer than the input, so every limit below the output's size cuts the
  // write somewhere: at its first byte, in the middle, at its last byte.
  spit(file(), drawing);
  for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{100}, rlim_t{rewritten.size() - 1}}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    expect_refused(run({.file_size_limit = limit}),
                   "upright: jwc_temp.txt: " + reason(file_too_large) + "\n", {.drawing = drawing});
  }
  EXPECT_EQ(run({.file_size_limit = rewritten.size()}).status, 0);
  EXPECT_EQ(slurp(file()), rewritten);
}

TEST_F(Exchange, ADirectoryInTheFilesPlaceIsAnError) {
  fs::create_directory(file());
  expect_refused(run(),
                 "upright: jwc_temp.txt: " +
                     reason({"Is a directory", access_denied.english, access_denied.japanese}) +
                     "\n",
                 {});
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(Exchange, ALinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(work_ / "drawings");
  spit(work_ / "drawings" / "site.txt", drawing);
  fs::permissions(work_ / "drawings" / "site.txt", fs::perms(0640));
  fs::create_symlink("drawings/site.txt", file());
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "drawings/site.txt");
  EXPECT_EQ(slurp(work_ / "drawings" / "site.txt"), rewritten);
  if (!windows_exe()) {
    EXPECT_EQ(fs::status(work_ / "drawings" / "site.txt").permissions(), fs::perms(0640));
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(work_ / "drawings"))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"site.txt"});
}

TEST_F(Exchange, ADanglingLinkIsAnError) {
  if (windows_exe())
    GTEST_SKIP() << "Wine shows a link that points nowhere as no file at all, to every call";
  fs::create_symlink("gone.txt", file());
  expect_refused(run(), "upright: jwc_temp.txt: No such file or directory\n", {});
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(work_ / "gone.txt"));
}

TEST_F(Exchange, PermissionsAreKept) {
  if (windows_exe())
    GTEST_SKIP() << "Windows files have no POSIX permission bits: Wine gives each new file "
                    "0666 less the umask";
  for (auto mode : {fs::perms(0640), fs::perms(0600), fs::perms(0664)}) {
    spit(file(), drawing);
    fs::permissions(file(), mode);
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(fs::status(file()).permissions(), mode);
    EXPECT_EQ(slurp(file()), rewritten);
  }
}

TEST_F(Exchange, AReadOnlyFileIsNotReplaced) {
  // A read-only file means "do not change this", even in a folder that would take a new file,
  // and behind a link. Root may write any file in place, so another user is needed to see the
  // refusal there; upright.exe runs as its prefix's owner, for whom Windows' read-only
  // attribute is what counts.
  if (!windows_exe()) {
    if (const auto why = why_no_other_user()) GTEST_SKIP() << *why;
  }
  fs::permissions(work_, fs::perms(0777));
  fs::create_directory(work_ / "drawings");
  fs::permissions(work_ / "drawings", fs::perms(0777));
  for (const bool linked : {false, true}) {
    const fs::path target = linked ? work_ / "drawings" / "site.txt" : file();
    spit(target, drawing);
    fs::permissions(target, fs::perms(0444));
    if (linked) fs::create_symlink("drawings/site.txt", file());
    SCOPED_TRACE(linked ? "behind a link" : "in place");
    expect_refused(run({.as_nobody = !windows_exe()}),
                   "upright: jwc_temp.txt: " + reason(access_denied) + "\n",
                   {.drawing = drawing, .names = {"drawings", "jwc_temp.txt"}, .at = target});
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
    EXPECT_EQ(fs::is_symlink(file()), linked);
    EXPECT_EQ(fs::is_empty(work_ / "drawings"), !linked);
    fs::remove(file());
  }
}

TEST_F(Exchange, RootReplacesAReadOnlyFileAsItCouldWriteItInPlace) {
  if (windows_exe() || ::geteuid() != 0) GTEST_SKIP() << "only root may write any file";
  spit(file(), drawing);
  fs::permissions(file(), fs::perms(0444));
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0444));
}

TEST_F(Exchange, HiddenAndSystemFilesStaySo) {
  if (!windows_exe()) GTEST_SKIP() << "hidden and system are attributes of Windows files";
  // Wine keeps those attributes of a file in this extended attribute, as hexadecimal text.
  const char* const name = "user.DOSATTRIB";
  spit(file(), drawing);
  if (::setxattr(file().c_str(), name, "0x6", 3, 0) != 0)
    GTEST_SKIP() << "this file system keeps no extended attributes";
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
  char value[32] = {};
  ASSERT_GT(::getxattr(file().c_str(), name, value, sizeof value - 1), 0);
  EXPECT_EQ(std::stoul(value, nullptr, 16) & 0x6, 0x6u) << value;
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(Exchange, AFileThatCannotBeReadIsAnError) {
  if (windows_exe()) GTEST_SKIP() << "Wine refuses to run as a user other than its prefix's owner";
  if (const auto why = why_no_other_user()) GTEST_SKIP() << *why;
  // Writable only, for the owner and for nobody alike; anyone may make files beside it.
  spit(file(), drawing);
  fs::permissions(file(), fs::perms(0200));
  fs::permissions(work_, fs::perms(0777));
  const Outcome o = run({.as_nobody = true});
  fs::permissions(file(), fs::perms(0600));
  expect_refused(o, "upright: jwc_temp.txt: Permission denied\n", {.drawing = drawing});
}

TEST_F(Exchange, AFolderThatTakesNoNewFileIsNamedAsTheFault) {
  if (windows_exe()) GTEST_SKIP() << "Wine refuses to run as a user other than its prefix's owner";
  if (const auto why = why_no_other_user()) GTEST_SKIP() << *why;
  // The file itself may be written by anyone. A read-only folder takes no new file; a sticky
  // one lets anyone make a file, but not put it in the place of another user's file.
  const std::pair<fs::perms, std::string> cases[] = {
      {fs::perms(0555), "Permission denied"},
      {fs::perms(01777), "Operation not permitted"},
  };
  for (const auto& [folder, why] : cases) {
    if (folder == fs::perms(01777) && ::geteuid() != 0) continue;  // the file would be one's own
    spit(file(), drawing);
    fs::permissions(file(), fs::perms(0666));
    fs::permissions(work_, folder);
    SCOPED_TRACE(why);
    expect_refused(run({.as_nobody = true}),
                   "upright: jwc_temp.txt: the folder does not allow a new file (" + why + ")\n",
                   {.drawing = drawing});
  }
}

TEST_F(Exchange, ADirectoryThatNobodyMayChangeIsAnError) {
  // Unlike missing rights, this holds for root and for Wine too: no new file can be made there.
  spit(file(), drawing);
  if (!set_immutable(work_, true))
    GTEST_SKIP() << "this file system or user cannot make a directory immutable";
  const Outcome o = run();
  set_immutable(work_, false);
  expect_refused(
      o,
      "upright: jwc_temp.txt: the folder does not allow a new file (" +
          reason({"Operation not permitted", access_denied.english, access_denied.japanese}) +
          ")\n",
      {.drawing = drawing});
}

TEST_F(Exchange, AFileOrFolderThatMayOnlyGrowIsNamedAndKeepsNoNewFile) {
  if (windows_exe()) GTEST_SKIP() << "these attributes are Linux's, which upright.exe never sees";
  // An append-only file cannot be replaced, by root neither: the message names the file's own
  // attribute, not the folder. An append-only folder takes a new name but never lets one go:
  // each run used to leave its new file there, and now leaves nothing.
  const std::string denied = " (Operation not permitted)\n";
  struct Case {
    const char* what;
    bool folder;
    int flag;
    std::string err;
  };
  const Case cases[] = {
      {"append-only file", false, FS_APPEND_FL, "the file is append-only" + denied},
      {"immutable file", false, FS_IMMUTABLE_FL, "the file is immutable" + denied},
      {"append-only folder", true, FS_APPEND_FL, "the folder does not allow a new file" + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit(file(), drawing);
    const fs::path marked = c.folder ? work_ : file();
    if (!set_attribute(marked, c.flag, true))
      GTEST_SKIP() << "this file system or user cannot set chattr's attributes";
    const Outcome first = run(), second = run();
    const std::set<std::string> left = names();
    set_attribute(marked, c.flag, false);
    for (const Outcome& o : {first, second})
      expect_refused(o, "upright: jwc_temp.txt: " + c.err, {.drawing = drawing});
    EXPECT_EQ(left, std::set<std::string>{"jwc_temp.txt"});
  }
}

TEST_F(Exchange, TheCodePageDecidesWhereALeadByteSplits) {
  // In Shift-JIS "2\x81 3" is one field, so the segment has four fields and stays as it is;
  // in a Western page the space splits and the segment is rewritten.
  const std::string line = "lc9\r\nci 0 0 100\r\n 1 2\x81 3 4\r\n";
  const std::string region = "lc9\r\nci 0.000000 0.000000 100.000000 \r\n";
  const std::string joined = region + " 1 2\x81 3 4\r\n";
  const std::string split = region + " 1.000000 2.000000 3.000000 4.000000\r\n";
  struct Case {
    const char* locale;  // unset when null
    const char* page;    // unset when null
    bool joined;
  };
  // On Windows the system's active page decides and UPRIGHT_CODEPAGE, known or not, is not
  // read: Wine starts in page 932 under a Japanese locale and in 1252 under C.
  static constexpr Case on_windows[] = {
      {"ja_JP.UTF-8", nullptr, true}, {"ja_JP.UTF-8", "1252", true},
      {"C", nullptr, false},          {"C", "932", false},
      {"C", "65001", false},
  };
  static constexpr Case elsewhere[] = {
      {nullptr, nullptr, true},
      {nullptr, "932", true},
      {nullptr, "1252", false},
  };
  const auto unset_if_null = [](const char* v) {
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  for (const Case& c :
       windows_exe() ? std::span<const Case>(on_windows) : std::span<const Case>(elsewhere)) {
    spit(file(), line);
    const Outcome o = run({.codepage = unset_if_null(c.page), .locale = unset_if_null(c.locale)});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(file()), c.joined ? joined : split)
        << "LC_ALL " << (c.locale ? c.locale : "unset") << ", UPRIGHT_CODEPAGE "
        << (c.page ? c.page : "unset");
  }
}

TEST_F(Exchange, AnUnknownCodePageEndsTheRunBeforeTheFileIsOpened) {
  if (windows_exe())
    GTEST_SKIP() << "upright.exe does not read UPRIGHT_CODEPAGE; the code-page cases give it "
                    "an unknown one";
  expect_refused(run({.codepage = "65001"}),
                 "upright: UPRIGHT_CODEPAGE '65001': unknown code page; accepted: 932, 936, 949, "
                 "950, 437, 850, 852, 855, 857, 866, 874, 1250, 1251, 1252, 1253, 1254, 1255, "
                 "1256, 1257, 1258\n",
                 {.names = {}});
}

// A drawing of several megabytes: one region, then many records that it moves, so that the
// output is longer than the input and every write limit below the output's size cuts it.
struct LargeDrawing {
  std::string content;
  std::string rewritten;
  std::size_t lines = 0;
};

LargeDrawing large_drawing() {
  LargeDrawing d;
  d.content = "lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\n";
  d.rewritten =
      "lc9\r\nci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\nlc1\r\n";
  d.lines = 3;
  for (int i = 0; i < 40000; ++i) {
    d.content += " 10 0 20 0\r\nch 10 0 1 0 \"\x93\xfa\x96\x7b\x8c\xea  \"\r\npt 500 500\r\nhq\r\n";
    d.rewritten +=
        " 0.000000 -10.000000 0.000000 -20.000000\r\n"
        "ch 0.000000 -10.000000 0.000000 -1.000000 \"\x93\xfa\x96\x7b\x8c\xea  \"\r\n"
        "pt 500 500\r\nhd\r\n";
    d.lines += 4;
  }
  return d;
}

TEST_F(Exchange, AFailingLastLineOfALargeFileLeavesItAsItWas) {
  // Every line before the last converts, so only a run that checks every line before it
  // writes anything keeps the file; the last line may lack its line end.
  const LargeDrawing d = large_drawing();
  const std::string line = std::to_string(d.lines + 1);
  const std::pair<std::string, std::string> cases[] = {
      {"pt 1 x", line + ": invalid stod argument"},
      {"ch 1 2 3 4\r\n", line + ": invalid string position"},
      {" 1 2 3 1e999\n", line + ": stod argument out of range"},
      {"lc9\r\nci 0 0 1e-400", std::to_string(d.lines + 2) + ": stod argument out of range"},
  };
  for (const auto& [last, message] : cases) {
    SCOPED_TRACE(last);
    spit(file(), d.content + last);
    fs::permissions(file(), fs::perms(0640));
    expect_refused(run(), "upright: jwc_temp.txt:" + message + "\n", {.drawing = d.content + last});
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0640));
  }
}

TEST_F(Exchange, ALargeFileComesOutTheSameOnAnyNumberOfThreads) {
  const LargeDrawing d = large_drawing();
  for (const char* threads : {"1", "2", "8"}) {
    spit(file(), d.content);
    const Outcome o = run({.threads = threads});
    EXPECT_EQ(o.status, 0) << threads << " threads: " << o.err;
    EXPECT_TRUE(slurp(file()) == d.rewritten) << threads << " threads";
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  }
  // The first bad line in file order is named, however far the threads got past it.
  const std::string bad = d.content + "pt 1 x\r\n" + d.content + "ch 1 2 3 4\r\n";
  spit(file(), bad);
  expect_refused(
      run({.threads = "8"}),
      "upright: jwc_temp.txt:" + std::to_string(d.lines + 1) + ": invalid stod argument\n",
      {.drawing = bad});
}

TEST_F(Exchange, ShortOfMemoryTheRunGoesOnWithFewerThreads) {
  // Under a limit on address space, threads and their buffers cannot all be had: the run goes
  // on with fewer threads, down to one, and is out of memory only where one thread is.
  if (windows_exe() || std::getenv("UPRIGHT_TEST_LAUNCHER"))
    GTEST_SKIP() << "the limit would hold the launcher, which maps far more than the run";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the run";
#endif
  const LargeDrawing d = large_drawing();
  auto run_within = [&](rlim_t kib, const char* threads) {
    spit(file(), d.content);
    return run({.memory_limit = kib * 1024, .threads = threads});
  };
  // The least room in which one thread finishes, to 256 KiB.
  rlim_t short_of = 1024, enough = 65536;
  ASSERT_EQ(run_within(enough, "1").status, 0);
  while (enough - short_of > 256) {
    const rlim_t mid = (short_of + enough) / 2;
    (run_within(mid, "1").status == 0 ? enough : short_of) = mid;
  }
  {
    SCOPED_TRACE(std::to_string(short_of) + " KiB");
    expect_refused(run_within(short_of, "8"), "upright: out of memory\n", {.drawing = d.content});
  }
  // Threads, their stacks and their buffers would take several times the little room left.
  // The threads that cannot have it end, and their pieces fall to the delivering thread,
  // which needs what one thread needs once the others have given their room back.
  const rlim_t margin = 256;
  for (const char* threads : {"2", "8", "256"}) {
    const Outcome o = run_within(enough + margin, threads);
    EXPECT_EQ(o.status, 0) << threads << " threads in " << enough + margin << " KiB: " << o.err;
    EXPECT_TRUE(slurp(file()) == d.rewritten) << threads << " threads";
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  }
}

TEST_F(Exchange, AThreadCountThatIsNoNumberEndsTheRunBeforeTheFileIsOpened) {
  spit(file(), drawing);
  for (const std::string threads : {"0", "many", "300"}) {
    expect_refused(run({.threads = threads}),
                   "upright: UPRIGHT_THREADS '" + threads + "': not a thread count from 1 to 256\n",
                   {.drawing = drawing});
  }
}

TEST_F(Exchange, ABadLineIsNamedEvenWhenTheDiskFillsBeforeIt) {
  // The new content is written while the lines are read: the disk fills long before the last
  // line, but the bad line is what the user must hear about.
  const LargeDrawing d = large_drawing();
  const std::string bad = d.content + "pt 1 x\r\n";
  for (const std::string threads : {"1", "2"}) {
    SCOPED_TRACE(threads + " threads");
    spit(file(), bad);
    expect_refused(
        run({.file_size_limit = 4096, .threads = threads}),
        "upright: jwc_temp.txt:" + std::to_string(d.lines + 1) + ": invalid stod argument\n",
        {.drawing = bad});
  }
}

TEST_F(Exchange, AFullDiskLeavesALargeFileAsItWas) {
  const LargeDrawing d = large_drawing();
  const rlim_t size = d.rewritten.size();
  spit(file(), d.content);
  fs::permissions(file(), fs::perms(0640));
  for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{65537}, size / 2, size - 1}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    expect_refused(run({.file_size_limit = limit}),
                   "upright: jwc_temp.txt: " + reason(file_too_large) + "\n",
                   {.drawing = d.content});
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0640));
  }
  EXPECT_EQ(run({.file_size_limit = size}).status, 0);
  EXPECT_TRUE(slurp(file()) == d.rewritten);
  // Windows gives the new file the folder's rights, not the old file's mode.
  if (!windows_exe()) {
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0640));
  }
}

TEST_F(Exchange, AFullDiskBehindALinkLeavesTheLinkAndItsTargetAsTheyWere) {
  // The new file is made beside the target, so that is where nothing may be left behind.
  fs::create_directory(work_ / "drawings");
  const fs::path target = work_ / "drawings" / "site.txt";
  spit(target, drawing);
  fs::create_symlink("drawings/site.txt", file());
  for (rlim_t limit : {rlim_t{0}, rlim_t{rewritten.size() / 2}, rlim_t{rewritten.size() - 1}}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    expect_refused(run({.file_size_limit = limit}),
                   "upright: jwc_temp.txt: " + reason(file_too_large) + "\n",
                   {.drawing = drawing, .names = {"drawings", "jwc_temp.txt"}, .at = target});
    ASSERT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), "drawings/site.txt");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(work_ / "drawings"))
      left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"site.txt"});
  }
}

TEST_F(Exchange, APipeInTheFilesPlaceEndsTheRunInsteadOfBlocking) {
  // Opening a pipe that nobody writes used to wait forever, directly or behind a link.
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  expect_refused(run(), "upright: jwc_temp.txt: " + reason(not_a_file) + "\n", {});
  EXPECT_TRUE(fs::is_fifo(file()));

  fs::rename(file(), work_ / "pipe");
  fs::create_symlink("pipe", file());
  expect_refused(run(), "upright: jwc_temp.txt: " + reason(not_a_file) + "\n",
                 {.names = {"jwc_temp.txt", "pipe"}});
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_TRUE(fs::is_fifo(work_ / "pipe"));
}

const std::string changed_message =
    "upright: jwc_temp.txt: another program changed the drawing while upright ran\n";

TEST_F(Exchange, AnotherProgramsChangeWhileItRunsIsKept) {
  // The run is stopped once it has read the drawing and writes the new one; another program
  // changes the drawing meanwhile, and the run goes on. Before, it put its result over the
  // change and said nothing.
  const LargeDrawing d = large_drawing();
  const fs::path other = work_ / "other.txt";
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string result;
  };
  const Change changes[] = {
      {"appended", [&] { std::ofstream(file(), std::ios::binary | std::ios::app) << "MARK\r\n"; },
       d.content + "MARK\r\n"},
      {"overwritten in place",
       [&] {
         std::fstream in_place(file(), std::ios::binary | std::ios::in | std::ios::out);
         in_place << "lc8";
       },
       "lc8" + d.content.substr(3)},
      {"replaced", [&] { spit(other, "MARK\r\n"), fs::rename(other, file()); }, "MARK\r\n"},
  };
  for (const Change& change : changes) {
    std::optional<Outcome> o;
    for (int attempt = 0; attempt < 10 && !o; ++attempt) {
      spit(file(), d.content);
      const auto running = start_and_stop_while_writing(in_locale({.threads = "1"}, "ja_JP.UTF-8"));
      if (!running) continue;  // it ended before it could be stopped: again
      change_then_continue(*running, change.make);
      o = finish(*running);
    }
    ASSERT_TRUE(o) << change.what << ": the run was never caught while it wrote";
    EXPECT_EQ(o->status, 1) << change.what;
    EXPECT_EQ(o->err, changed_message) << change.what;
    EXPECT_TRUE(o->japanese.starts_with(as_written("upright: 処理の途中で、ほかのソフトが")))
        << o->japanese;
    EXPECT_TRUE(slurp(file()) == change.result) << change.what;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << change.what;
  }
}

// A file system of `kind` (tmpfs, or ext4 or ext2 in an image file on a loop device, made with
// mkfs's `options`) mounted on `at` while this lives; why_not says why it could not be.
class Mount {
 public:
  Mount(const fs::path& image, const fs::path& at, const std::string& kind,
        const std::string& options = "")
      : at_(at) {
    if (::geteuid() != 0) {
      why_not = "only root may mount";
      return;
    }
    if (kind == "tmpfs") {
      mounted_ = ::mount("upright-test", at.c_str(), "tmpfs", 0, "mode=0755,size=64m") == 0;
    } else {
      const std::string command =
          "truncate -s 64M '" + image.string() + "' && mkfs." + kind + " -q -F " + options + " '" +
          image.string() + "' && mount -o loop '" + image.string() + "' '" + at.string() + "'";
      mounted_ = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    if (!mounted_)
      why_not = "cannot mount " + kind + " here (no loop devices, no mkfs." + kind +
                " from e2fsprogs, or no right to mount)";
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }

  std::optional<std::string> why_not;

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The modification and change times of path, in nanoseconds.
std::pair<std::int64_t, std::int64_t> times_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category());
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {ns(st.st_mtim), ns(st.st_ctim)};
}

TEST_F(Exchange, ASameSizeChangeWithinTheSameSecondIsKept) {
  // Where the file system keeps whole seconds, a change that writes as many bytes as it
  // replaces, within the second the drawing was written in, leaves the file's size and times
  // as they were. The run is stopped once it writes its new content, past the second reading
  // of the drawing's first piece and before that of its last, and another program writes in
  // place. Before, the run put its result over the change and exited 0.
  // ext4 with 128-byte inodes keeps whole seconds.
  const Mount whole_seconds(dir_ / "whole-seconds.img", work_, "ext4", "-I 128");
  if (whole_seconds.why_not) GTEST_SKIP() << *whole_seconds.why_not;
  const LargeDrawing d = large_drawing();
  auto overwritten = [&](std::size_t at, std::string_view with) {
    std::string result = d.content;
    std::copy(with.begin(), with.end(), result.begin() + static_cast<std::ptrdiff_t>(at));
    return result;
  };
  struct Change {
    const char* what;
    std::size_t at;
    std::string_view with;
  };
  const Change changes[] = {
      // Read twice already: only a last look at the content finds it.
      {"a region's tilt, in the first piece", d.content.find("360 1 90"), "360 1 45"},
      // Not yet read the second time: that reading finds it.
      {"the last record, in the last piece", d.content.rfind("pt 500 500"), "pt 500 501"},
  };
  for (const Change& change : changes) {
    const std::string result = overwritten(change.at, change.with);
    std::optional<Outcome> o;
    for (int attempt = 0; attempt < 20 && !o; ++attempt) {
      // Just past the turn of a second, so that all of the below falls within it.
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::this_thread::sleep_for(std::chrono::seconds(1) -
                                  (now - std::chrono::floor<std::chrono::seconds>(now)));
      spit(file(), d.content);
      const auto written = times_of(file());
      ASSERT_EQ(written.first % 1000000000, 0) << "this file system keeps parts of a second";
      const auto running = start_and_stop_while_writing({.threads = "1"}, 1);
      if (!running) continue;  // it ended before it could be stopped: again
      // Caught with most of its new content still to write, it has read the last piece
      // neither time; caught later (a busy machine), the attempt shows nothing: again.
      const bool early = upright::test::written_beside(running->pid, work_, file()).value_or(0) <
                         d.content.size() / 2;
      change_then_continue(*running, [&] {
        std::fstream in_place(file(), std::ios::binary | std::ios::in | std::ios::out);
        in_place.seekp(static_cast<std::streamoff>(change.at));
        in_place << change.with;
      });
      const bool same_second = times_of(file()) == written;
      const Outcome finished = finish(*running);
      if (same_second && early) o = finished;  // else the times tell the change: again
    }
    ASSERT_TRUE(o) << change.what << ": no run was caught early within the second";
    EXPECT_EQ(o->status, 1) << change.what;
    EXPECT_EQ(o->err, changed_message) << change.what;
    EXPECT_TRUE(slurp(file()) == result) << change.what;
    std::set<std::string> left = names();
    left.erase("lost+found");
    EXPECT_EQ(left, std::set<std::string>{"jwc_temp.txt"}) << change.what;
  }
}

TEST_F(Exchange, AFileThatKeepsGrowingIsReadToItsSizeAndKept) {
  // Another program appends without pause from before the run to after it, opening the file
  // for each piece (one that holds it open throughout is refused before the reading:
  // AWriterThatStillHasTheFileOpenIsWaitedForThenRefused). upright used to follow the growth
  // until memory ran out; now it reads the size it saw when it opened the file and keeps
  // everything the other program wrote.
  const LargeDrawing d = large_drawing();
  spit(file(), d.content);
  std::atomic<bool> done = false;
  std::atomic<std::size_t> appended = 0;
  std::thread appender([&] {
    std::string lines;
    while (lines.size() < 4096) lines += " 1 2 3 4\r\n";
    const timespec pause{0, 1000000};
    while (!done && appended < (std::size_t{256} << 20)) {
      const int fd = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (::write(fd, lines.data(), lines.size()) > 0) appended += lines.size();
      ::close(fd);
      ::nanosleep(&pause, nullptr);
    }
  });
  const Outcome o = run({.threads = "1"});
  done = true;
  appender.join();
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, changed_message);
  const std::string now = slurp(file());
  EXPECT_EQ(now.size(), d.content.size() + appended);
  EXPECT_TRUE(now.starts_with(d.content));
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

const std::string small_region = "lc9\r\nci 0 0 100 0 360 1 0\r\npt 1 1\r\n";

// small_region after runs whose scale factors multiply to scale.
std::string small_region_scaled(int scale) {
  const std::string f = std::to_string(scale);
  return "lc9\r\nci 0.000000 0.000000 " + std::to_string(100 * scale) +
         ".000000 0.000000 360.000000 1.000000 0.000000\r\npt " + f + ".000000 " + f +
         ".000000\r\n";
}

TEST_F(Exchange, ASecondRunWaitsForTheFirstAndReadsItsResult) {
  if (windows_exe())
    GTEST_SKIP() << "upright.exe's lock is a mutex this runner cannot hold: RunsAtOnceAllSucceed "
                    "has real runs take it";
  // The test holds the lock as a first run would, writes that run's result, and lets go: the
  // second run must read that result, not the drawing as it was when it started.
  spit(file(), small_region);
  const int held = hold_lock();
  const Running second = start({.args = {"3"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  spit(file(), small_region_scaled(2));
  ::close(held);
  const Outcome o = finish(second);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), small_region_scaled(6));
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(Exchange, ARunThatCannotHaveTheLockSaysSo) {
  if (windows_exe()) GTEST_SKIP() << "upright.exe's lock is a mutex this runner cannot hold";
  spit(file(), drawing);
  const int held = hold_lock();
  const Outcome o = run(in_locale({}, "ja_JP.UTF-8"));
  ::close(held);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "upright: jwc_temp.txt: another upright is still working on the drawing\n");
  // The Japanese line names the drawing by its full path, in the folder the run worked in.
  EXPECT_TRUE(o.japanese.starts_with("upright: ほかの upright が " + file().string() +
                                     " を処理しています。"))
      << o.japanese;
  EXPECT_EQ(slurp(file()), drawing);
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(Exchange, AKilledRunLetsGoOfTheLock) {
  // The first run is stopped while it holds the lock, a second one starts and waits, and the
  // first is killed: the system lets go of its lock (on Windows, gives its mutex up as
  // abandoned), and the second rewrites the drawing, which the first never replaced.
  std::optional<Running> first;
  for (int attempt = 0; attempt < 10 && !first; ++attempt) {
    spit(file(), large_drawing().content);
    first = start_and_stop_while_writing({.threads = "1"});
  }
  ASSERT_TRUE(first) << "the first run was never caught while it wrote";
  // As the stopped run would not, so that the second one reads this: put in the file's place,
  // since opening the file the stopped run holds a lease on would wait for that run.
  spit(work_ / "other.txt", drawing);
  fs::rename(work_ / "other.txt", file());
  const Running second = start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(first->pid, SIGKILL);
  EXPECT_EQ(finish(*first).status, 128 + SIGKILL);
  const Outcome o = finish(second);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
}

TEST_F(Exchange, RunsAtOnceAllSucceed) {
  // Each run waits for the one before and reads its result: every factor is in the drawing.
  const int scales[] = {2, 3, 5};
  for (int round = 0; round < 3; ++round) {
    spit(file(), small_region);
    std::vector<Running> runs;
    for (const int scale : scales) runs.push_back(start({.args = {std::to_string(scale)}}));
    for (const Running& running : runs) {
      const Outcome o = finish(running);
      EXPECT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(slurp(file()), small_region_scaled(30)) << "round " << round;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  }
}

TEST_F(Exchange, AHardLinksOtherNameKeepsTheOldText) {
  // The drawing is replaced by a new file in one step, which is what protects it; a second
  // name of the old file still leads to the old file.
  spit(file(), drawing);
  fs::create_hard_link(file(), work_ / "second-name.txt");
  ASSERT_EQ(run().status, 0);
  EXPECT_EQ(slurp(file()), rewritten);
  EXPECT_EQ(slurp(work_ / "second-name.txt"), drawing);
  EXPECT_EQ(fs::hard_link_count(file()), 1u);
}

// Another program writing the drawing: a process of its own that opens it for writing (with
// `flags`), writes `first` and holds it open until told, or until `hold` has passed, then
// writes `rest` and closes it.
class Writer {
 public:
  Writer(const fs::path& p, int flags, const std::string& first, const std::string& rest,
         std::optional<std::chrono::milliseconds> hold = std::nullopt) {
    // Kept from the runs started meanwhile, which would hold `go` open.
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      ::alarm(60);
      ::close(ready[0]), ::close(go[1]);
      const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC | flags);
      bool written = fd >= 0 && write_all(fd, first);
      (void)!::write(ready[1], "o", 1);
      char told = 0;
      if (hold) std::this_thread::sleep_for(*hold);
      if (!hold) (void)!::read(go[0], &told, 1);
      written = written && write_all(fd, rest);
      ::_exit(written && ::close(fd) == 0 ? 0 : 1);
    }
    ::close(ready[1]), ::close(go[0]);
    ready_ = ready[0], go_ = go[1];
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { finish(); }

  // Waits until it has the file open and has written its first part.
  void wait_until_open() const {
    char c = 0;
    (void)!::read(ready_, &c, 1);
  }

  // Lets it write the rest and close the file, and waits for it; true when all went through.
  bool finish() {
    if (pid_ <= 0) return exited_well_;
    ::close(go_), ::close(ready_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exited_well_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return exited_well_;
  }

 private:
  static bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int ready_ = -1, go_ = -1;
  bool exited_well_ = false;
};

// True while process pid has the file at p open.
bool has_open(pid_t pid, const fs::path& p) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (fs::read_symlink(e.path(), ec) == p) return true;
  return false;
}

// True when the system grants this process a read lease on the file at p, as it would upright
// run by the same user: the file's owner, or root.
bool leases_work(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (granted) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) ::close(fd);
  return granted;
}

class Writers : public Exchange {
 protected:
  // A writer that opens the drawing while a run works on it, and writes only after the run has
  // ended: its line must be in the drawing, which the run leaves as it was. Before, it went
  // into the old file, which the run had put out of the way, and the run said nothing.
  void expect_a_late_writer_kept(Launch launch = {}) {
    const LargeDrawing d = large_drawing();
    launch.threads = "1";
    std::optional<Running> running;
    for (int attempt = 0; attempt < 10 && !running; ++attempt) {
      spit(file(), d.content);
      running = start_and_stop_while_writing(launch);
    }
    ASSERT_TRUE(running) << "the run was never caught while it wrote";
    // Opening for writing without waiting starts the lease's break and is refused meanwhile.
    const int probe = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int why = errno;
    if (probe >= 0) ::close(probe);
    Writer writer(file(), O_APPEND, "", "MARK\r\n");
    ::kill(running->pid, SIGCONT);
    writer.wait_until_open();
    const Outcome o = finish(*running);
    EXPECT_TRUE(writer.finish());
    EXPECT_LT(probe, 0) << "the run held no lease";
    EXPECT_EQ(why, EWOULDBLOCK);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, changed_message);
    EXPECT_TRUE(slurp(file()) == d.content + "MARK\r\n") << "the writer's line is lost";
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  }
};

TEST_F(Writers, AWriterThatStillHasTheFileOpenIsWaitedForThenRefused) {
  if (windows_exe()) GTEST_SKIP() << "upright.exe tells a writer by the sharing of its handle";
  // The drawing program writes its file and closes it before it starts upright. Here another
  // program has written half of it and holds it open: upright waits about a second for it.
  spit(file(), drawing);
  if (!leases_work(file())) GTEST_SKIP() << "this file system grants no lease (" << work_ << ")";
  const std::string first = drawing.substr(0, 20), rest = drawing.substr(20);
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> hold;  // until the test lets go when unset
    int status;
    std::string err, after;
  };
  const Case cases[] = {
      {"held past the wait", std::nullopt, 1,
       "upright: jwc_temp.txt: another program is still writing the drawing\n", drawing},
      {"closed within the wait", std::chrono::milliseconds(300), 0, "", rewritten},
  };
  for (const Case& c : cases) {
    spit(file(), "");
    Writer writer(file(), O_TRUNC, first, rest, c.hold);
    writer.wait_until_open();
    const Outcome o = run();
    EXPECT_TRUE(writer.finish()) << c.what;
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(slurp(file()), c.after) << c.what;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << c.what;
  }
}

TEST_F(Writers, AWriterThatOpensTheFileWhileItRunsKeepsWhatItWrites) {
  if (windows_exe()) GTEST_SKIP() << "upright.exe's handle keeps writers out while it runs";
  spit(file(), drawing);
  if (!leases_work(file())) GTEST_SKIP() << "this file system grants no lease (" << work_ << ")";
  expect_a_late_writer_kept();
}

TEST_F(Writers, EveryFileSystemKeepsAnotherProgramsChange) {
  if (windows_exe()) GTEST_SKIP() << "the file systems are mounted for the Linux build";
  // tmpfs and ext4 exchange the new file and the old one in one step and hand the old one back
  // to be checked; so does ext2 where ext4's driver serves it (its own driver cannot, and the
  // rename is left: WhereNamesCannotBeExchanged...). Each keeps a late writer's line, rewrites
  // the drawing behind a link, and leaves nothing beside it.
  const fs::path home = work_;
  std::vector<std::string> not_here;
  for (const std::string kind : {"tmpfs", "ext4", "ext2"}) {
    SCOPED_TRACE(kind);
    const fs::path at = dir_ / ("mnt-" + kind);
    fs::create_directory(at);
    const Mount mount(dir_ / (kind + ".img"), at, kind);
    if (mount.why_not) {
      not_here.push_back(*mount.why_not);
      continue;
    }
    work_ = at / "work";
    fs::create_directories(work_ / "drawings");
    spit(work_ / "lease", "");
    EXPECT_TRUE(leases_work(work_ / "lease")) << "tmpfs and ext grant leases";
    fs::remove(work_ / "lease");
    spit(work_ / "drawings" / "site.txt", drawing);
    fs::create_symlink("drawings/site.txt", file());
    const Outcome o = run();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(work_ / "drawings" / "site.txt"), rewritten);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(names(), (std::set<std::string>{"drawings", "jwc_temp.txt"}));
    fs::remove(file());
    fs::remove_all(work_ / "drawings");
    expect_a_late_writer_kept();
    work_ = home;
  }
  work_ = home;
  if (not_here.size() == 3) GTEST_SKIP() << not_here.front();
  for (const std::string& why : not_here) std::cout << "[   NOTE   ] " << why << "\n";
}

TEST_F(Writers, WhereNamesCannotBeExchangedTheRenameStillKeepsAnotherProgramsChange) {
  if (windows_exe()) GTEST_SKIP() << "the system call is Linux's";
  // Every file system mounted here can exchange two names; a kernel without the call (and a file
  // system without the exchange: ext2's own driver, FAT, NFS) leaves the rename.
  const Launch without = {.without_renameat2 = true};
  spit(file(), drawing);
  if (!leases_work(file())) GTEST_SKIP() << "this file system grants no lease (" << work_ << ")";
  const Outcome o = run(without);
  if (o.status == 126) GTEST_SKIP() << "no system call filter can be set here";
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
  // A drawing that was not there is made by the rename too.
  fs::remove(file());
  EXPECT_EQ(run(without).status, 0);
  EXPECT_EQ(slurp(file()), "");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  expect_a_late_writer_kept(without);
}

TEST_F(Writers, WhatChangesWhileAWriterIsWaitedForEndsTheRunWithItsReason) {
  if (windows_exe()) GTEST_SKIP() << "Wine refuses to run as a user other than its prefix's owner";
  if (const auto why = why_no_other_user()) GTEST_SKIP() << *why;
  // The run waits for a writer that holds the drawing (so it can be caught between its reading
  // and its replacement); meanwhile another program removes the drawing, or the folder is closed
  // to the user. Only "no such file" may be taken for no drawing, and then as another program's
  // removal; any other failure is told with the system's reason, the drawing as it was. Before,
  // a failing look at the old file made upright write a new one with a new file's rights.
  // The run's user owns the drawing, as a lease needs.
  spit(file(), drawing);
  if (!leases_work(file())) GTEST_SKIP() << "this file system grants no lease (" << work_ << ")";
  struct Case {
    const char* what;
    std::function<void()> change, undo;
    std::string err;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove(file()); }, [] {}, changed_message, {}},
      {"folder closed",
       [&] { fs::permissions(work_, fs::perms::none); },
       [&] { fs::permissions(work_, fs::perms(0777)); },
       "upright: jwc_temp.txt: Permission denied\n",
       {"jwc_temp.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(work_, fs::perms(0777));
    spit(file(), drawing);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
    }
    Writer writer(file(), O_APPEND, "", "");
    writer.wait_until_open();
    const Running running = start({.as_nobody = true});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_open(running.pid, file()) && !ended(running.pid) &&
           std::chrono::steady_clock::now() < deadline)
      continue;
    c.change();
    EXPECT_TRUE(writer.finish());
    const Outcome o = finish(running);
    c.undo();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(names(), c.left);
    if (!c.left.empty()) {
      EXPECT_EQ(slurp(file()), drawing);
    }
  }
}

// Users and groups made up for the rights tests: a and b share a group; neither is in group c.
constexpr uid_t user_a = 61001, user_b = 61002;
constexpr gid_t group_a = 61001, group_b = 61002, share = 61010, group_c = 61020;
const User a{user_a, group_a, {share}};
const User b{user_b, group_b, {share}};

struct Owner {
  uid_t uid;
  gid_t gid;
  fs::perms mode;
  bool operator==(const Owner&) const = default;
};

Owner owner_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {0, 0, fs::perms::none};
  return {st.st_uid, st.st_gid, fs::perms(st.st_mode & 07777)};
}

std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << o.uid << ":" << o.gid << " " << std::oct << static_cast<unsigned>(o.mode)
             << std::dec;
}

void set_owner(const fs::path& p, Owner o) {
  if (::chown(p.c_str(), o.uid, o.gid) != 0) throw std::runtime_error("chown");
  fs::permissions(p, o.mode);
}

TEST_F(Exchange, WhatCannotBeKeptIsNeverWidened) {
  if (const auto why = why_no_test_users()) GTEST_SKIP() << *why;
  fs::permissions(dir_, fs::perms(0755));
  struct Case {
    const char* what;
    Owner folder, before;
    User runner;
    Owner after;
  };
  const Case cases[] = {
      // a may write b's file through their shared group: a cannot give the file to b, but keeps
      // its group, so b, the owner before, may still read and write it.
      {"the group kept",
       {user_a, share, fs::perms(0775)},
       {user_b, share, fs::perms(0660)},
       a,
       {user_a, share, fs::perms(0660)}},
      // a writes as one of the others, in no group of the file's: the new owner gets no more
      // than a could do before (no execute), the new group no more than the others had, and
      // the set-id bits, which would now act for a and a's group, go.
      {"owner and group lost",
       {0, 0, fs::perms(0777)},
       {user_b, group_c, fs::perms(06776)},
       a,
       {user_a, group_a, fs::perms(0666)}},
  };
  for (const Case& c : cases) {
    spit(file(), drawing);
    set_owner(work_, c.folder);
    set_owner(file(), c.before);
    const Outcome o = run({.user = c.runner});
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    EXPECT_EQ(slurp(file()), rewritten) << c.what;
    EXPECT_EQ(owner_of(file()), c.after) << c.what;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << c.what;
  }
  // The first case again as b: b, now one of the group, may still rewrite the drawing.
  spit(file(), drawing);
  set_owner(work_, cases[0].folder);
  set_owner(file(), cases[0].after);
  const Outcome by_b = run({.user = b});
  EXPECT_EQ(by_b.status, 0) << by_b.err;
  EXPECT_EQ(slurp(file()), rewritten);
}

// The file's ACL as getfacl shows it with numeric ids, without its header.
std::string acl_of(const fs::path& p) {
  const std::string command = "getfacl -n -p --omit-header '" + p.string() + "' 2>&1";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    ::pclose(pipe);
  }
  return text;
}

bool has_acl_tools() {
  return std::system("setfacl --version >/dev/null 2>&1 && getfacl --version >/dev/null 2>&1") == 0;
}

// Why the ACL tests cannot run here; nothing when they can.
std::optional<std::string> why_no_acls() {
  if (windows_exe()) return "Windows files have no POSIX ACLs";
  if (!has_acl_tools()) return "needs setfacl and getfacl (Debian's acl package)";
  return std::nullopt;
}

// A file that the ACL lets user b write too; its owning group may do nothing, though the group
// bits that ls shows hold the ACL's mask (rw-). It also has an attribute of the user's.
const std::string granted = "user::rw-\nuser:61002:rw-\ngroup::---\nmask::rw-\nother::---\n\n";

void grant_b_and_note(const fs::path& p) {
  fs::permissions(p, fs::perms(0600));
  if (std::system(("setfacl -m u:61002:rw '" + p.string() + "'").c_str()) != 0 ||
      ::setxattr(p.c_str(), "user.note", "site 7", 6, 0) != 0)
    throw std::runtime_error("cannot give " + p.string() + " an ACL and an attribute");
}

// The user.note attribute grant_b_and_note gives.
std::string note_of(const fs::path& p) {
  char note[16] = {};
  const ssize_t n = ::getxattr(p.c_str(), "user.note", note, sizeof note);
  return n < 0 ? "(none)" : std::string(note, static_cast<std::size_t>(n));
}

TEST_F(Exchange, TheOwnersRunKeepsTheAclAndExtendedAttributes) {
  // Before, the new file came back with no ACL and no attribute, and mode 0660: the owning
  // group gained the read and write that the ACL had denied it.
  if (const auto why = why_no_acls()) GTEST_SKIP() << *why;
  spit(file(), drawing);
  grant_b_and_note(file());
  ASSERT_EQ(acl_of(file()), granted);
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
  EXPECT_EQ(acl_of(file()), granted);
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0660));
  EXPECT_EQ(note_of(file()), "site 7");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(Exchange, AnotherUsersRunKeepsTheAclAsFarAsItMay) {
  if (const auto why = why_no_test_users()) GTEST_SKIP() << *why;
  if (const auto why = why_no_acls()) GTEST_SKIP() << *why;
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(work_, fs::perms(0777));
  struct Case {
    const char* what;
    std::optional<User> runner;  // root when unset
    std::string acl_after;
    Owner after;
  };
  const Case cases[] = {
      {"root", std::nullopt, granted, {user_a, group_a, fs::perms(0660)}},
      // b cannot keep a as owner nor a's group: b's own group gets what others had (nothing).
      {"b, through the ACL",
       b,
       "user::rw-\nuser:61002:rw-\ngroup::---\nmask::rw-\nother::---\n\n",
       {user_b, group_b, fs::perms(0660)}},
  };
  for (const Case& c : cases) {
    spit(file(), drawing);
    set_owner(file(), {user_a, group_a, fs::perms(0600)});
    grant_b_and_note(file());
    const Outcome o = c.runner ? run({.user = c.runner}) : run();
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    EXPECT_EQ(slurp(file()), rewritten) << c.what;
    EXPECT_EQ(acl_of(file()), c.acl_after) << c.what;
    EXPECT_EQ(owner_of(file()), c.after) << c.what;
    EXPECT_EQ(note_of(file()), "site 7") << c.what;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << c.what;
  }
}

TEST_F(Exchange, TheFoldersDefaultAclGrantsTheNewFileNothingTheOldDidNot) {
  if (const auto why = why_no_acls()) GTEST_SKIP() << *why;
  spit(file(), drawing);
  fs::permissions(file(), fs::perms(0600));
  // Given after the drawing was made: a new file in the folder would let user c write it.
  ASSERT_EQ(std::system(("setfacl -d -m u:61003:rw '" + work_.string() + "'").c_str()), 0);
  const Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(file()), rewritten);
  EXPECT_EQ(acl_of(file()), "user::rw-\ngroup::---\nother::---\n\n");
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0600));
}

TEST_F(Exchange, AnotherUsersLeftoverGoesWhereTheFolderLetsIt) {
  if (const auto why = why_no_test_users()) GTEST_SKIP() << *why;
  // b's run was killed the moment its new file had a name: a cannot open that file to test its
  // lock, but holding the folder's lock, a knows no run is at work there. A sticky folder keeps
  // b's files from a, so there it stays.
  fs::permissions(dir_, fs::perms(0755));
  const fs::path left = work_ / ".jwc_temp.txt.upright.4242.0";
  for (const bool sticky : {false, true}) {
    fs::permissions(work_, fs::perms(sticky ? 01777 : 0777));
    spit(file(), drawing);
    set_owner(file(), {user_a, group_a, fs::perms(0644)});
    spit(left, "left by a killed run");
    set_owner(left, {user_b, group_b, fs::perms(0600)});
    const Outcome o = run({.user = a});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(file()), rewritten);
    EXPECT_EQ(fs::exists(left), sticky) << (sticky ? "sticky" : "not sticky");
    fs::remove(left);
  }
}

// What user may do with the file at p, as the system's access check tells that user: read 4,
// write 2, execute 1.
unsigned rights_of(const User& user, const fs::path& p) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0)
      ::_exit(8);
    unsigned may = 0;
    for (const auto& [right, bit] : {std::pair{R_OK, 4u}, {W_OK, 2u}, {X_OK, 1u}})
      if (::faccessat(AT_FDCWD, p.c_str(), right, AT_EACCESS) == 0) may |= bit;
    ::_exit(static_cast<int>(may));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 7) throw std::runtime_error("no access check");
  return static_cast<unsigned>(WEXITSTATUS(status));
}

TEST_F(Exchange, NoUserGainsARightWhenTheGroupCannotBeKept) {
  if (const auto why = why_no_test_users()) GTEST_SKIP() << *why;
  // When the runner may not keep the drawing's group, the old group's members become others of
  // the new file (or members of the runner's group): neither may do more than they could. Before,
  // others kept what others had, and the old group, denied it, gained it. Every made-up user is
  // asked what they may do before and after; none may gain anything.
  constexpr gid_t grp = 61011, grp2 = 61012;
  const User u1{61001, grp, {grp}};          // owns the drawings, in grp only
  const User u2{61003, 61003, {grp, grp2}};  // in both groups
  const User u3{61004, 61004, {grp2}};       // in grp2 only
  const User u4{61005, grp2, {grp2}};        // in grp2, which is its own group, not in grp
  const User u5{61006, 61006, {}};           // in neither
  const User u6{61007, 61007, {grp}};        // in grp only, as the owner is
  const User users[] = {u1, u2, u3, u4, u5, u6};
  struct Case {
    const char* what;
    Owner before;
    std::string acl;  // given with setfacl -m, none when empty
    User runner;
  };
  const Case cases[] = {
      {"0604 of a group the owner is not in, by the owner",
       {u1.uid, grp2, fs::perms(0604)},
       "",
       u1},
      {"0606 by a user not in the group", {u1.uid, grp, fs::perms(0606)}, "", u4},
      {"0646 by a user not in the group", {u1.uid, grp, fs::perms(0646)}, "", u4},
      {"0606 with a named user, by a user not in the group",
       {u1.uid, grp, fs::perms(0606)},
       "u:61006:r",
       u4},
      {"0604 with a named group, by the owner", {u1.uid, grp2, fs::perms(0604)}, "g:61011:rw", u1},
  };
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(work_, fs::perms(0777));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.acl.empty() && !has_acl_tools()) continue;  // the ACL cases need setfacl
    spit(file(), drawing);
    set_owner(file(), c.before);
    if (!c.acl.empty()) {
      ASSERT_EQ(std::system(("setfacl -m " + c.acl + " '" + file().string() + "'").c_str()), 0);
    }
    std::vector<unsigned> before;
    for (const User& u : users) before.push_back(rights_of(u, file()));
    const Outcome o = run({.user = c.runner});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(file()), rewritten);
    for (std::size_t i = 0; i < std::size(users); ++i) {
      const unsigned after = rights_of(users[i], file());
      EXPECT_EQ(after & ~before[i], 0u)
          << "user " << users[i].uid << " gained: before " << before[i] << ", after " << after
          << ", the file " << owner_of(file()) << "\n"
          << acl_of(file());
    }
    fs::remove(file());
  }
}

}  // namespace
