// The exchange file's reading and replacement on real files in a fresh temporary directory,
// through this system's own calls (under Wine on the Windows build).

#include "pipeline/exchange_file/exchange_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/errors/errors.h"

namespace fs = std::filesystem;

namespace upright {
namespace {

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

TEST_F(ExchangeFile, ReadingGivesEveryByteOrNothingForAMissingFile) {
  EXPECT_FALSE(read_exchange_file(path().c_str()).has_value());
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{5} << 20) + 3}) {
    const std::string bytes = awkward_bytes(size);
    spit(bytes);
    const std::optional<FileBytes> read = read_exchange_file(path().c_str());
    ASSERT_TRUE(read.has_value()) << size;
    EXPECT_TRUE(read->view() == bytes) << size;
  }
}

TEST_F(ExchangeFile, BytesMoveWithTheirOwner) {
  spit("pt 1 2\r\n");
  std::optional<FileBytes> read = read_exchange_file(path().c_str());
  ASSERT_TRUE(read.has_value());
  FileBytes moved = std::move(*read);
  EXPECT_EQ(moved.view(), "pt 1 2\r\n");
  EXPECT_TRUE(read->view().empty());
  FileBytes other;
  other = std::move(moved);
  EXPECT_EQ(other.view(), "pt 1 2\r\n");
}

TEST_F(ExchangeFile, ReadingADirectoryIsAnError) {
  fs::create_directory(path());
  EXPECT_THROW(read_exchange_file(path().c_str()), Failure);
}

TEST_F(ExchangeFile, PiecesWrittenAndCommittedBecomeTheFile) {
  for (const bool exists : {true, false}) {
    if (exists) spit("old content\r\n");
    const std::string whole = awkward_bytes(3 << 20);
    {
      Replacement replacement(path().c_str());
      for (std::size_t at = 0; at < whole.size(); at += 256 << 10)
        replacement.write(std::string_view(whole).substr(at, 256 << 10));
      replacement.write("");
      // Nothing shows before the commit.
      EXPECT_EQ(slurp(), exists ? "old content\r\n" : "") << exists;
      replacement.commit();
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
      Replacement replacement(path().c_str());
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

TEST_F(ExchangeFile, TwoReplacementsAtOnceDoNotDisturbEachOther) {
  spit("old\r\n");
  Replacement first(path().c_str());
  Replacement second(path().c_str());
  first.write("first\r\n");
  second.write("second\r\n");
  first.commit();
  EXPECT_EQ(slurp(), "first\r\n");
  second.commit();
  EXPECT_EQ(slurp(), "second\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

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
  replace_exchange_file(path().c_str(), "new\r\n");
  EXPECT_EQ(slurp(), "new\r\n");
  const std::set<std::string> left = names();
  for (const auto& [name, removed] : neighbours)
    EXPECT_EQ(left.count(name), removed ? 0u : 1u) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".jwc_temp.txt.upright.4244.0"));
}

TEST_F(ExchangeFile, ReplacingInOneGo) {
  spit("old\r\n");
  replace_exchange_file(path().c_str(), "new\r\n");
  EXPECT_EQ(slurp(), "new\r\n");
  EXPECT_EQ(names(), std::set<std::string>{"jwc_temp.txt"});
}

}  // namespace
}  // namespace upright
