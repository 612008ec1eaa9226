#pragma once
// The ways of reading and writing number text that this processor runs, each called by name, so
// that a test holds every one of them, not only the one a run chooses, against the C library.

#include <string>
#include <vector>

#include "tokens/number_paths.h"
#include "tokens/tokens.h"

namespace upright::test {

// The word way, and the SSE4.1 way where this processor has it.
inline std::vector<NumberPath> number_paths() {
  std::vector<NumberPath> paths = {NumberPath::words};
  if (number_path_available(NumberPath::sse41)) paths.push_back(NumberPath::sse41);
  return paths;
}

inline const char* path_name(NumberPath path) {
  return path == NumberPath::sse41 ? "sse41" : "words";
}

// What write_spaced_numbers_by writes for the one value, without the space before it.
inline std::string written(NumberPath path, double value) {
  char text[max_number_length + 1];
  const double values[] = {value};
  char* end = write_spaced_numbers_by(path, text, values);
  return std::string(text + 1, end);
}

}  // namespace upright::test
