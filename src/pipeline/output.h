#pragma once
// The buffer that rewritten lines are appended to.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "pipeline/out_of_line.h"
namespace upright {

// Text appended at the end of a buffer that grows as needed. Every line of a drawing makes an
// append or two, and std::string's append is a call into the library each time; these are
// inline, and only growing is not.
class Output {
 public:
  // Some room from the start, so that the buffer is never null, not even for an empty append.
  Output() : bytes_(new char[64]), capacity_(64) {}

  void append(const char* first, std::size_t count) {
    if (capacity_ - used_ < count) grow(used_ + count);
    std::memcpy(bytes_.get() + used_, first, count);
    used_ += count;
  }
  void append(const char* first, const char* last) {
    append(first, static_cast<std::size_t>(last - first));
  }
  Output& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }

  std::string_view view() const { return {bytes_.get(), used_}; }
  std::size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  // Keeps the room: a buffer used again costs no new pages.
  void clear() { used_ = 0; }
  // Room for count bytes in all without growing.
  void reserve(std::size_t count) {
    if (capacity_ < count) grow(count);
  }
  std::size_t capacity() const { return capacity_; }

 private:
  // Room for at least `needed` bytes. The new room is left as the system gives it: filling it
  // first would cost a pass over memory that is about to be written anyway.
  UPRIGHT_OUT_OF_LINE void grow(std::size_t needed) {
    const std::size_t capacity = std::max(2 * capacity_, needed);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (used_ != 0) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;  // capacity_ bytes; the text is the first used_ of them
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace upright
