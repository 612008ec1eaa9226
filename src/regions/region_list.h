#pragma once
// A list of prepared regions that grows without copying itself where the system allows it.
// Fresh pages are dear on some machines (a virtual machine may take several microseconds for
// each first touch), and a list that doubles by copying writes every region two or three
// times over: this one moves its pages instead, and asks for the pages it is about to fill in
// one go rather than one fault at a time.

#include <cstddef>
#include <span>
#include <utility>

#include "regions/region.h"
#include "regions/transform.h"

namespace upright {

class RegionList {
 public:
  RegionList() = default;
  RegionList(RegionList&& other) noexcept { swap(other); }
  RegionList& operator=(RegionList&& other) noexcept {
    RegionList(std::move(other)).swap(*this);
    return *this;
  }
  ~RegionList();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  const PreparedRegion* data() const { return data_; }
  const PreparedRegion* begin() const { return data_; }
  const PreparedRegion* end() const { return data_ + size_; }
  const PreparedRegion& operator[](std::size_t i) const { return data_[i]; }
  operator std::span<const PreparedRegion>() const { return {data_, size_}; }

  void push_back(const PreparedRegion& region) {
    if (size_ == ready_) make_ready(1);
    data_[size_++] = region;
  }
  void append(std::span<const PreparedRegion> regions);
  // Room for count regions in all. Throws std::bad_alloc when there is none.
  void reserve(std::size_t count);
  // Room for count regions in all if the system has it: a list that is likely to grow long
  // asks once, rather than moving as it grows. Room never written costs no memory, but under a
  // limit on address space it counts: give it back with shrink_to_fit once the list is filled.
  void reserve_if_free(std::size_t count) noexcept;
  // Gives back the room past the regions' last page, where the system can without moving them.
  void shrink_to_fit() noexcept;
  void swap(RegionList& other) noexcept;

 private:
  // Makes room, written or asked for, for at least `more` regions past the last.
  void make_ready(std::size_t more);

  PreparedRegion* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t ready_ = 0;  // regions whose pages are asked for already
  std::size_t capacity_ = 0;
};

}  // namespace upright
