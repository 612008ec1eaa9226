#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "pipeline/errors.h"
#include "pipeline/exchange_file.h"

namespace upright {
namespace {

// The system's own text for an error code, in the user's language, without the line end and
// full stop that end every such text.
std::string reason(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

[[noreturn]] void fail(DWORD error) {
  throw FileError(reason(error));
}

// Paths are passed to the system as UTF-16 so that no name is squeezed through the ANSI page.
std::wstring widen(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) fail(GetLastError());
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) <= 0)
    fail(GetLastError());
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) fail(GetLastError());
  }

 private:
  HANDLE h_;
};

// Closes the new file and, unless kept, deletes it.
class TempFile {
 public:
  TempFile(HANDLE h, std::wstring path) : h_(h), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    if (!kept_) DeleteFileW(path_.c_str());
  }
  HANDLE handle() const { return h_; }
  const std::wstring& path() const { return path_; }
  void close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) fail(GetLastError());
  }
  void keep() { kept_ = true; }

 private:
  HANDLE h_;
  std::wstring path_;
  bool kept_ = false;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True when the directory has an entry of this name, even one that leads nowhere.
bool has_entry(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Where the new content must go: the file a link leads to, or the file itself. Nothing there
// yet, or a file system that cannot name the final path, means the name itself.
std::wstring target_of(const std::wstring& path) {
  const Handle h(CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  const DWORD needed = GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return path;
  std::wstring final_path(needed, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(h.get(), final_path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return path;
  final_path.resize(length);
  return final_path;
}

// A new file beside target, created exclusively so that nothing already there is opened.
// Hidden and system files stay so: the new file starts with those of the old one's attributes.
TempFile create_beside(const std::wstring& target, DWORD attributes) {
  const std::wstring stem = target + L".upright-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0;; ++attempt) {
    std::wstring path = stem + std::to_wstring(attempt);
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return TempFile(h, std::move(path));
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 1000)
      fail(error);
  }
}

void write_all(HANDLE h, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : DWORD(content.size());
    DWORD written = 0;
    if (!WriteFile(h, content.data(), chunk, &written, nullptr)) fail(GetLastError());
    if (written == 0) fail(ERROR_DISK_FULL);
    content.remove_prefix(written);
  }
}

}  // namespace

std::optional<std::string> read_exchange_file(const char* path) {
  const std::wstring name = widen(path);
  // Bytes as they are: no line-end translation, and 0x1A is a byte like any other.
  Handle h(CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    // A link whose target is gone is not a missing file: creating the target would write
    // somewhere the user never named.
    if (error == ERROR_FILE_NOT_FOUND && !has_entry(name)) return std::nullopt;
    fail(error);
  }
  std::string content;
  LARGE_INTEGER size;
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0)
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) fail(GetLastError());
    if (n == 0) break;
    content.append(buffer, n);
  }
  h.close();
  return content;
}

void replace_exchange_file(const char* path, std::string_view content) {
  const std::wstring target = target_of(widen(path));
  const DWORD old = GetFileAttributesW(target.c_str());
  // Windows does not replace a read-only file, and nor does the filter, whatever the file
  // system underneath would allow.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0)
    fail(ERROR_ACCESS_DENIED);
  const DWORD kept =
      old == INVALID_FILE_ATTRIBUTES
          ? 0
          : old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  TempFile temp = create_beside(target, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  write_all(temp.handle(), content);
  if (!FlushFileBuffers(temp.handle())) fail(GetLastError());
  temp.close();
  // One step, and on disk before it returns.
  if (!MoveFileExW(temp.path().c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail(GetLastError());
  temp.keep();
}

}  // namespace upright
