#pragma once
// A drawing's lines as a list, found as the passes find them.

#include <string_view>
#include <vector>

#include "pipeline/passes/lines.h"

namespace upright {

// The lines of text in order, without their line ends; the views point into text.
inline std::vector<std::string_view> read_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line, std::size_t) { lines.push_back(line); });
  return lines;
}

}  // namespace upright
