#include "pipeline/passes/in_order.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "pipeline/passes/worker.h"

namespace upright {
namespace {

// A piece's life. The thread that calls run_in_order delivers the pieces in order (the
// delivering thread); the workers do them. Piece i is done in slot i % window, one of the
// window's slots, and the slot goes through these states with it:
//
//   idle --claim--> working --done, or failed--> ready --delivered--> idle
//                      |
//                      +--short of memory, or the pool stops--> given up
//
// - idle: the slot's last piece has been delivered (or it has had none). A worker claims the
//   first piece that no thread has taken once that piece is within the window: fewer than
//   `window` pieces after the one to be delivered next.
// - working: a worker writes the piece into the slot's buffer, which grows only within the
//   budget, unless its piece is the one to be delivered next.
// - ready: finished, or failed with its error kept in the slot. The delivering thread hands
//   it on (or rethrows the error) in turn, and the slot is idle again.
// - given up: the worker ran short of memory, or the pool stopped while it waited for budget;
//   the worker ends. The delivering thread does the piece itself, in the slot it keeps for
//   that (own_), and so it does a piece that no worker claimed because none is left. A given-up
//   slot is claimed again, like an idle one, once its piece has been delivered.
// While the piece to be delivered next is not ready, the delivering thread claims pieces too,
// as a worker does, rather than sit idle; it never waits for budget for them (a piece it
// cannot grow is given up, to be done again in turn), since only its own deliveries free any.
// When the delivering thread itself runs short of memory, it ends every worker, frees every
// buffer (its ready pieces given up with them, to be done again) and does the rest alone.

// Thrown into a worker that waits for budget when the pool stops: its piece is given up.
struct Stopped {};

enum class State { idle, working, ready, given_up };

class OrderedPool;

// One piece's place in the window; reused by the piece `window` places later once this one
// has been delivered, so its buffer's pages are touched only once. Its buffer takes from the
// pool's budget.
struct Slot final : Budget {
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void take(std::size_t bytes) override;
  void give_back(std::size_t bytes) noexcept override;

  OrderedPool* pool = nullptr;
  std::size_t piece = 0;
  State state = State::idle;
  bool on_deliverer = false;  // claimed by the delivering thread
  // Never cleared, and need not be: the first failure in order ends the delivery, so the
  // slot of a failed piece is never used for a later one.
  std::exception_ptr error;
  Output out{this};
};

class OrderedPool {
 public:
  OrderedPool(std::size_t count, std::size_t window, std::size_t budget,
              const std::function<void(std::size_t, Output&)>& work)
      : count_(count), budget_(budget), slots_(window), work_(work) {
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
  void deliver_all(const std::function<void(std::size_t, std::string_view)>& deliver) {
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = ready_slot(i);
      if (slot.error) std::rethrow_exception(slot.error);
      deliver(i, slot.out.view());
      release(slot);
    }
  }

  // Lets the workers end after their current piece (one waiting for budget gives it up) and
  // waits for them.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    freed_or_stopping_.notify_all();
    workers_.clear();
  }

  // Lets slot's buffer take bytes once the budget has them left, at once for the piece to be
  // delivered next. Throws Stopped when the pool stops first.
  void take_budget(const Slot& slot, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    if (slot.on_deliverer && !may_grow(slot, bytes)) throw Stopped{};
    freed_or_stopping_.wait(lock, [&] { return may_grow(slot, bytes); });
    if (!delivered_next(slot) && stopping_) throw Stopped{};
    taken_ += bytes;
  }

  void give_back_budget(std::size_t bytes) noexcept {
    {
      std::lock_guard lock(mutex_);
      taken_ -= bytes;
    }
    freed_or_stopping_.notify_all();
  }

 private:
  Slot& slot_of(std::size_t i) { return slots_[i % slots_.size()]; }

  // The wait conditions, asked with mutex_ held.

  bool delivered_next(const Slot& slot) const { return slot.piece == delivered_; }

  // Slot's buffer may take bytes more: its piece is delivered next, or the budget has them
  // left; or the pool stops, and the buffer must not wait for ever.
  bool may_grow(const Slot& slot, std::size_t bytes) const {
    return delivered_next(slot) || stopping_ || taken_ + bytes <= budget_;
  }

  // A worker may claim a piece, or must know that there is none for it: the first piece no
  // thread has taken is within the window, or there is no such piece, or the pool stops.
  bool may_claim() const {
    return stopping_ || next_ >= count_ || next_ < delivered_ + slots_.size();
  }

  // Piece i needs nothing more of the workers: its slot holds it ready or given up.
  bool is_settled(const Slot& slot, std::size_t i) const {
    return slot.piece == i && (slot.state == State::ready || slot.state == State::given_up);
  }

  // No worker has claimed piece i and none is left to.
  bool is_orphaned(std::size_t i) const { return next_ == i && alive_ == 0; }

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
    settled_or_orphaned_.notify_one();
  }

