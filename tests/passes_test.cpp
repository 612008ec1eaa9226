// The second pass cut into chunks and spread over threads: the same bytes and the same failure
// whatever the thread count and chunk size.

#include "pipeline/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/errors/errors.h"
#include "pipeline/run.h"
#include "pipeline/threads/in_order.h"
#include "support/passes.h"

namespace upright {
namespace {

// A drawing with regions under "lc9" and every kind of line, records inside and outside them,
// LF and CR LF line ends, Shift-JIS text and no line end after the last line.
std::string drawing(std::size_t records) {
  std::string text =
      "hq\nlc9\r\nci 0 0 50 0 360 1 90\nci 200 0 40\nci 210 0 40 0 360 1 -33.3\nlc1\n";
  std::uint64_t state = 7;
  auto next = [&](int n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
  };
  for (std::size_t i = 0; i < records; ++i) {
    const std::string x = std::to_string(next(300) - 50) + "." + std::to_string(next(10));
    const std::string y = std::to_string(next(100) - 50);
    switch (next(6)) {
      case 0:
        text += " " + x + " " + y + " " + y + " " + x;
        break;
      case 1:
        text += "ci " + x + " " + y + " 3";
        break;
      case 2:
        text += "ch " + x + " " + y + " 1 0 \"\x93\xfa\x96\x7b \"";
        break;
      case 3:
        text += "pt " + x + " " + y;
        break;
      case 4:
        text += "lc" + std::to_string(next(10));
        break;
      default:
        text += next(2) ? "hq" : "";
        break;
    }
    text += next(2) ? "\n" : "\r\n";
  }
  return text + "pt 1 2";
}

TEST(Chunks, CoverTheFileAtLineEnds) {
  const std::string text = drawing(300);
  for (const std::size_t chunk_bytes : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                        text.size() - 1, text.size(), text.size() + 1}) {
    const FirstPass pass = first_pass(text, chunk_bytes);
    ASSERT_FALSE(pass.chunks.empty());
    std::size_t begin = 0, line = 1;
    for (const Chunk& c : pass.chunks) {
      EXPECT_EQ(c.begin, begin);
      EXPECT_EQ(c.first_line, line);
      EXPECT_TRUE(c.end == text.size() || text[c.end - 1] == '\n') << c.end;
      EXPECT_TRUE(c.end == text.size() || c.end - c.begin >= chunk_bytes);
      line +=
          static_cast<std::size_t>(std::count(text.begin() + c.begin, text.begin() + c.end, '\n'));
      begin = c.end;
    }
    EXPECT_EQ(begin, text.size());
    EXPECT_EQ(pass.regions.size(), 3u);
  }
  EXPECT_TRUE(first_pass("", 10).chunks.empty());
}

TEST(Chunks, TheOutputIsTheSameWhateverTheThreadsAndChunks) {
  const std::string text = drawing(2000);
  const std::string expected = filter_text(text, 2, {1, text.size()});
  ASSERT_NE(expected.find("hd\r\n"), std::string::npos);
  for (const unsigned threads : {1u, 2u, 3u, 8u})
    for (const std::size_t chunk_bytes : {0, 1, 37, 4096})
      EXPECT_EQ(filter_text(text, 2, {threads, chunk_bytes}), expected)
          << threads << " threads, chunks of " << chunk_bytes;
}

TEST(Chunks, TheFirstFailingLineInFileOrderIsReported) {
  // Bad lines late in the file sit in chunks that finish before the first bad one's does.
  const std::string good = drawing(400);
  const std::size_t lines = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n'));
  auto with = [&](const char* first, const char* second, const char* third) {
    return good + "\n" + first + "\n" + good + "\n" + second + "\n" + good + "\n" + third + "\n";
  };
  const std::string text = with("pt 1 x", "ch 1 2 3 4", "pt 1e999 0");
  const std::string mended = filter_text(with("pt 1 0", "ch 1 2 3 4 \"", "pt 1 0"), 1);
  const std::string expected =
      "jwc_temp.txt:" + std::to_string(lines + 2) + ": invalid stod argument";
  for (const unsigned threads : {1u, 2u, 4u})
    for (const std::size_t chunk_bytes : {0, 64, 100000}) {
      std::string delivered;
      try {
        filter_into(text, 1, {threads, chunk_bytes}, [&](std::string_view p) { delivered += p; });
        ADD_FAILURE() << "no failure";
      } catch (const Failure& e) {
        EXPECT_EQ(e.what(), expected) << threads << " threads, chunks of " << chunk_bytes;
      }
      // What was handed on is the new content up to the failing line's chunk at most.
      EXPECT_TRUE(mended.starts_with(delivered));
      EXPECT_LE(std::count(delivered.begin(), delivered.end(), '\n'), lines + 1);
    }
}

TEST(InOrder, DeliversInOrderWithinTheWindow) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    const std::size_t window = 3;
    std::atomic<std::size_t> delivered{0};
    std::atomic<std::size_t> furthest_ahead{0};
    std::vector<std::string> seen;
    run_in_order(
        200, threads, window, 1 << 20,
        [&](std::size_t i, Output& out) {
          const std::size_t ahead = i - std::min(i, delivered.load());
          std::size_t prev = furthest_ahead.load();
          while (ahead > prev && !furthest_ahead.compare_exchange_weak(prev, ahead)) {
          }
          EXPECT_TRUE(out.empty());
          out += std::to_string(i);
        },
        [&](std::string_view piece) {
          seen.emplace_back(piece);
          ++delivered;
        });
    ASSERT_EQ(seen.size(), 200u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i));
    EXPECT_LT(furthest_ahead.load(), window + 1) << threads << " threads";
  }
}

