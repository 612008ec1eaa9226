#include "pipeline/settings/policy.h"

#include <algorithm>

#include "pipeline/settings/settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace upright {

namespace {

// Capacity for the numbers to grow, reserved once per buffer: a reallocation would copy it.
// A piece a little longer than the one before would make a buffer double, so every buffer
// can hold the longest piece's output as scale 2 makes it, about twice its text.
constexpr std::size_t output_per_input = 2;
// The pieces in flight, read and rewritten, may hold a quarter of the content up to a fixed sum,
// or four full output buffers; only the piece delivered next grows past that. A drawing whose
// text grows many times over is then rewritten little ahead of the writing instead of all at
// once, and a large drawing takes no more memory than a middling one.
constexpr std::size_t content_share = 4;
constexpr std::size_t most_shared = std::size_t{16} << 20;
constexpr std::size_t least_buffers = 4;

// What the pieces in flight may hold in all, for content_bytes whose output buffers take
// capacity each.
std::size_t shared_bytes(std::size_t content_bytes, std::size_t capacity) {
  return std::max(std::min(content_bytes / content_share, most_shared), least_buffers * capacity);
}

// The buffer one thread reads a piece of piece_bytes into: the piece, the end of its last line
// past the next mark, and the buffer's rounding.
std::size_t read_room(std::size_t piece_bytes) {
  return piece_bytes + piece_bytes / 16;
}

}  // namespace

PassOptions pass_options_for(std::size_t content_bytes, unsigned threads) {
  PassOptions options;
  if (content_bytes < parallel_from_bytes) {
    options.threads = 1;
    return options;
  }
  // Every thread holds a piece's reading and its new text, whether it works or waits for room:
  // beyond as many threads as a run starts by default, no more than the shared bytes have
  // room for.
  const std::size_t capacity = output_per_input * options.piece_bytes;
  const std::size_t room =
      shared_bytes(content_bytes, capacity) / (capacity + read_room(options.piece_bytes));
  options.threads = static_cast<unsigned>(
      std::min<std::size_t>(threads, std::max<std::size_t>(room, max_default_threads)));
  return options;
}

InFlight in_flight(std::size_t content_bytes, std::size_t longest_piece, unsigned threads) {
  // Two pieces a thread keep every thread busy while the finished ones wait their turn.
  constexpr std::size_t pieces_per_thread = 2;
  InFlight limits;
  limits.capacity = output_per_input * longest_piece;
  limits.window = pieces_per_thread * threads;
  // The threads' read buffers take their part of the shared bytes first.
  const std::size_t shared = shared_bytes(content_bytes, limits.capacity);
  const std::size_t reading = threads * read_room(longest_piece);
  limits.budget =
      std::max(shared > reading ? shared - reading : 0, least_buffers * limits.capacity);
  return limits;
}

void prepare_allocator() {
#if defined(__GLIBC__)
  // Once a large block is freed, glibc serves blocks up to that size from the freeing thread's
  // heap and keeps them there when they are freed: every worker would go on holding pieces
  // long since delivered. A fixed threshold gives each large buffer a mapping of its own,
  // which goes back to the system when the buffer is freed. The workers allocate hardly
  // anything else, so they share one heap instead of reserving one each.
  constexpr int own_mapping_from_bytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, own_mapping_from_bytes);
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace upright
