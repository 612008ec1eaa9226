#pragma once
// Whole files read and written byte for byte, for the tests that run upright on real files.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace upright::test {

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the file hold exactly bytes.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace upright::test
