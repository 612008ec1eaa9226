#pragma once
// The rewriters and the dispatch in the form (line) -> line, for tests that hold plain regions:
// the regions indexed for the one line, and what the run's rewriter writes in its place.

#include <span>
#include <string>
#include <string_view>

#include "pipeline/passes/dispatch.h"
#include "records/rewriters.h"
#include "regions/region.h"
#include "regions/region_index.h"
#include "support/regions.h"
#include "tokens/output.h"

namespace upright {

template <auto rewrite_into>
std::string rewritten(std::string_view line, std::span<const Region> regions, double scale_factor,
                      const CodePage& code_page) {
  const RegionIndex index = index_of(regions);
  Output out;
  LineOutput lines(out, line.data());
  rewrite_into(lines, line, RewriteContext{index, scale_factor, code_page});
  lines.copy_to(line.data() + line.size());
  return std::string(out.view());
}

inline constexpr auto rewrite_segment = rewritten<rewrite_segment_into>;
inline constexpr auto rewrite_circle = rewritten<rewrite_circle_into>;
inline constexpr auto rewrite_text = rewritten<rewrite_text_into>;
inline constexpr auto rewrite_point = rewritten<rewrite_point_into>;
inline constexpr auto rewrite_line = rewritten<rewrite_line_into>;

}  // namespace upright
