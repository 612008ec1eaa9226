#include "regions/region_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace upright {
namespace {

constexpr std::size_t region_bytes = sizeof(PreparedRegion);

// Pages are asked for ahead of the writing as many as the list holds already, within these
// bounds: a list of a few regions asks for one page, a long one for a batch at a time.
constexpr std::size_t least_ahead = 64;   // regions: 4 KiB
constexpr std::size_t most_ahead = 4096;  // regions: 256 KiB

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::size_t page_bytes() {
  static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// A mapping of its own, page-aligned (and so aligned for the regions), moved rather than
// copied when it grows.
PreparedRegion* remap(PreparedRegion* data, std::size_t old_bytes, std::size_t new_bytes) {
  void* p = data == nullptr ? mmap(nullptr, new_bytes, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                            : mremap(data, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<PreparedRegion*>(p);
}

void release(PreparedRegion* data, std::size_t bytes) {
  if (data != nullptr) munmap(data, bytes);
}

// Asks for the pages of [first, last) in one call: a fault per page costs more. A system that
// cannot leaves them to be faulted in as they are written.
void populate(PreparedRegion* first, PreparedRegion* last) {
  const auto from = reinterpret_cast<std::uintptr_t>(first) & ~(page_bytes() - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(last);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Cuts the mapping to new_bytes, in place; false where it cannot.
bool cut(PreparedRegion* data, std::size_t old_bytes, std::size_t new_bytes) {
  if (new_bytes == 0) return munmap(data, old_bytes) == 0;
  return mremap(data, old_bytes, new_bytes, 0) != MAP_FAILED;
}
#else
std::size_t page_bytes() {
  return 4096;
}

PreparedRegion* remap(PreparedRegion* data, std::size_t old_bytes, std::size_t new_bytes) {
  auto* p = static_cast<PreparedRegion*>(
      ::operator new (new_bytes, std::align_val_t{alignof(PreparedRegion)}));
  if (data != nullptr) {
    std::memcpy(p, data, std::min(old_bytes, new_bytes));
    ::operator delete (data, std::align_val_t{alignof(PreparedRegion)});
  }
  return p;
}

void release(PreparedRegion* data, std::size_t) {
  ::operator delete (data, std::align_val_t{alignof(PreparedRegion)});
}

void populate(PreparedRegion*, PreparedRegion*) {}

// Room is given back only by copying here: kept.
bool cut(PreparedRegion*, std::size_t, std::size_t) {
  return false;
}
#endif

// The bytes of whole pages that hold count regions.
std::size_t page_rounded(std::size_t count) {
  const std::size_t page = page_bytes();
  if (count > (SIZE_MAX - page) / region_bytes) throw std::bad_alloc();
  return (count * region_bytes + page - 1) / page * page;
}

}  // namespace

RegionList::~RegionList() {
  release(data_, capacity_ * region_bytes);
}

void RegionList::swap(RegionList& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(ready_, other.ready_);
  std::swap(capacity_, other.capacity_);
}

void RegionList::reserve(std::size_t count) {
  if (count <= capacity_) return;
  const std::size_t bytes = page_rounded(count);
  data_ = remap(data_, capacity_ * region_bytes, bytes);
  capacity_ = bytes / region_bytes;
}

void RegionList::reserve_if_free(std::size_t count) noexcept {
  try {
    reserve(count);
  } catch (const std::bad_alloc&) {
  }
}

void RegionList::shrink_to_fit() noexcept {
  const std::size_t bytes = page_rounded(size_);  // size_ is held, so it never overflows
  if (data_ == nullptr || bytes == capacity_ * region_bytes) return;
  if (!cut(data_, capacity_ * region_bytes, bytes)) return;
  capacity_ = bytes / region_bytes;
  if (capacity_ == 0) data_ = nullptr;
  ready_ = std::min(ready_, capacity_);
}

void RegionList::make_ready(std::size_t more) {
  const std::size_t needed = size_ + more;
  if (needed > capacity_) reserve(std::max(needed, 2 * capacity_));
  const std::size_t ahead = std::clamp(std::max(size_, more), least_ahead, most_ahead);
  ready_ = std::min(capacity_, std::max(needed, size_ + ahead));
  populate(data_ + size_, data_ + ready_);
}

void RegionList::append(std::span<const PreparedRegion> regions) {
  if (regions.empty()) return;
  if (ready_ - size_ < regions.size()) make_ready(regions.size());
  std::memcpy(static_cast<void*>(data_ + size_), regions.data(), regions.size() * region_bytes);
  size_ += regions.size();
}

}  // namespace upright
