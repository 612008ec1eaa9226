// The parts of the exchange file that are the same on every system. Each system's file opens,
// reads (DrawingFile's read_some_at and close), lists and replaces files through its own calls.

#include "pipeline/exchange_file/exchange_file.h"

#include <string>
#include <utility>

#include "errors/errors.h"
#include "pipeline/exchange_file/system.h"

namespace upright {

DrawingFile::DrawingFile(DrawingFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)),
      stamp_(other.stamp_),
      leased_(std::exchange(other.leased_, false)) {}

DrawingFile& DrawingFile::operator=(DrawingFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != no_handle) close(handle_);
    handle_ = std::exchange(other.handle_, no_handle);
    stamp_ = other.stamp_;
    leased_ = std::exchange(other.leased_, false);
  }
  return *this;
}

DrawingFile::~DrawingFile() {
  if (handle_ != no_handle) close(handle_);
}

void DrawingFile::let_go() noexcept {
  // Marked closed, so that the destructor does not close a number the system may have given
  // to another file since.
  if (handle_ != no_handle) close(std::exchange(handle_, no_handle));
  leased_ = false;
}

bool has_whole_second_times(const FileStamp& stamp) {
  // The stamp's times count in the system's own units: 100 ns on Windows, nanoseconds elsewhere.
#ifdef _WIN32
  constexpr std::int64_t per_second = 10'000'000;
#else
  constexpr std::int64_t per_second = 1'000'000'000;
#endif
  return stamp.exists && stamp.modified % per_second == 0 && stamp.changed % per_second == 0;
}

void DrawingFile::read_at(std::uint64_t offset, std::span<char> into) const {
  // Past the size at the opening, or cut off before it: either way not the file that was read.
  if (offset > size() || into.size() > size() - offset)
    throw system_failure(FailureKind::drawing_changed, "");
  while (!into.empty()) {
    const std::size_t n = read_some_at(offset, into);
    if (n == 0) throw system_failure(FailureKind::drawing_changed, "");
    offset += n;
    into = into.subspan(n);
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

}  // namespace upright
