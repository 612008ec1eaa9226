#pragma once
// One rewriter per record kind: (line) -> line. A record that no region contains comes back
// byte for byte; one that a region contains is rebuilt from its moved values. Lines shorter
// than their kind's minimum field count come back unchanged.

#include <span>
#include <string>
#include <string_view>

#include "pipeline/tokens/codepage.h"
#include "pipeline/tokens/output.h"
#include "regions/region.h"
#include "regions/region_index.h"

namespace upright {

// Each rewriter appends the line to write in place of `line` to out, with the regions indexed
// once for the run: no list of fields and no text but the output. Fields are cut as code_page
// cuts them.

// " x1 y1 x2 y2": both ends must lie in the same region. At least 5 fields.
void rewrite_segment_into(Output& out, std::string_view line, const RegionIndex& regions,
                          double scale_factor, const CodePage& code_page);

// "ci x y radius [c4 c5 c6 tilt]", read with the filler appended. At least 4 fields.
void rewrite_circle_into(Output& out, std::string_view line, const RegionIndex& regions,
                         double scale_factor, const CodePage& code_page);

// "ch|cv|cs x y u v ..." followed by the quoted text from the first '"'. At least 5 fields.
void rewrite_text_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor, const CodePage& code_page);

// "pt x y". At least 3 fields.
void rewrite_point_into(Output& out, std::string_view line, const RegionIndex& regions,
                        double scale_factor, const CodePage& code_page);

// A rewriter in the form (line) -> line for callers that hold plain regions: the regions
// indexed, and what rewrite_into appends.
template <auto rewrite_into>
std::string rewritten(std::string_view line, std::span<const Region> regions, double scale_factor,
                      const CodePage& code_page) {
  const RegionIndex index(regions);
  Output out;
  rewrite_into(out, line, index, scale_factor, code_page);
  return std::string(out.view());
}

inline constexpr auto rewrite_segment = rewritten<rewrite_segment_into>;
inline constexpr auto rewrite_circle = rewritten<rewrite_circle_into>;
inline constexpr auto rewrite_text = rewritten<rewrite_text_into>;
inline constexpr auto rewrite_point = rewritten<rewrite_point_into>;

}  // namespace upright
