#pragma once
// The buffer that rewritten lines are appended to.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "tokens/out_of_line.h"

namespace upright {

// The bytes that several Outputs' buffers may take together: told of every larger buffer an
// Output takes and gives back, so that the buffers together stay within it.
class Budget {
 public:
  // Before a buffer of `bytes` is taken; may wait until they can be had, or throw to refuse
  // them.
  virtual void take(std::size_t bytes) = 0;
  // After a buffer of `bytes` taken before has been given back (or could not be had after all).
  virtual void give_back(std::size_t bytes) noexcept = 0;

 protected:
  ~Budget() = default;
};

// Text appended at the end of a buffer that grows as needed. Every line of a drawing makes an
// append or two, and std::string's append is a call into the library each time; these are
// inline, and only growing is not.
class Output {
 public:
  // Some capacity from the start, so that the buffer is never null, not even for an empty
  // append.
  Output() : bytes_(new char[first_capacity]), capacity_(first_capacity) {}
  // Takes every larger buffer from budget and gives it back there; the first one and the
  // destruction are not told.
  explicit Output(Budget* budget) : Output() { budget_ = budget; }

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

  // The end of the text, with space for count bytes after it: a caller that writes its text
  // there and then calls end_at saves copying it through a buffer of its own.
  char* writable_end(std::size_t count) {
    if (capacity_ - used_ < count) grow(used_ + count);
    return bytes_.get() + used_;
  }
  // Makes the text end at end, in the space given last.
  void end_at(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.get()); }

  std::string_view view() const { return {bytes_.get(), used_}; }
  std::size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  // Keeps the capacity: a buffer used again costs no new pages.
  void clear() { used_ = 0; }
  // Capacity for count bytes in all without growing.
  void reserve(std::size_t count) {
    if (capacity_ < count) grow(count);
  }
  std::size_t capacity() const { return capacity_; }
  // Empties the buffer and gives its capacity back to the system. When not even the first 64
  // bytes can be had again, the capacity is kept: the buffer is never null.
  void free_capacity() noexcept {
    used_ = 0;
    if (capacity_ <= first_capacity) return;
    char* small = new (std::nothrow) char[first_capacity];
    if (small == nullptr) return;
    bytes_.reset(small);
    if (budget_) budget_->give_back(capacity_);
    capacity_ = first_capacity;
  }

 private:
  // Capacity for at least `needed` bytes. The new buffer is left as the system gives it:
  // filling it first would cost a pass over memory that is about to be written anyway.
  UPRIGHT_OUT_OF_LINE void grow(std::size_t needed) {
    const std::size_t capacity = std::max(2 * capacity_, needed);
    // Both buffers count against the budget: the old one lives until the text is copied.
    if (budget_) budget_->take(capacity);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[capacity]);
    if (!bytes) {
      if (budget_) budget_->give_back(capacity);
      throw std::bad_alloc();
    }
    if (used_ != 0) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    if (budget_ && capacity_ > first_capacity) budget_->give_back(capacity_);
    capacity_ = capacity;
  }

  static constexpr std::size_t first_capacity = 64;

  std::unique_ptr<char[]> bytes_;  // capacity_ bytes; the text is the first used_ of them
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  Budget* budget_ = nullptr;
};

// The new text of a run of lines, written over the old text in turn. Most lines come back as
// they were: their bytes are not appended one line at a time but left where they are, kept,
// and copied in one append with the lines around them when the text that follows them is
// written. The old text must outlive the kept bytes' copying.
class LineOutput {
 public:
  // Appends to out; the old text starts at `from`, the first byte kept.
  LineOutput(Output& out, const char* from) : out_(&out), kept_(from) {}

  // Where to write the new text of `part` (of the old text, after every byte kept so far), at
  // most count bytes, in its place; end_at then ends it. The bytes kept before part are copied
  // first, and its own bytes are passed over. What follows it, the rest of its line and the
  // line end among it, is kept. A rebuilt line that begins or ends as the old one did only
  // replaces what lies between.
  // Each call counts as one record rebuilt (rebuilt()).
  char* replace(std::string_view part, std::size_t count) {
    ++rebuilt_;
    return substitute(part, count);
  }
  // As replace, for a line's text that is not a record turned ("hq", a line end).
  char* substitute(std::string_view part, std::size_t count) {
    const auto kept = static_cast<std::size_t>(part.data() - kept_);
    char* const p = out_->writable_end(kept + count);
    copy_short(p, kept_, kept);
    kept_ = part.data() + part.size();
    return p + kept;
  }
  // Ends the new text that replace gave space for at end.
  void end_at(const char* end) { out_->end_at(end); }
  // How many records were rebuilt here: a record that a region turned is rebuilt once.
  std::size_t rebuilt() const { return rebuilt_; }
  // Copies the bytes kept up to `end` and goes on keeping from there.
  void copy_to(const char* end) {
    out_->append(kept_, end);
    kept_ = end;
  }
  // Writes CR LF for the line end that takes the old text from `end` to `next`, a lone LF or
  // nothing (the last line), and keeps from next on. A CR LF itself needs no call: it is kept.
  UPRIGHT_OUT_OF_LINE void end_line(const char* end, const char* next) {
    char* const p = substitute({end, 0}, 2);
    p[0] = '\r';
    p[1] = '\n';
    end_at(p + 2);
    kept_ = next;
  }

 private:
  // memcpy, without a call for the bytes that a rewritten line keeps most often: its own line
  // end before the next rewritten line.
  static void copy_short(char* to, const char* from, std::size_t count) {
    if (count > 8) {
      std::memcpy(to, from, count);
    } else if (count >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count != 0) {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }

  Output* out_;
  const char* kept_;  // the first byte of the old text not yet copied or passed over
  std::size_t rebuilt_ = 0;
};

}  // namespace upright
