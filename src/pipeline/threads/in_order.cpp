#include "pipeline/threads/in_order.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "pipeline/threads/worker.h"

namespace upright {
namespace {

// Thrown into a worker that waits for room when the pool stops: its piece is dropped.
struct Stopped {};

enum class State { idle, working, ready, given_up };

class OrderedPool;

// One piece's place in the window; reused by the piece `window` places later once this one
// has been delivered, so its buffer's pages are touched only once.
struct Slot final : RoomKeeper {
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void take(std::size_t bytes) override;
  void give_back(std::size_t bytes) noexcept override;

  OrderedPool* pool = nullptr;
  std::size_t piece = 0;
  State state = State::idle;
  // Never cleared, and need not be: the first failure in order ends the delivery, so the
  // slot of a failed piece is never used for a later one.
  std::exception_ptr error;
  Output out{this};
};

class OrderedPool {
 public:
  OrderedPool(std::size_t count, std::size_t window, std::size_t window_bytes,
              const std::function<void(std::size_t, Output&)>& work)
      : count_(count), budget_(window_bytes), slots_(window), work_(work) {
    for (Slot& slot : slots_) slot.pool = this;
    own_.pool = this;
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  ~OrderedPool() { stop(); }

  // Starts up to `threads` workers; fewer when the system has no more threads or memory.
  void start(std::size_t threads) {
    for (std::size_t t = 0; t < threads && start_worker(); ++t) {
    }
  }

  // Hands every piece to deliver in order; rethrows the first piece's failure in order.
  void deliver_all(const std::function<void(std::string_view)>& deliver) {
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = finished(i);
      if (slot.error) std::rethrow_exception(slot.error);
      deliver(slot.out.view());
      release(slot);
    }
  }

  // Lets the workers end after their current piece (one waiting for room drops it) and waits
  // for them.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    workers_.clear();
  }

  // Lets slot's buffer grow by bytes once the buffers in flight leave room for them, at once
  // for the piece to be delivered next. Throws Stopped when the pool stops first.
  void take_room(const Slot& slot, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [&] { return slot.piece == delivered_ || stopping_ || held_ + bytes <= budget_; });
    if (slot.piece != delivered_ && stopping_) throw Stopped{};
    held_ += bytes;
  }

  void give_back_room(std::size_t bytes) noexcept {
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  Slot& slot_of(std::size_t i) { return slots_[i % slots_.size()]; }

  bool start_worker() {
    {
      std::lock_guard lock(mutex_);
      ++alive_;
    }
    try {
      workers_.emplace_back([](void* pool) { static_cast<OrderedPool*>(pool)->work_loop(); }, this);
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard lock(mutex_);
    --alive_;
    return false;
  }

  void work_loop() {
    while (const std::optional<std::size_t> i = claim())
      if (!work_on(*i)) break;
    {
      std::lock_guard lock(mutex_);
      --alive_;
    }
    ready_.notify_one();
  }

  // The next piece to work on, once the window has room for it; nothing when there is none
  // left or the pool stops.
  std::optional<std::size_t> claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [&] { return stopping_ || next_ >= count_ || next_ < delivered_ + slots_.size(); });
    if (stopping_ || next_ >= count_) return std::nullopt;
    const std::size_t i = next_++;
    Slot& slot = slot_of(i);
    slot.piece = i;
    slot.state = State::working;
    return i;
  }

  // Works on piece i in its slot. False when the piece was given up, for want of memory or
  // because the pool stops: the thread then ends, and the piece falls to the delivering one.
  bool work_on(std::size_t i) {
    Slot& slot = slot_of(i);
    slot.out.clear();
    State done = State::ready;
    try {
      work_(i, slot.out);
    } catch (const std::bad_alloc&) {
      slot.out.free_room();  // for the threads that go on
      done = State::given_up;
    } catch (const Stopped&) {
      done = State::given_up;
    } catch (...) {
      slot.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      slot.state = done;
    }
    ready_.notify_one();
    return done == State::ready;
  }

  // The slot holding piece i finished: a worker's, or the delivering thread's own once it has
  // done the piece itself because no worker will.
  Slot& finished(std::size_t i) {
    Slot& slot = slot_of(i);
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] {
        return (slot.piece == i && (slot.state == State::ready || slot.state == State::given_up)) ||
               (next_ == i && alive_ == 0);
      });
      if (slot.piece == i && slot.state == State::ready) return slot;
      if (next_ == i) ++next_;
      own_.piece = i;
    }
    do_here(i);
    return own_;
  }

  // Piece i on the delivering thread. Short of memory it ends the workers and frees what they
  // hold, then tries once more; short again, the run is out of memory.
  void do_here(std::size_t i) {
    try {
      own_.out.clear();
      work_(i, own_.out);
    } catch (const std::bad_alloc&) {
      if (!go_alone()) throw;
      work_(i, own_.out);
    }
  }

  // Ends every worker and frees every buffer; the finished pieces that have not failed will be
  // done again. False when the delivering thread already works alone.
  bool go_alone() {
    if (alone_) return false;
    alone_ = true;
    stop();
    for (Slot& slot : slots_) {
      if (slot.state == State::ready && !slot.error) slot.state = State::given_up;
      slot.out.free_room();
    }
    own_.out.free_room();
    return true;
  }

  // Ends a piece's delivery. Its buffer is kept for a later piece unless the buffers in flight
  // hold more than their share.
  void release(Slot& slot) {
    bool over;
    {
      std::lock_guard lock(mutex_);
      over = held_ > budget_;
    }
    if (over) slot.out.free_room();
    {
      std::lock_guard lock(mutex_);
      if (&slot != &own_) slot.state = State::idle;
      ++delivered_;
    }
    room_.notify_all();
  }

  const std::size_t count_;
  const std::size_t budget_;
  std::vector<Slot> slots_;
  Slot own_;  // the delivering thread's, for the pieces it does itself
  const std::function<void(std::size_t, Output&)>& work_;
  std::vector<Worker> workers_;
  std::mutex mutex_;
  std::condition_variable room_;   // a piece may be started or grow, or the pool stops
  std::condition_variable ready_;  // a piece is finished or given up, or a worker ended
  std::size_t next_ = 0;           // the first piece no thread has taken
  std::size_t delivered_ = 0;
  std::size_t held_ = 0;  // the room the buffers have taken beyond their first bytes
  std::size_t alive_ = 0;
  bool stopping_ = false;
  bool alone_ = false;  // only the delivering thread reads and writes it
};

void Slot::take(std::size_t bytes) {
  pool->take_room(*this, bytes);
}

void Slot::give_back(std::size_t bytes) noexcept {
  pool->give_back_room(bytes);
}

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

void run_in_order(std::size_t count, unsigned threads, std::size_t window, std::size_t window_bytes,
                  const std::function<void(std::size_t, Output&)>& work,
                  const std::function<void(std::string_view)>& deliver) {
  if (threads <= 1 || count <= 1 || window == 0) return run_alone(count, work, deliver);
  std::optional<OrderedPool> pool;
  try {
    pool.emplace(count, std::min(window, count), window_bytes, work);
  } catch (const std::bad_alloc&) {
    return run_alone(count, work, deliver);
  }
  // A thread without a piece would cost its start and its memory and do nothing.
  pool->start(std::min<std::size_t>(threads, count));
  pool->deliver_all(deliver);
  pool->stop();
}

}  // namespace upright
