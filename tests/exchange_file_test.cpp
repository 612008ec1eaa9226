// The exchange file's reading and replacement on real files in a fresh temporary directory,
// through this system's own calls (under Wine on the Windows build).

#include "pipeline/exchange_file/exchange_file.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "pipeline/exchange_file/system.h"
#include "support/exchange_file.h"

namespace fs = std::filesystem;

namespace upright {
namespace {

// The kind of the Failure that f throws; nothing when it throws none.
template <class F>
std::optional<FailureKind> kind_thrown_by(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.kind();
  }
  return std::nullopt;
}

class ExchangeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("upright-io-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path() const { return (dir_ / "jwc_temp.txt").string(); }

  void spit(const std::string& bytes) const {
    std::ofstream out(dir_ / "jwc_temp.txt", std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string slurp() const {
    std::ifstream in(dir_ / "jwc_temp.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The stamp of the file as a run reads it now; that of no file when there is none.
  FileStamp stamp() const { return stamp_of(open_exchange_file(path().c_str())); }

  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.insert(e.path().filename().string());
    return n;
  }

  fs::path dir_;
};

// Bytes no text reading would keep as they are, repeated past several huge pages.
std::string awkward_bytes(std::size_t size) {
  const std::string unit("a\r\nb\rc\nd\x1a\0e\xff\x81 ", 14);
  std::string bytes;
  while (bytes.size() < size) bytes += unit;
  bytes.resize(size);
  return bytes;
}

// The whole file as a run's passes read it, in pieces of `piece` bytes.
std::string read_all(const DrawingFile& file, std::size_t piece) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    file.read_at(at, std::span<char>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  return bytes;
}

TEST_F(ExchangeFile, ReadingGivesEveryByteOrNothingForAMissingFile) {
  EXPECT_FALSE(open_exchange_file(path().c_str()).has_value());
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{5} << 20) + 3}) {
    const std::string bytes = awkward_bytes(size);
    spit(bytes);
    const std::optional<DrawingFile> file = open_exchange_file(path().c_str());
    ASSERT_TRUE(file.has_value()) << size;
    EXPECT_EQ(file->size(), size);
    EXPECT_TRUE(read_all(*file, 1 << 18) == bytes) << size;
    EXPECT_TRUE(read_all(*file, 4093) == bytes) << size;
  }
}

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

TEST_F(ExchangeFile, ReadsOnlyTheFileAsItWasOpened) {
  const std::string changed = "jwc_temp.txt: another program changed the drawing while upright ran";
  const std::string bytes = awkward_bytes(100000);
  spit(bytes);
  const std::optional<DrawingFile> file = open_exchange_file(path().c_str());
  ASSERT_TRUE(file.has_value());
#ifdef _WIN32
  // Held while it is open: another program may read it, but neither grow nor cut it.
  EXPECT_TRUE(std::ifstream(path(), std::ios::binary).is_open());
  EXPECT_FALSE(std::ofstream(path(), std::ios::binary | std::ios::app).is_open());
  std::error_code refused;
  fs::resize_file(path(), 5000, refused);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(read_all(*file, 4096) == bytes);
  EXPECT_TRUE(slurp() == bytes);
  char byte = 0;
  EXPECT_EQ(message_of([&] { file->read_at(bytes.size(), std::span<char>(&byte, 1)); }), changed);
#else
  // Grown after the opening: read to the old size, and never past it.
  std::ofstream(path(), std::ios::binary | std::ios::app) << "appended\r\n";
  EXPECT_TRUE(read_all(*file, 4096) == bytes);
  char byte = 0;
  EXPECT_EQ(message_of([&] { file->read_at(bytes.size(), std::span<char>(&byte, 1)); }), changed);
  // Cut short after the opening: the bytes it no longer holds are not the drawing's.
  fs::resize_file(path(), 5000);
  std::string kept(5000, '\0');
  file->read_at(0, kept);
  EXPECT_TRUE(kept == bytes.substr(0, 5000));
  EXPECT_EQ(message_of([&] { read_all(*file, 4096); }), changed);
#endif
}

TEST_F(ExchangeFile, TheOpenFileMovesWithItsOwner) {
  spit("pt 1 2\r\n");
  std::optional<DrawingFile> file = open_exchange_file(path().c_str());
  ASSERT_TRUE(file.has_value());
  DrawingFile moved = std::move(*file);
  EXPECT_EQ(read_all(moved, 3), "pt 1 2\r\n");
  std::optional<DrawingFile> other = open_exchange_file(path().c_str());
  ASSERT_TRUE(other.has_value());
  *other = std::move(moved);
  EXPECT_EQ(read_all(*other, 100), "pt 1 2\r\n");
}

#ifdef _WIN32
// Another program that has the file open when it is to be read: a reader, sharing writing as
// the standard streams do, is no reason to refuse; a writer still there after the wait is.
TEST_F(ExchangeFile, AWriterThatHoldsTheFileIsRefusedAndAReaderIsNot) {
  spit("pt 1 2\r\n");
  {
    std::ifstream reader(path(), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    const std::optional<DrawingFile> file = open_exchange_file(path().c_str());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(read_all(*file, 100), "pt 1 2\r\n");
  }
  std::ofstream writer(path(), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  EXPECT_EQ(kind_thrown_by([&] { open_exchange_file(path().c_str()); }),
            FailureKind::drawing_written);
  writer << "MARK\r\n";
  writer.close();
  EXPECT_EQ(slurp(), "pt 1 2\r\nMARK\r\n");
}
#endif

// The run keeps the file it read open until the new file has taken its place.
TEST_F(ExchangeFile, TheFileStillOpenIsReplaced) {
  spit("old content\r\n");
  {
    std::optional<DrawingFile> file = open_exchange_file(path().c_str());
    ASSERT_TRUE(file.has_value());
    Replacement replacement(path().c_str(), file->stamp());
    replacement.write("new content\r\n");
    replacement.commit(&*file);
    EXPECT_EQ(slurp(), "new content\r\n");
    file.reset();
  }
  EXPECT_EQ(slurp(), "new content\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

TEST_F(ExchangeFile, ReadingADirectoryIsAnError) {
  fs::create_directory(path());
  EXPECT_THROW(open_exchange_file(path().c_str()), Failure);
}

TEST_F(ExchangeFile, PiecesWrittenAndCommittedBecomeTheFile) {
  for (const bool exists : {true, false}) {
    if (exists) spit("old content\r\n");
    const std::string whole = awkward_bytes(3 << 20);
    {
      Replacement replacement(path().c_str(), stamp());
      for (std::size_t at = 0; at < whole.size(); at += 256 << 10)
        replacement.write(std::string_view(whole).substr(at, 256 << 10));
      replacement.write("");
      // Nothing shows before the commit.
      EXPECT_EQ(slurp(), exists ? "old content\r\n" : "") << exists;
      replacement.commit(nullptr);
    }
    EXPECT_TRUE(slurp() == whole) << exists;
    EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"}) << exists;
    fs::remove(path());
  }
}

TEST_F(ExchangeFile, AReplacementNotCommittedLeavesNothing) {
  for (const bool exists : {true, false}) {
    if (exists) spit("old content\r\n");
    try {
      Replacement replacement(path().c_str(), stamp());
      replacement.write(awkward_bytes(1 << 20));
      throw std::runtime_error("a failing line");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(fs::exists(path()), exists);
    EXPECT_EQ(slurp(), exists ? "old content\r\n" : "");
    EXPECT_EQ(names().size(), exists ? 1u : 0u) << exists;
    fs::remove(path());
  }
}

TEST_F(ExchangeFile, OfTwoReplacementsOfOneReadTheSecondIsRefused) {
  spit("old\r\n");
  const FileStamp read = stamp();
  {
    Replacement first(path().c_str(), read);
    Replacement second(path().c_str(), read);
    first.write("first\r\n");
    second.write("second\r\n");
    first.commit(nullptr);
    EXPECT_EQ(slurp(), "first\r\n");
    EXPECT_EQ(kind_thrown_by([&] { second.commit(nullptr); }), FailureKind::drawing_changed);
  }
  EXPECT_EQ(slurp(), "first\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

// Whatever another program does to the file between the read and the replacement is kept, and
// nothing of the replacement is left.
TEST_F(ExchangeFile, AChangeMadeAfterTheReadIsKept) {
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const fs::path other = dir_ / "other.txt";
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"appended", [&] { std::ofstream(path(), std::ios::binary | std::ios::app) << "MARK\r\n"; }},
      // The same size: only the times tell, and the old file's are an hour old.
      {"overwritten", [&] { spit("new\r\n"); }},
      {"replaced",
       [&] {
         std::ofstream(other) << "old\r\n";  // closed before the rename, as Windows needs
         fs::rename(other, path());
       }},
      {"removed", [&] { fs::remove(path()); }},
      {"created", [&] { spit("MARK\r\n"); }},
  };
  for (const auto& [what, change] : changes) {
    const bool created = std::string(what) == "created";
    if (!created) spit("old\r\n");
    if (!created) fs::last_write_time(path(), an_hour_ago);
    std::string theirs;
    {
      Replacement replacement(path().c_str(), stamp());
      replacement.write("rewritten\r\n");
      change();
      theirs = fs::exists(path()) ? slurp() : "(none)";
      EXPECT_EQ(kind_thrown_by([&] { replacement.commit(nullptr); }), FailureKind::drawing_changed)
          << what;
    }
    EXPECT_EQ(fs::exists(path()) ? slurp() : "(none)", theirs) << what;
    const bool kept = fs::exists(path());
    EXPECT_EQ(names(), kept ? std::set<std::string>{"jwc_temp.txt"} : std::set<std::string>{})
        << what;
    fs::remove(path());
  }
}

// Windows has no lock between runs: the check before the move stands alone there.
#ifndef _WIN32
TEST_F(ExchangeFile, ARunHoldingTheLockKeepsTheNextOneOut) {
  // Each lock is taken as another run would take it, through a descriptor of its own.
  spit("old\r\n");
  {
    const ExchangeLock first(path().c_str());
    EXPECT_EQ(kind_thrown_by([&] { ExchangeLock second(path().c_str()); }),
              FailureKind::drawing_busy);
  }
  const ExchangeLock after(path().c_str());
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}
#endif

// A writer is told by the read lease Linux grants only while nobody has the file open for
// writing; Windows tells it by the sharing of its handle.
#ifdef __linux__
// True when the system grants this process a read lease on the file at path.
bool leases_work(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (granted) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) ::close(fd);
  return granted;
}

TEST_F(ExchangeFile, AWriterStillThereIsRefusedAndAReaderIsNot) {
  spit("old\r\n");
  if (!leases_work(path())) GTEST_SKIP() << "this file system grants no lease";
  struct Case {
    const char* holder;
    int flags;
    std::optional<FailureKind> refused;
  };
  const Case cases[] = {
      {"a reader", O_RDONLY, std::nullopt},
      {"a writer", O_WRONLY, FailureKind::drawing_written},
  };
  for (const Case& c : cases) {
    const int held = ::open(path().c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(kind_thrown_by([&] { open_exchange_file(path().c_str()); }), c.refused) << c.holder;
    ::close(held);
  }
  EXPECT_EQ(slurp(), "old\r\n");
}

TEST_F(ExchangeFile, AWriterThatOpensTheFileAfterTheReadIsTold) {
  // Its opening breaks the lease, which is given up at once; whatever it writes then, even
  // nothing by the time of the move, the drawing stays its file.
  spit("old\r\n");
  if (!leases_work(path())) GTEST_SKIP() << "this file system grants no lease";
  std::optional<DrawingFile> file = open_exchange_file(path().c_str());
  ASSERT_TRUE(file.has_value());
  int writer = -1;
  {
    Replacement replacement(path().c_str(), file->stamp());
    replacement.write("rewritten\r\n");
    writer = ::open(path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(kind_thrown_by([&] { replacement.commit(&*file); }), FailureKind::drawing_changed);
  }
  ASSERT_EQ(::write(writer, "MARK\r\n", 6), 6);
  ::close(writer);
  EXPECT_EQ(slurp(), "old\r\nMARK\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}
#endif

TEST_F(ExchangeFile, AReplacementClearsAwayOnlyWhatKilledRunsLeft) {
  // Nothing holds these open: each system's way of telling a running upright's file apart is
  // tested where that system's tools can hold a file (the kill tests, tests/wine/locks.sh).
  const std::pair<std::string, bool> neighbours[] = {
      {".jwc_temp.txt.upright.4242.0", true}, {".jwc_temp.txt.upright.4242.17", true},
      {"jwc_temp.txt.upright-4242-0", false}, {".jwc_temp.txt.upright.4242.0.bak", false},
      {".jwc_temp.txt.upright.4242", false},  {".jwc_temp.txt.upright..0", false},
      {".jwc_temp.txt.upright.42x.0", false}, {".other.txt.upright.4242.0", false},
  };
  spit("old\r\n");
  for (const auto& [name, removed] : neighbours) {
    std::ofstream(dir_ / name) << "someone's";
  }
  fs::create_directory(dir_ / ".jwc_temp.txt.upright.4244.0");
  {
    const ExchangeLock lock(path().c_str());
    replace_exchange_file(path().c_str(), stamp(), "new\r\n");
  }
  EXPECT_EQ(slurp(), "new\r\n");
  const std::set<std::string> left = names();
  for (const auto& [name, removed] : neighbours)
    EXPECT_EQ(left.count(name), removed ? 0u : 1u) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".jwc_temp.txt.upright.4244.0"));
}

TEST_F(ExchangeFile, ReplacingInOneGo) {
  spit("old\r\n");
  replace_exchange_file(path().c_str(), stamp(), "new\r\n");
  EXPECT_EQ(slurp(), "new\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

}  // namespace
}  // namespace upright
