// Reads a file the way a run's passes read the exchange file, in pieces, and nothing else, so
// that the cost of reading (time, page faults, peak memory) can be measured on its own:
//   upright_read FILE
#include <cstdio>

#include "errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/passes/read_buffers.h"
#include "pipeline/settings/policy.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: upright_read FILE\n", stderr);
    return 2;
  }
  try {
    const auto file = upright::open_exchange_file(argv[1]);
    if (!file) return 0;
    const upright::DrawingFile& source = *file;
    const std::uint64_t piece = upright::PassOptions{}.piece_bytes;
    upright::ReadBuffer buffer;
    // One byte of every page, so that no reading can be left out.
    unsigned sum = 0;
    for (std::uint64_t at = 0; at < source.size(); at += piece) {
      const std::string_view bytes = buffer.fill(source, at, std::min(source.size(), at + piece));
      for (std::size_t i = 0; i < bytes.size(); i += 4096)
        sum += static_cast<unsigned char>(bytes[i]);
    }
    std::printf("%llu bytes, %u\n", static_cast<unsigned long long>(source.size()), sum);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upright_read: %s\n", e.what());
    return 1;
  }
}
