// Stands in for upright.exe in the batch file's tests. It says which argument it was given, and
// ends as that argument asks: "1" with exit code 1, as upright does on a bad line; "2" with a
// write through a null pointer, which Windows ends with an access violation (0xC0000005); any
// other with 0, leaving the drawing as it is.
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* scale = argc > 1 ? argv[1] : "";
  std::printf("stand-in: [%s]\n", scale);
  std::fflush(stdout);
  if (std::strcmp(scale, "2") == 0) {
    // Read at run time, so that the compiler cannot see the null and drop the write.
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
  }
  return std::strcmp(scale, "1") == 0 ? 1 : 0;
}
