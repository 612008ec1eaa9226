// The parts of FileBytes that are the same on every system; each system's exchange file gives
// the room (the constructor) and takes it back (release).

#include <cstring>
#include <utility>

#include "pipeline/exchange_file.h"

namespace upright {

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  if (data_ != nullptr) release(data_, capacity_);
}

void FileBytes::grow() {
  FileBytes larger(2 * capacity_);
  std::memcpy(larger.data_, data_, size_);
  larger.size_ = size_;
  *this = std::move(larger);
}

}  // namespace upright
