#pragma once
// A thread of the passes.

#include <memory>

namespace upright {

// Runs run(arg) on a thread of its own with a stack of a few hundred kilobytes, which is all a
// worker needs; destroying it waits for the thread to end and gives all its memory back.
// Throws std::system_error or std::bad_alloc when the system has no thread or no memory for
// one.
class Worker {
 public:
  Worker(void (*run)(void*), void* arg);
  Worker(Worker&&) noexcept;
  Worker& operator=(Worker&&) = delete;
  ~Worker();

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace upright
