// The parts of the exchange file that are the same on every system. Each system's file gives
// the room for its bytes (FileBytes' constructor and release), reads, lists and replaces files
// through its own calls.

#include "pipeline/exchange_file/exchange_file.h"

#include <string>
#include <utility>

#include "pipeline/exchange_file/system.h"

namespace upright {

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      stamp_(other.stamp_) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    stamp_ = other.stamp_;
  }
  return *this;
}

FileBytes::~FileBytes() {
  if (data_ != nullptr) release(data_, capacity_);
}

FileBytes read_whole(ByteSource& source, const FileStamp& stamp) {
  // Never past the size the file had when it was opened: what another program adds meanwhile
  // is its change, found before the replacement, and a file that keeps growing would otherwise
  // be read until memory runs out. At least a byte of room: no system gives none.
  const std::size_t expected = static_cast<std::size_t>(stamp.size);
  FileBytes bytes(expected == 0 ? 1 : expected);
  bytes.stamp_ = stamp;
  while (bytes.size_ < expected) {
    const std::size_t n = source.read_some(bytes.data_ + bytes.size_, expected - bytes.size_);
    if (n == 0) break;  // shorter now: the stamp will not match at the replacement
    bytes.size_ += n;
  }
  return bytes;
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

void replace_exchange_file(const char* path, const FileStamp& read, std::string_view content) {
  Replacement replacement(path, read);
  replacement.write(content);
  replacement.commit();
}

}  // namespace upright
