// Reads a file the way a run reads the exchange file, and nothing else, so that the cost of
// reading (time, page faults, peak memory) can be measured on its own:
//   upright_read FILE
#include <cstdio>

#include "pipeline/errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: upright_read FILE\n", stderr);
    return 2;
  }
  try {
    const auto file = upright::read_exchange_file(argv[1]);
    const std::string_view bytes = file ? file->view() : std::string_view();
    // One byte of every page, so that no reading can be left out.
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
      sum += static_cast<unsigned char>(bytes[i]);
    std::printf("%zu bytes, %u\n", bytes.size(), sum);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upright_read: %s\n", e.what());
    return 1;
  }
}
