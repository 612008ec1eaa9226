// Kills the built filter at many instants of a large run and looks at what it left: the
// drawing must be exactly the old or exactly the new one, and the folder must hold nothing of
// the run's own, or nothing that the next completed run does not clear away. Also checks that
// this clearing away never touches a file that a running upright still writes, nor anything
// that only looks like its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using upright::test::slurp;
using upright::test::spit;

// A drawing of a few MB whose every segment a region turns, so that old and new differ.
std::string large_drawing() {
  std::string text = "lc9\r\nci 0 0 100000 0 360 1 30\r\nlc1\r\n";
  for (int i = 0; i < 80000; ++i) {
    text += ' ';
    text.append(std::to_string(i % 997)).append(".25 ").append(std::to_string(i % 89));
    text.append(" 3.5 -").append(std::to_string(i % 13)).append(".125\r\n");
  }
  return text;
}

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "upright-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  fs::path file() const { return work_ / "jwc_temp.txt"; }

  // Starts upright in the work directory, through `before` (a program that runs it) when given,
  // its output thrown away. A fork the system refuses ends the test: -1 taken for a process
  // would have the kill reach every process there is.
  pid_t start(const std::vector<std::string>& before = {}) const {
    std::vector<std::string> words = before;
    words.insert(words.end(), {UPRIGHT_EXE, "2"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
      ::alarm(120);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (::chdir(work_.c_str()) != 0) ::_exit(126);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // True while the child writes the new content.
  bool writing(pid_t pid) const { return upright::test::has_open_beside(pid, work_, file()); }

  // Waits (at most a few seconds) for the child to start writing or to end.
  void wait_until_writing(pid_t pid) const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!writing(pid) && !ended(pid) && Clock::now() < deadline) continue;
  }

  // True once the child has exited, whether or not it has been waited for.
  static bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }

  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(work_)) n.insert(e.path().filename().string());
    return n;
  }

  fs::path work_;
};

// What the kills left: how often the drawing was old or new, and so on.
struct Tally {
  int old_content = 0, new_content = 0, left_behind = 0, while_writing = 0;
};

class KilledRun : public Leftovers {
 protected:
  // Starts a run on the old drawing and kills it once wait() returns.
  template <class Wait>
  void kill_run(Wait wait) {
    spit(file(), before_);
    const pid_t pid = start();
    wait(pid);
    if (writing(pid)) ++tally_.while_writing;
    ::kill(pid, SIGKILL);
    wait_for(pid);
  }

  // The drawing must be old or new, and the folder must hold it alone, or at least once the
  // next completed run has cleared away a name a kill between two steps left.
  void check_what_was_left(int instant) {
    const std::string now = slurp(file());
    ASSERT_TRUE(now == before_ || now == after_) << "killed at instant " << instant;
    ++(now == before_ ? tally_.old_content : tally_.new_content);
    if (names() == std::set<std::string>{"jwc_temp.txt"}) return;
    ++tally_.left_behind;
    ASSERT_EQ(wait_for(start()), 0);
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << "killed at instant " << instant;
  }

  const std::string before_ = large_drawing();
  std::string after_;
  Tally tally_;
};

TEST_F(KilledRun, LeavesTheDrawingOldOrNewAndNothingOfItsOwn) {
  spit(file(), before_);
  // A whole run, and the part of it from the first sight of the new file to the end.
  const auto begun = Clock::now();
  const pid_t first = start();
  wait_until_writing(first);
  const auto writing_begun = Clock::now();
  ASSERT_EQ(wait_for(first), 0);
  const auto whole_run = Clock::now() - begun;
  const auto write_phase = Clock::now() - writing_begun;
  after_ = slurp(file());
  ASSERT_NE(after_, before_);

  // Instants spread over the whole run, from before it reads to after it has finished, then
  // over the writing alone, which the kill must catch at every step. The i-th instant as a
  // share of the time spread over: the last one well after it.
  const int instants = 12;
  const auto share = [](int i) { return i < instants - 1 ? i / (instants - 2.0) : 3.0; };
  for (int i = 0; i < instants; ++i) {
    kill_run([&](pid_t) { std::this_thread::sleep_for(whole_run * share(i)); });
    check_what_was_left(i);
    kill_run([&](pid_t pid) {
      wait_until_writing(pid);
      std::this_thread::sleep_for(write_phase * share(i));
    });
    check_what_was_left(instants + i);
  }
  EXPECT_GT(tally_.while_writing, 0) << "no kill came while the new content was written";
  EXPECT_GT(tally_.old_content, 0);
  EXPECT_GT(tally_.new_content, 0);
  RecordProperty("old", tally_.old_content);
  RecordProperty("new", tally_.new_content);
  RecordProperty("while_writing", tally_.while_writing);
  RecordProperty("left_behind", tally_.left_behind);
}

