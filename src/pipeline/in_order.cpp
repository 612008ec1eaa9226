#include "pipeline/in_order.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace upright {
namespace {

// One piece's place in the window; reused by the piece `window` places later once this one
// has been delivered, so its buffer's pages are touched only once.
struct Slot {
  Output out;
  std::exception_ptr error;
  bool ready = false;
};

class OrderedPool {
 public:
  OrderedPool(std::size_t count, std::size_t window,
              const std::function<void(std::size_t, Output&)>& work)
      : count_(count), window_(window), slots_(window), work_(work) {}
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  ~OrderedPool() { stop(); }

  // Starts up to `threads` workers; false when not even one could be started.
  bool start(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work_loop(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for still finish the work
      }
    }
    return !workers_.empty();
  }

  // Hands every piece to deliver in order; rethrows the first piece's failure in order.
  void deliver_all(const std::function<void(std::string_view)>& deliver) {
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = slots_[i % window_];
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return slot.ready; });
      }
      if (slot.error) std::rethrow_exception(slot.error);
      deliver(slot.out.view());
      {
        std::lock_guard lock(mutex_);
        slot.ready = false;
        ++delivered_;
      }
      room_.notify_all();
    }
  }

  // Lets the workers end after their current piece and waits for them.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
  }

 private:
  void work_loop() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock,
                   [&] { return stopping_ || next_ >= count_ || next_ < delivered_ + window_; });
        if (stopping_ || next_ >= count_) return;
        i = next_++;
      }
      Slot& slot = slots_[i % window_];
      slot.out.clear();
      try {
        work_(i, slot.out);
      } catch (...) {
        slot.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        slot.ready = true;
      }
      ready_.notify_one();
    }
  }

  const std::size_t count_;
  const std::size_t window_;
  std::vector<Slot> slots_;
  const std::function<void(std::size_t, Output&)>& work_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable room_;   // a piece may be started, or the pool stops
  std::condition_variable ready_;  // a piece is finished
  std::size_t next_ = 0;
  std::size_t delivered_ = 0;
  bool stopping_ = false;
};

void run_alone(std::size_t count, const std::function<void(std::size_t, Output&)>& work,
               const std::function<void(std::string_view)>& deliver) {
  Output out;
  for (std::size_t i = 0; i < count; ++i) {
    out.clear();
    work(i, out);
    deliver(out.view());
  }
}

}  // namespace

void run_in_order(std::size_t count, unsigned threads, std::size_t window,
                  const std::function<void(std::size_t, Output&)>& work,
                  const std::function<void(std::string_view)>& deliver) {
  if (threads > 1 && count > 1 && window > 0) {
    OrderedPool pool(count, window, work);
    if (pool.start(threads)) {
      pool.deliver_all(deliver);
      pool.stop();
      return;
    }
  }
  run_alone(count, work, deliver);
}

}  // namespace upright
