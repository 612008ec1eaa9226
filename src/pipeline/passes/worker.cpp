#include "pipeline/passes/worker.h"

#include <system_error>

#if defined(__GLIBC__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#else
#include <thread>
#endif

namespace upright {

#if defined(__GLIBC__)

// glibc keeps the stacks of the threads it has made mapped once they end, for later threads:
// after a run short of memory they would go on holding memory that the delivering thread, left
// alone, needs. A stack of our own goes back to the system once its thread has ended.

namespace {

// ThreadSanitizer keeps a thread's state, close to a megabyte, in its static TLS block, which
// glibc places at the top of the stack.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t stack_bytes = std::size_t{4} << 20;
#else
constexpr std::size_t stack_bytes = std::size_t{256} << 10;
#endif

// Memory for a stack with an inaccessible page below it: an overflow faults instead of writing
// over other memory.
char* map_stack(std::size_t guard) {
  void* const p = ::mmap(nullptr, guard + stack_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "thread stack");
  if (::mprotect(p, guard, PROT_NONE) != 0) {
    const int error = errno;
    ::munmap(p, guard + stack_bytes);
    throw std::system_error(error, std::generic_category(), "thread stack");
  }
  return static_cast<char*>(p);
}

}  // namespace

struct Worker::Thread {
  Thread(void (*run)(void*), void* arg) : run(run), arg(arg) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { ::munmap(stack, guard + stack_bytes); }

  static void* start(void* self) noexcept {
    const Thread& thread = *static_cast<Thread*>(self);
    thread.run(thread.arg);
    return nullptr;
  }

  void (*const run)(void*);
  void* const arg;
  const std::size_t guard = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  char* const stack = map_stack(guard);
  pthread_t id{};
};

Worker::Worker(void (*run)(void*), void* arg) : thread_(std::make_unique<Thread>(run, arg)) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) {
    error = pthread_attr_setstack(&attr, thread_->stack + thread_->guard, stack_bytes);
    if (error == 0) error = pthread_create(&thread_->id, &attr, &Thread::start, thread_.get());
    pthread_attr_destroy(&attr);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "thread");
}

Worker::~Worker() {
  if (thread_) pthread_join(thread_->id, nullptr);
}

#else

struct Worker::Thread {
  std::thread thread;
};

// The memory first: a thread already running when it could not be had would end the program.
Worker::Worker(void (*run)(void*), void* arg) : thread_(std::make_unique<Thread>()) {
  thread_->thread = std::thread(run, arg);
}

Worker::~Worker() {
  if (thread_) thread_->thread.join();
}

#endif

Worker::Worker(Worker&&) noexcept = default;

}  // namespace upright
