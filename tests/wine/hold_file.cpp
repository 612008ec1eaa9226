// Holds a file open the way a virus scanner or a sync client may, for the lock tests in
// tests/wine/locks.sh:
//   hold_file.exe FILE MILLISECONDS MARKER [read]
// Opens FILE sharing nothing (with "read": sharing reading only, so that the file can be read
// but not replaced), creates MARKER once it holds the file, lets go after MILLISECONDS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: hold_file.exe FILE MILLISECONDS MARKER [read]\n", stderr);
    return 2;
  }
  const DWORD share = argc > 4 && std::strcmp(argv[4], "read") == 0 ? FILE_SHARE_READ : 0;
  const HANDLE held = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file.exe: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const HANDLE marker = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  CloseHandle(held);
  return 0;
}