  // The next piece to work on, once the window has a slot for it; nothing when there is none
  // left or the pool stops.
  std::optional<std::size_t> claim() {
    std::unique_lock lock(mutex_);
    freed_or_stopping_.wait(lock, [&] { return may_claim(); });
    if (stopping_ || next_ >= count_) return std::nullopt;
    return claim_next(false);
  }

  // Takes the first piece no thread has taken into its slot; mutex_ held, and may_claim().
  std::size_t claim_next(bool on_deliverer) {
    const std::size_t i = next_++;
    Slot& slot = slot_of(i);
    slot.piece = i;
    slot.state = State::working;
    slot.on_deliverer = on_deliverer;
    return i;
  }

  // A piece for the delivering thread while piece i is not settled, if one may be claimed now;
  // mutex_ held.
  std::optional<std::size_t> claim_here(const Slot& slot, std::size_t i) {
    if (is_settled(slot, i) || stopping_ || next_ >= count_ || !may_claim()) return std::nullopt;
    return claim_next(true);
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
      slot.out.free_capacity();  // for the threads that go on
      done = State::given_up;
      if (slot.on_deliverer) short_here_ = true;
    } catch (const Stopped&) {
      done = State::given_up;
    } catch (...) {
      slot.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      slot.state = done;
    }
    settled_or_orphaned_.notify_one();
    return done == State::ready;
  }

  // The slot holding piece i ready: a worker's, or the delivering thread's own once it has
  // done the piece itself because no worker will.
  Slot& ready_slot(std::size_t i) {
    Slot& slot = slot_of(i);
    for (;;) {
      std::optional<std::size_t> here;
      {
        std::lock_guard lock(mutex_);
        here = claim_here(slot, i);
      }
      if (!here) break;
      work_on(*here);
      // Short of memory itself, the delivering thread goes on alone, as in do_here.
      if (short_here_) {
        short_here_ = false;
        go_alone();
      }
    }
    {
      std::unique_lock lock(mutex_);
      settled_or_orphaned_.wait(lock, [&] { return is_settled(slot, i) || is_orphaned(i); });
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
      slot.out.free_capacity();
    }
    own_.out.free_capacity();
    return true;
  }

  // Ends a piece's delivery. Its buffer is kept for a later piece unless the buffers in flight
  // have taken more than the budget.
  void release(Slot& slot) {
    bool over;
    {
      std::lock_guard lock(mutex_);
      over = taken_ > budget_;
    }
    if (over) slot.out.free_capacity();
    {
      std::lock_guard lock(mutex_);
      if (&slot != &own_) slot.state = State::idle;
      ++delivered_;
    }
    freed_or_stopping_.notify_all();
  }

  const std::size_t count_;
  const std::size_t budget_;
  std::vector<Slot> slots_;
  Slot own_;  // the delivering thread's, for the pieces it does itself
  const std::function<void(std::size_t, Output&)>& work_;
  std::vector<Worker> workers_;
  std::mutex mutex_;
  // Budget given back, a piece delivered (a slot of the window freed), or the pool stops: for
  // the workers waiting in take_budget and claim.
  std::condition_variable freed_or_stopping_;
  // A piece settled (ready or given up), or a worker ended: for the delivering thread.
  std::condition_variable settled_or_orphaned_;
  std::size_t next_ = 0;  // the first piece no thread has taken
  std::size_t delivered_ = 0;
  std::size_t taken_ = 0;  // the bytes the buffers have taken from the budget
  std::size_t alive_ = 0;
  bool stopping_ = false;
  bool alone_ = false;  // only the delivering thread reads and writes it
  // The delivering thread ran short of memory on a piece it claimed; only it sets and reads it.
  bool short_here_ = false;
};

void Slot::take(std::size_t bytes) {
  pool->take_budget(*this, bytes);
}

void Slot::give_back(std::size_t bytes) noexcept {
  pool->give_back_budget(bytes);
}

void run_alone(std::size_t count, const std::function<void(std::size_t, Output&)>& work,
               const std::function<void(std::size_t, std::string_view)>& deliver) {
  Output out;
  for (std::size_t i = 0; i < count; ++i) {
    out.clear();
    work(i, out);
    deliver(i, out.view());
  }
}

}  // namespace

void run_in_order(std::size_t count, unsigned threads, std::size_t window, std::size_t budget,
                  const std::function<void(std::size_t, Output&)>& work,
                  const std::function<void(std::size_t, std::string_view)>& deliver) {
  if (threads <= 1 || count <= 1 || window == 0) return run_alone(count, work, deliver);
  std::optional<OrderedPool> pool;
  try {
    pool.emplace(count, std::min(window, count), budget, work);
  } catch (const std::bad_alloc&) {
    return run_alone(count, work, deliver);
  }
  // The delivering thread works on pieces too, so it counts among the threads. A thread
  // without a piece would cost its start and its memory and do nothing.
  pool->start(std::min<std::size_t>(threads - 1, count));
  pool->deliver_all(deliver);
  pool->stop();
}

}  // namespace upright
