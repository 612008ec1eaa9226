#pragma once
// Work cut into numbered pieces, done on several threads and handed on in order.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tokens/output.h"

namespace upright {

// Runs work(i, out) for every i in [0, count), out empty at the start, and hands each out to
// deliver(i, out) in order of i. With threads > 1 the pieces are worked on by that many threads,
// the calling thread among them (it also delivers; no more workers than there are pieces). At most
// `window` finished or started pieces wait at a time, and their buffers, kept ones included, take
// more than `budget` bytes in all only for the piece to be delivered next, so memory stays bounded
// however much the pieces grow. An exception from work(i) is rethrown once every piece before
// i has been delivered, and nothing after i is delivered: the first failure in order wins.
// std::bad_alloc is no failure of a piece while other threads hold memory: the piece is done
// again by fewer threads, finally by the calling thread alone, which alone rethrows it.
void run_in_order(std::size_t count, unsigned threads, std::size_t window, std::size_t budget,
                  const std::function<void(std::size_t, Output&)>& work,
                  const std::function<void(std::size_t, std::string_view)>& deliver);

}  // namespace upright