TEST_F(KilledRun, AKillAtEachStepOfTheMoveLeavesNothingTheNextRunKeeps) {
  // strace kills the run as it enters a chosen system call, at the instants a timer can hardly
  // hit: the new file synced, named, and the old one handed back by the exchange of the two
  // names, not yet removed. The drawing is old or new, and the next run clears away the name.
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs strace to stop the run at a system call";
  spit(file(), before_);
  ASSERT_EQ(wait_for(start()), 0);
  after_ = slurp(file());
  struct Case {
    const char* calls;
    bool finished;
    std::optional<std::string> left;  // what the name beside the drawing holds, if one is left
  };
  const Case cases[] = {
      {"fsync", false, std::nullopt},
      {"renameat2", false, after_},
      {"unlink,unlinkat", true, before_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime removes a file of its own as the run starts, which strace would
    // take for the run's first removal.
    if (std::string_view(c.calls).starts_with("unlink")) continue;
#endif
    spit(file(), before_);
    const pid_t pid = start({"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                             std::string("inject=") + c.calls + ":signal=SIGKILL:when=1"});
    wait_for(pid);
    EXPECT_TRUE(slurp(file()) == (c.finished ? after_ : before_));
    std::set<std::string> left = names();
    left.erase("jwc_temp.txt");
    if (c.left) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(slurp(work_ / *left.begin()) == *c.left) << *left.begin();
    }
    ASSERT_EQ(wait_for(start()), 0);
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
  }
}

// What stands beside the drawing before a run, and whether the run may remove it.
struct Neighbour {
  const char* name;
  enum Kind { file, locked_file, directory, link, pipe } kind;
  bool removed;
};

TEST_F(Leftovers, ClearingAwayRemovesOnlyUnlockedTemporaryFilesOfThisDrawing) {
  const std::vector<Neighbour> neighbours = {
      {".jwc_temp.txt.upright.4242.0", Neighbour::file, true},
      {".jwc_temp.txt.upright.4242.17", Neighbour::file, true},
      {".jwc_temp.txt.upright.4243.0", Neighbour::locked_file, false},
      {".jwc_temp.txt.upright.4244.0", Neighbour::directory, false},
      {".jwc_temp.txt.upright.4245.0", Neighbour::link, false},
      {".jwc_temp.txt.upright.4246.0", Neighbour::pipe, false},
      {".jwc_temp.txt.upright-4242-0", Neighbour::file, false},
      {".jwc_temp.txt.upright.4242.0.bak", Neighbour::file, false},
      {".jwc_temp.txt.upright.4242.", Neighbour::file, false},
      {".jwc_temp.txt.upright.4242", Neighbour::file, false},
      {".jwc_temp.txt.upright..0", Neighbour::file, false},
      {".jwc_temp.txt.upright.42x.0", Neighbour::file, false},
      {"jwc_temp.txt.upright.4242.0", Neighbour::file, false},
      {".other.txt.upright.4242.0", Neighbour::file, false},
      {"keep.txt", Neighbour::file, false},
  };
  spit(file(), " 1 2 3 4\r\n");
  std::vector<int> locks;
  for (const Neighbour& n : neighbours) {
    const fs::path p = work_ / n.name;
    switch (n.kind) {
      case Neighbour::file:
        spit(p, "someone's");
        break;
      case Neighbour::locked_file: {
        spit(p, "being written");
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        locks.push_back(fd);
        break;
      }
      case Neighbour::directory:
        fs::create_directory(p);
        break;
      case Neighbour::link:
        fs::create_symlink("keep.txt", p);
        break;
      case Neighbour::pipe:
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
        break;
    }
  }
  ASSERT_EQ(wait_for(start()), 0);
  for (const int fd : locks) ::close(fd);

  const std::set<std::string> left = names();
  for (const Neighbour& n : neighbours)
    EXPECT_EQ(left.count(n.name), n.removed ? 0u : 1u) << n.name;
  EXPECT_EQ(slurp(work_ / "keep.txt"), "someone's");
  EXPECT_EQ(slurp(file()), " 1 2 3 4\r\n");
}

TEST_F(Leftovers, ClearingAwayLooksBesideTheFileALinkLeadsTo) {
  fs::create_directory(work_ / "drawings");
  spit(work_ / "drawings" / "real.txt", "pt 1 2\r\n");
  fs::create_symlink("drawings/real.txt", file());
  spit(work_ / "drawings" / ".real.txt.upright.4242.0", "left by a killed run");
  spit(work_ / ".jwc_temp.txt.upright.4242.0", "not beside the target");
  ASSERT_EQ(wait_for(start()), 0);
  EXPECT_FALSE(fs::exists(work_ / "drawings" / ".real.txt.upright.4242.0"));
  EXPECT_TRUE(fs::exists(work_ / ".jwc_temp.txt.upright.4242.0"));
  EXPECT_TRUE(fs::is_symlink(file()));
}

}  // namespace
