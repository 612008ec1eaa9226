#include "pipeline/settings/policy.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace upright {

PassOptions pass_options_for(std::size_t content_bytes, unsigned threads) {
  PassOptions options;
  options.threads = content_bytes < parallel_from_bytes ? 1 : threads;
  return options;
}

InFlight in_flight(std::size_t content_bytes, std::size_t longest_piece, unsigned threads) {
  // Capacity for the numbers to grow, reserved once per buffer: a reallocation would copy it.
  // A piece a little longer than the one before would make a buffer double, so every buffer
  // can hold the longest piece's output as scale 2 makes it, about twice its text.
  constexpr std::size_t output_per_input = 2;
  // Two pieces a thread keep every thread busy while the finished ones wait their turn.
  constexpr std::size_t pieces_per_thread = 2;
  // The buffers may hold a quarter of the content up to a fixed sum, or four full buffers;
  // only the piece delivered next grows past that. A drawing whose text grows many times over
  // is then rewritten little ahead of the writing instead of all at once, and a large drawing
  // takes no more memory than a middling one.
  constexpr std::size_t content_share = 4;
  constexpr std::size_t most_shared = std::size_t{16} << 20;
  constexpr std::size_t least_buffers = 4;
  InFlight limits;
  limits.capacity = output_per_input * longest_piece;
  limits.window = pieces_per_thread * threads;
  limits.budget = std::max(std::min(content_bytes / content_share, most_shared),
                           least_buffers * limits.capacity);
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
