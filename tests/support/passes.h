#pragma once
// Both passes with the new content collected into one text, for tests that compare it whole.

#include <string>
#include <string_view>

#include "pipeline/passes.h"

namespace upright {

// filter_into collected into one text: every line ending in CR LF.
inline std::string filter_text(std::string_view content, double scale_factor,
                               const FilterOptions& options = {}) {
  std::string output;
  filter_into(content, scale_factor, options, [&](std::string_view piece) { output += piece; });
  return output;
}

}  // namespace upright
