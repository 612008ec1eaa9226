#pragma once
// Buffers for ranges of a drawing's bytes, kept and reused while the passes run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "pipeline/passes/drawing_source.h"

namespace upright {

// The bytes of one range of a drawing. It grows and never shrinks, so that reused for the
// next range its pages are already there.
class ReadBuffer {
 public:
  // The bytes [from, to) of drawing, in place of what the buffer held.
  std::string_view fill(const DrawingSource& drawing, std::uint64_t from, std::uint64_t to);
  // The bytes [from, to) of drawing, where the buffer holds [from, held) of them already.
  std::string_view extend(const DrawingSource& drawing, std::uint64_t from, std::uint64_t held,
                          std::uint64_t to);

 private:
  // Room for size bytes, the first kept of those held now kept.
  void reserve(std::size_t size, std::size_t kept);

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// The buffers of the threads that read at once: taken for a range, given back after it. As
// many come into being as threads read at the same time, and no more.
class ReadBuffers {
 public:
  explicit ReadBuffers(unsigned threads) { kept_.reserve(threads + std::size_t{1}); }
  ReadBuffer take();
  void give_back(ReadBuffer&& buffer) noexcept;

 private:
  std::mutex mutex_;
  std::vector<ReadBuffer> kept_;
};

}  // namespace upright
