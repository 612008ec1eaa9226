// Stands in for upright.exe in the batch file's tests. It says which argument it was given, and
// ends as that argument asks: "1" with exit code 1, as upright does on a bad line; "2" with a
// write through a null pointer, which Windows ends with an access violation (0xC0000005); any
// other with 0, leaving the drawing as it is. "--notice" before the scale factor is passed
// over, as upright does. Asked for one of the batch file's messages ("--say ..."), it hands the
// question to upright-say.exe beside it, a real upright.exe, and ends as that one does; without
// one it cannot say, and ends with 1, as an upright.exe that cannot start.
#include <process.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--say") == 0) {
    std::string said = argv[0];
    const std::string own = "upright.exe";
    if (said.size() < own.size() || said.compare(said.size() - own.size(), own.size(), own) != 0)
      return 1;
    said.replace(said.size() - own.size(), own.size(), "upright-say.exe");
    std::FILE* real = std::fopen(said.c_str(), "rb");
    if (!real) return 1;
    std::fclose(real);
    // The arguments are joined as they are: the path, which holds spaces, goes in quotes.
    const std::string quoted = '"' + said + '"';
    argv[0] = const_cast<char*>(quoted.c_str());
    return static_cast<int>(_spawnv(_P_WAIT, said.c_str(), argv));
  }
  const bool notice = argc > 1 && std::strcmp(argv[1], "--notice") == 0;
  const char* scale = argc > 1 + notice ? argv[1 + notice] : "";
  std::printf("stand-in: [%s]\n", scale);
  std::fflush(stdout);
  if (std::strcmp(scale, "2") == 0) {
    // Read at run time, so that the compiler cannot see the null and drop the write.
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
  }
  return std::strcmp(scale, "1") == 0 ? 1 : 0;
}
