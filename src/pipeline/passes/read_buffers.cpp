#include "pipeline/passes/read_buffers.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace upright {

void ReadBuffer::reserve(std::size_t size, std::size_t kept) {
  if (size <= capacity_) return;
  // A range read in steps (a long line) grows twice as much at least, so that it costs a few
  // copies only. A fresh range is rounded up, so that the next piece, a few bytes longer or
  // shorter, finds room in the same pages: fresh pages cost more than unused room. Not filled:
  // every byte is read before it is looked at.
  constexpr std::size_t fill_step = 16 * 1024;
  const std::size_t capacity =
      kept != 0 ? std::max(size, 2 * capacity_) : (size + fill_step - 1) / fill_step * fill_step;
  std::unique_ptr<char[]> more = std::make_unique_for_overwrite<char[]>(capacity);
  if (kept != 0) std::memcpy(more.get(), data_.get(), kept);
  data_ = std::move(more);
  capacity_ = capacity;
}

std::string_view ReadBuffer::fill(const DrawingSource& drawing, std::uint64_t from,
                                  std::uint64_t to) {
  return extend(drawing, from, from, to);
}

std::string_view ReadBuffer::extend(const DrawingSource& drawing, std::uint64_t from,
                                    std::uint64_t held, std::uint64_t to) {
  const auto kept = static_cast<std::size_t>(held - from);
  const auto size = static_cast<std::size_t>(to - from);
  reserve(size, kept);
  drawing.read_at(held, std::span<char>(data_.get() + kept, size - kept));
  return {data_.get(), size};
}

ReadBuffer ReadBuffers::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  ReadBuffer buffer = std::move(kept_.back());
  kept_.pop_back();
  return buffer;
}

void ReadBuffers::give_back(ReadBuffer&& buffer) noexcept {
  std::lock_guard lock(mutex_);
  // Room was made for every thread's buffer; one more than that is let go.
  if (kept_.size() < kept_.capacity()) kept_.push_back(std::move(buffer));
}

}  // namespace upright
