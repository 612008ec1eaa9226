// Holds a file open the way a virus scanner, a sync client or another program may, for the lock
// tests in tests/wine/locks.sh:
//   hold_file.exe FILE MILLISECONDS MARKER [SHARING [write=TEXT] [until=NAME]]
// Opens FILE for reading, sharing what SHARING names: nothing when absent, "read" (the file can
// be read but not replaced), "rw" (read and write) or "rwd" (read, write and delete). Creates
// MARKER once it holds the file and lets go after MILLISECONDS. With write=TEXT it opens FILE
// for writing too and appends TEXT through its handle halfway through; with until=NAME it lets
// go as soon as a file NAME exists, MILLISECONDS at most.
//   hold_file.exe append FILE TEXT AWAIT READY DONE
// A third program that writes: creates READY, waits until a file matching the pattern AWAIT
// exists and a fifth of a second more (upright's new file: upright has by then compared the
// drawing once and waits to move its file), opens FILE for writing as soon as no other program's
// sharing refuses it (ten seconds at most), appends TEXT, closes it and creates DONE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The sharing a word names.
DWORD sharing(const char* word) {
  if (std::strcmp(word, "read") == 0) return FILE_SHARE_READ;
  if (std::strcmp(word, "rw") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::strcmp(word, "rwd") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return 0;
}

// Makes an empty file of this name, as a sign to the test.
bool mark(const char* name) {
  const HANDLE marker =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return false;
  CloseHandle(marker);
  return true;
}

bool exists(const char* pattern) {
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Appends text at the file's end through the handle.
bool append(HANDLE h, const std::string& text) {
  DWORD written = 0;
  return SetFilePointer(h, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
         WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

// Sleeps for milliseconds, or less when a file named until appears.
void wait(DWORD milliseconds, const char* until) {
  for (DWORD waited = 0; waited < milliseconds; waited += 5) {
    if (until != nullptr && exists(until)) return;
    Sleep(5);
  }
}

int hold(int argc, char** argv) {
  const DWORD share = argc > 4 ? sharing(argv[4]) : 0;
  std::string text;
  const char* until = nullptr;
  for (int i = 5; i < argc; ++i) {
    if (std::strncmp(argv[i], "write=", 6) == 0) text = std::string(argv[i] + 6) + "\r\n";
    if (std::strncmp(argv[i], "until=", 6) == 0) until = argv[i] + 6;
  }
  const DWORD access = GENERIC_READ | (text.empty() ? 0 : GENERIC_WRITE);
  const HANDLE held =
      CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file.exe: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  if (!mark(argv[3])) return 1;
  const DWORD milliseconds = std::strtoul(argv[2], nullptr, 10);
  wait(milliseconds / 2, until);
  if (!text.empty() && !append(held, text)) return 1;
  wait(milliseconds - milliseconds / 2, until);
  CloseHandle(held);
  return 0;
}

int append_when(char** argv) {
  if (!mark(argv[5])) return 1;
  while (!exists(argv[4])) Sleep(2);
  Sleep(200);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < 5000; ++tries) {
    h = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Sleep(2);
  }
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file.exe: cannot write %s: error %lu\n", argv[2], GetLastError());
    return 1;
  }
  const bool appended = append(h, std::string(argv[3]) + "\r\n");
  CloseHandle(h);
  return appended && mark(argv[6]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "append") == 0) return append_when(argv);
  if (argc < 4) {
    std::fputs(
        "usage: hold_file.exe FILE MILLISECONDS MARKER [SHARING [write=TEXT] [until=NAME]]\n"
        "       hold_file.exe append FILE TEXT AWAIT READY DONE\n",
        stderr);
    return 2;
  }
  return hold(argc, argv);
}
