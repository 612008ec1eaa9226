#pragma once
// A double as "%a" writes it: every bit in sight, for the messages of tests that compare bits.

#include <cstdio>
#include <string>

namespace upright::test {

inline std::string hex(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

}  // namespace upright::test
