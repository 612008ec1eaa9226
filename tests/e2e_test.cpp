// Runs the built filter in fresh temporary directories on real files, with real faults:
// file-size limits, directories and links in the file's place, missing rights.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;       // the message, or everything on standard error
  std::string japanese;  // the line after the message for a Japanese user, without line end
};

struct Launch {
  std::vector<std::string> args = {};
  std::optional<std::string> codepage = {};  // UPRIGHT_CODEPAGE, unset when empty
  std::optional<rlim_t> file_size_limit = {};
  std::optional<rlim_t> memory_limit = {};  // address space, in bytes
  bool as_nobody = false;
  std::optional<std::string> locale = {};       // LC_ALL, inherited when empty
  std::optional<std::string> lang = {};         // LANG, unset when empty (LC_MESSAGES is)
  std::optional<std::string> stdout_file = {};  // standard output, a pipe when empty
  std::optional<std::string> threads = {};      // UPRIGHT_THREADS, inherited when empty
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

// Windows has no pipes in the file system; Wine refuses to open one as a file.
const Reason not_a_file = {"Not a regular file", access_denied.english, access_denied.japanese};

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

// Sets or clears a directory's immutable flag: nothing can then be created, renamed or removed
// in it, by root neither. False when the file system or the user cannot.
bool set_immutable(const fs::path& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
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
    if (pid == 0) ::_exit(::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "root here may not become user 65534 (no such user in this user namespace?), and "
           "root itself may read and write every file";
  }

  Outcome run(const Launch& launch = {}) {
    const std::string exe = launch.as_nobody && ::geteuid() == 0 ? exe_for_nobody() : exe_path();
    Outcome o = start(launch, exe);
    // Now and then Wine cannot start a process at all: it ends with status 1 before upright has
    // run a line, and says so in a line of its own (tests/wine/start.sh tells more). Only that
    // start is made again, a few times at most.
    for (int attempt = 1; attempt <= 3 && wine_failed_to_start(o); ++attempt) {
      note_restart(exe, attempt);
      o = start(launch, exe);
    }
    if (windows_exe()) o.out = lf_lines(o.out), o.err = lf_lines(o.err);
    if (japanese_expected(launch)) take_japanese_line(o);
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

  // Starts the run once: its exit status and all that it wrote. Pipes, not files, take its
  // output: a file-size limit on the child must not cut its messages.
  Outcome start(const Launch& launch, const std::string& exe) {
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
    Outcome o;
    drain({{out[0], &o.out}, {err[0], &o.err}});
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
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
  // changed; help and version touch no drawing and say nothing more.
  static void take_japanese_line(Outcome& o) {
    if (o.status == 0 || o.err.starts_with("upright: standard output: ")) return;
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
    if (launch.as_nobody && ::geteuid() == 0) {
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(126);
    }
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
      const Outcome o = run({.args = args, .codepage = "65001"});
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
  const Outcome help = run({.args = {"--help"}});
  for (const char* says : {"jwc_temp.txt", "SCALE", "--version", "Exit status",
                           windows_exe() ? "readme.txt" : "README.md"})
    EXPECT_NE(help.out.find(says), std::string::npos) << says << " is missing from:\n" << help.out;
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

// A Japanese user reads after the message what is wrong, where, what to do and that the
// drawing is as it was; anyone else reads the message alone, byte for byte as before. Under
// Wine the user's UI language follows the locale, and the line comes in the ANSI code page.
TEST_F(Exchange, AJapaneseUserIsToldInJapaneseToo) {
  const std::string content = drawing + "pt 1 x\r\n";
  const std::string japanese =
      "upright: jwc_temp.txt の 8 行目に、数として読めない値があります。その行にあたる要素を描き直"
      "すか、選択から外してください。図面（jwc_temp.txt）は変更していません。";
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
    const bool in_japanese = windows_exe() ? c.under_wine : c.here;
    EXPECT_EQ(o.japanese, in_japanese ? as_written(japanese) : "");
  }
}

// Every kind of failure has its line; the run's harness checks that each ends saying the
// drawing was not changed, and here that it says what went wrong.
TEST_F(Exchange, EveryFailureHasItsJapaneseLine) {
  const std::string reason = windows_exe() ? "" : "（Is a directory）";
  struct Case {
    Launch launch;
    bool directory;
    std::string says;
  };
  const Case cases[] = {
      {{.args = {"abc"}}, false, "倍率が数ではありません。"},
      {{.args = {"1e999"}}, false, "倍率が扱える範囲を超えています。"},
      {{.threads = "0"}, false, "環境変数 UPRIGHT_THREADS の値が使えません。"},
      {{}, true, "jwc_temp.txt を読み込めないか、置き換えられません" + reason},
      {{}, false, "jwc_temp.txt の 1 行目の文字に、文字列の始まりを示す「\"」がありません。"},
      {{}, false, "jwc_temp.txt の 2 行目に、扱える範囲を超える数があります。"},
  };
  const std::string lines[] = {"", "", "", "", "ch 1 2 3 4\n", "lc9\nci 0 0 1e999\n"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Launch launch = in_locale(cases[i].launch, "ja_JP.UTF-8");
    fs::remove_all(file());
    if (cases[i].directory) fs::create_directory(file());
    if (!lines[i].empty()) spit(file(), lines[i]);
    const Outcome o = run(launch);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.japanese.starts_with(as_written("upright: " + cases[i].says))) << o.japanese;
  }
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

}  // namespace
