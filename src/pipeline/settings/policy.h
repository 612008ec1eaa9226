#pragma once
// How the passes are spread over threads and how much memory their pieces may hold: the
// whole policy in one place, so that its numbers are weighed together.

#include <cstddef>

namespace upright {

// How the passes are spread: the policy's choice for a run (pass_options_for), or a
// test's own, to show that the output does not depend on it.
struct PassOptions {
  unsigned threads = 1;  // threads rewriting pieces; 1 rewrites them in turn
  // A piece's least size (the last one may be shorter), and so the grain of the output's
  // writes: large enough that handing pieces between threads costs little, small enough that
  // a few pieces a thread stay a small part of a large drawing.
  std::size_t piece_bytes = std::size_t{1} << 18;
  // Whether the run is to say when it turned nothing, which can take a look-up for every
  // region at the end: only a run asked for it pays that.
  bool notice = false;
};

// Drawings below this size are rewritten on one thread: starting more costs more than it saves.
inline constexpr std::size_t parallel_from_bytes = std::size_t{1} << 20;

// The options for a drawing of content_bytes when the settings allow `threads`: fewer where the
// memory the pieces in flight may hold has no room for each thread's reading and new text.
PassOptions pass_options_for(std::size_t content_bytes, unsigned threads);

// What the pieces in flight may hold.
struct InFlight {
  std::size_t capacity;  // each piece's output buffer, reserved at once
  std::size_t window;    // the pieces started or finished and not yet delivered
  // the bytes their output buffers may take beyond the first, but the next's: what the pieces
  // in flight may hold, less each thread's read buffer
  std::size_t budget;
};

// The limits for content_bytes cut into pieces of at most longest_piece bytes on `threads`.
InFlight in_flight(std::size_t content_bytes, std::size_t longest_piece, unsigned threads);

// Tunes the allocator of the whole process for the passes' large buffers and worker threads.
// Only the program's run calls it, once, before the passes start: a routine that other code
// calls (the tests, the benchmarks) must not change how their whole process allocates.
void prepare_allocator();

}  // namespace upright
