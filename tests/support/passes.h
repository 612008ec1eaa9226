#pragma once
// Both passes with the new content collected into one text, for tests that compare it whole.

#include <string>
#include <string_view>

#include "pipeline/passes.h"
#include "support/code_pages.h"

namespace upright {

// run_passes collected into one text: every line ending in CR LF.
inline std::string filter_text(std::string_view content, double scale_factor,
                               const CodePage& code_page = test::shift_jis,
                               const PassOptions& options = {}) {
  std::string output;
  run_passes(content, scale_factor, code_page, options,
             [&](std::string_view piece) { output += piece; });
  return output;
}

}  // namespace upright