TEST(InOrder, TheFirstFailureInOrderWinsAndEndsTheDelivery) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    std::vector<std::size_t> seen;
    try {
      run_in_order(
          100, threads, 8, 1 << 20,
          [](std::size_t i, Output& out) {
            if (i == 97 || i == 41 || i == 60) throw std::runtime_error(std::to_string(i));
            out += std::to_string(i);
          },
          [&](std::string_view piece) { seen.push_back(std::stoul(std::string(piece))); });
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "41");
    }
    EXPECT_EQ(seen.size(), 41u);
  }
}

TEST(InOrder, AFailingDeliveryStopsTheWorkers) {
  std::atomic<std::size_t> worked{0};
  EXPECT_THROW(run_in_order(
                   1000, 3, 4, 1 << 20, [&](std::size_t, Output&) { ++worked; },
                   [](std::string_view) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_LT(worked.load(), 1000u);
}

TEST(InOrder, PiecesGrowPastTheByteWindowOnlyWhenDeliveredNext) {
  // Each piece grows to 20,000 bytes, past the two smaller windows: only the piece delivered
  // next may grow that far, and a pool that let none grow would hang here.
  for (const unsigned threads : {2u, 5u})
    for (const std::size_t window_bytes :
         {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 20}) {
      std::atomic<std::size_t> delivered{0};
      std::atomic<std::size_t> grown_ahead{0};
      std::string all;
      run_in_order(
          60, threads, 2 * threads, window_bytes,
          [&](std::size_t i, Output& out) {
            for (int k = 0; k < 20; ++k) out += std::string(1000, static_cast<char>('a' + i % 26));
            if (i != delivered.load()) ++grown_ahead;
          },
          [&](std::string_view piece) {
            all += piece;
            ++delivered;
          });
      ASSERT_EQ(all.size(), 60u * 20000u);
      for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ(all[i * 20000], static_cast<char>('a' + i % 26)) << i;
      if (window_bytes < 20000) {
        EXPECT_EQ(grown_ahead.load(), 0u) << threads << " threads, " << window_bytes << " bytes";
      }
    }
}

// A piece that runs short of memory on a worker is no failure of the piece: it is done again by
// the threads left, finally by the delivering thread alone. Only when that thread alone runs
// short is the run out of memory.
TEST(InOrder, MemoryRunningShortPassesThePieceOnUntilOneThreadIsLeft) {
  struct Case {
    const char* name;
    // Whether work(i) fails on this attempt: by attempt, and whether it runs on the
    // delivering thread; throws std::bad_alloc or a piece's own failure.
    std::function<void(std::size_t, std::size_t, bool)> fault;
    std::size_t delivered;
    const char* error;  // nullptr when every piece is delivered
  };
  auto short_on_workers = [](std::size_t i, std::size_t, bool delivering) {
    if (!delivering && i % 5 == 2) throw std::bad_alloc();
  };
  const Case cases[] = {
      {"workers short", short_on_workers, 100, nullptr},
      {"workers short, then a bad piece",
       [&](std::size_t i, std::size_t attempt, bool delivering) {
         short_on_workers(i, attempt, delivering);
         if (i == 61 || i == 80) throw std::runtime_error(std::to_string(i));
       },
       61, "61"},
      {"the delivering thread short once",
       [](std::size_t i, std::size_t attempt, bool delivering) {
         if (i == 30 && (!delivering || attempt == 1)) throw std::bad_alloc();
       },
       100, nullptr},
      {"the delivering thread short alone",
       [](std::size_t i, std::size_t, bool) {
         if (i == 30) throw std::bad_alloc();
       },
       30, "std::bad_alloc"},
  };
  const std::thread::id delivering_thread = std::this_thread::get_id();
  for (const Case& c : cases)
    for (const unsigned threads : {2u, 4u}) {
      std::mutex mutex;
      std::vector<std::size_t> attempts_here(100);  // by the delivering thread
      std::vector<bool> done_here(100);
      std::vector<std::size_t> seen;
      std::string error;
      try {
        run_in_order(
            100, threads, 8, 1 << 20,
            [&](std::size_t i, Output& out) {
              const bool here = std::this_thread::get_id() == delivering_thread;
              std::size_t attempt = 0;
              if (here) attempt = ++attempts_here[i];
              c.fault(i, attempt, here);
              out += std::to_string(i);
              std::lock_guard lock(mutex);
              done_here[i] = here;
            },
            [&](std::string_view piece) { seen.push_back(std::stoul(std::string(piece))); });
      } catch (const std::exception& e) {
        error = e.what();
      }
      EXPECT_EQ(error, c.error ? c.error : "") << c.name << ", " << threads << " threads";
      ASSERT_EQ(seen.size(), c.delivered) << c.name << ", " << threads << " threads";
      for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i) << c.name;
      if (std::string_view(c.name) == "the delivering thread short once") {
        // Once short itself, the delivering thread does everything after on its own.
        EXPECT_EQ(attempts_here[30], 2u);
        for (std::size_t i = 30; i < 100; ++i) EXPECT_TRUE(done_here[i]) << i;
      }
    }
}

TEST(ThreadCount, Setting) {
  EXPECT_GE(thread_count_from_setting(std::nullopt), 1u);
  EXPECT_LE(thread_count_from_setting(std::nullopt), max_default_threads);
  EXPECT_EQ(thread_count_from_setting(""), thread_count_from_setting(std::nullopt));
  EXPECT_EQ(thread_count_from_setting("1"), 1u);
  EXPECT_EQ(thread_count_from_setting("256"), 256u);
  for (const char* bad : {"0", "257", "-1", "2x", " 2", "two", "99999999999"}) {
    try {
      thread_count_from_setting(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "UPRIGHT_THREADS '" + std::string(bad) + "': not a thread count from 1 to 256");
    }
  }
}

}  // namespace
}  // namespace upright
