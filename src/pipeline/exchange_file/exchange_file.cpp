// The parts of the exchange file that are the same on every system. Each system's file gives
// the room for its bytes (FileBytes' constructor and release), reads, lists and replaces files
// through its own calls.

#include "pipeline/exchange_file/exchange_file.h"

#include <cstring>
#include <string>
#include <utility>

#include "pipeline/exchange_file/system.h"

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

FileBytes read_whole(ByteSource& source, std::size_t expected) {
  // One byte more than expected so that the end shows without a second buffer.
  FileBytes bytes(expected + 1);
  for (;;) {
    if (bytes.size_ == bytes.capacity_) bytes.grow();
    const std::size_t n =
        source.read_some(bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
    if (n == 0) return bytes;
    bytes.size_ += n;
  }
}

namespace {

template <class Char>
void append_ascii(std::basic_string<Char>& to, std::string_view text) {
  for (const char c : text) to.push_back(static_cast<Char>(c));
}

template <class Char>
bool is_digits(std::basic_string_view<Char> text) {
  if (text.empty()) return false;
  for (const Char c : text)
    if (c < Char('0') || c > Char('9')) return false;
  return true;
}

// ".BASE.upright.", the start of every name temp_name makes for base.
template <class Char>
std::basic_string<Char> temp_prefix(std::basic_string_view<Char> base) {
  std::basic_string<Char> prefix(1, Char('.'));
  prefix.append(base);
  append_ascii(prefix, ".upright.");
  return prefix;
}

}  // namespace

template <class Char>
std::basic_string<Char> temp_name(std::basic_string_view<Char> base, unsigned long pid,
                                  unsigned attempt) {
  std::basic_string<Char> name = temp_prefix(base);
  append_ascii(name, std::to_string(pid) + "." + std::to_string(attempt));
  return name;
}

template <class Char>
bool is_temp_name(std::basic_string_view<Char> name, std::basic_string_view<Char> base) {
  const std::basic_string<Char> prefix = temp_prefix(base);
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const std::size_t dot = name.find(Char('.'));
  return dot != name.npos && is_digits(name.substr(0, dot)) && is_digits(name.substr(dot + 1));
}

template std::string temp_name(std::string_view, unsigned long, unsigned);
template std::wstring temp_name(std::wstring_view, unsigned long, unsigned);
template bool is_temp_name(std::string_view, std::string_view);
template bool is_temp_name(std::wstring_view, std::wstring_view);

void replace_exchange_file(const char* path, std::string_view content) {
  Replacement replacement(path);
  replacement.write(content);
  replacement.commit();
}

}  // namespace upright
