// Pieces worked on by several threads and delivered in file order: within the window and the
// budget, the first failure in order winning, memory running short passed on to fewer threads.

#include "pipeline/passes/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tokens/output.h"

namespace upright {
namespace {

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
        [&](std::size_t i, std::string_view piece) {
          EXPECT_EQ(i, seen.size());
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
          [&](std::size_t, std::string_view piece) {
            seen.push_back(std::stoul(std::string(piece)));
          });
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
                   [](std::size_t, std::string_view) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_LT(worked.load(), 1000u);
}

TEST(InOrder, PiecesGrowPastTheBudgetOnlyWhenDeliveredNext) {
  // Each piece grows to 20,000 bytes, past the two smaller budgets: only the piece delivered
  // next may grow that far, and a pool that let none grow would hang here.
  for (const unsigned threads : {2u, 5u})
    for (const std::size_t budget : {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 20}) {
      std::atomic<std::size_t> delivered{0};
      std::atomic<std::size_t> grown_ahead{0};
      std::string all;
      run_in_order(
          60, threads, 2 * threads, budget,
          [&](std::size_t i, Output& out) {
            for (int k = 0; k < 20; ++k) out += std::string(1000, static_cast<char>('a' + i % 26));
            if (i != delivered.load()) ++grown_ahead;
          },
          [&](std::size_t, std::string_view piece) {
            all += piece;
            ++delivered;
          });
      ASSERT_EQ(all.size(), 60u * 20000u);
      for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ(all[i * 20000], static_cast<char>('a' + i % 26)) << i;
      if (budget < 20000) {
        EXPECT_EQ(grown_ahead.load(), 0u) << threads << " threads, " << budget << " bytes";
      }
    }
}

// Whether work(i) fails on this attempt: by attempt, and whether it runs on the delivering
// thread; throws std::bad_alloc or a piece's own failure.
using PieceFault = std::function<void(std::size_t, std::size_t, bool)>;

// What run_in_order made of 100 pieces on `threads` threads, some of them failing as fault says.
struct FaultyRun {
  std::vector<std::size_t> seen;  // the pieces delivered, in order
  std::string error;              // what the run threw; empty when nothing
  // By piece: how often the delivering thread tried it, and whether it was the one that did it.
  std::vector<std::size_t> attempts_here = std::vector<std::size_t>(100);
  std::vector<bool> done_here = std::vector<bool>(100);
};

FaultyRun run_with_fault(const PieceFault& fault, unsigned threads) {
  const std::thread::id delivering_thread = std::this_thread::get_id();
  FaultyRun run;
  std::mutex mutex;
  try {
    run_in_order(
        100, threads, 8, 1 << 20,
        [&](std::size_t i, Output& out) {
          const bool here = std::this_thread::get_id() == delivering_thread;
          std::size_t attempt = 0;
          if (here) attempt = ++run.attempts_here[i];
          fault(i, attempt, here);
          out += std::to_string(i);
          std::lock_guard lock(mutex);
          run.done_here[i] = here;
        },
        [&](std::size_t i, std::string_view piece) {
          EXPECT_EQ(std::to_string(i), piece);
          run.seen.push_back(i);
        });
  } catch (const std::exception& e) {
    run.error = e.what();
  }
  return run;
}

// A piece that runs short of memory on a worker is no failure of the piece: it is done again by
// the threads left, finally by the delivering thread alone. Only when that thread alone runs
// short is the run out of memory.
TEST(InOrder, MemoryRunningShortPassesThePieceOnUntilOneThreadIsLeft) {
  struct Case {
    const char* name;
    PieceFault fault;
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
  for (const Case& c : cases)
    for (const unsigned threads : {2u, 4u}) {
      const FaultyRun run = run_with_fault(c.fault, threads);
      EXPECT_EQ(run.error, c.error ? c.error : "") << c.name << ", " << threads << " threads";
      ASSERT_EQ(run.seen.size(), c.delivered) << c.name << ", " << threads << " threads";
      for (std::size_t i = 0; i < run.seen.size(); ++i) EXPECT_EQ(run.seen[i], i) << c.name;
      if (std::string_view(c.name) == "the delivering thread short once") {
        // Once short itself, the delivering thread does everything after on its own.
        EXPECT_EQ(run.attempts_here[30], 2u);
        for (std::size_t i = 30; i < 100; ++i) EXPECT_TRUE(run.done_here[i]) << i;
      }
    }
}

}  // namespace
}  // namespace upright
