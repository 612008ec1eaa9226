#pragma once
// One rewriter per record kind: (line) -> line. A record that no region contains comes back
// byte for byte; one that a region contains is rebuilt from its moved values. Lines shorter
// than their kind's minimum field count come back unchanged.

#include <span>
#include <string>
#include <string_view>

#include "pipeline/output.h"
#include "regions/region.h"
#include "regions/region_index.h"

namespace upright {

// " x1 y1 x2 y2": both ends must lie in the same region. At least 5 fields.
std::string rewrite_segment(std::string_view line, std::span<const Region> regions,
                            double scale_factor);

// "ci x y radius [c4 c5 c6 tilt]", read with the filler appended. At least 4 fields.
std::string rewrite_circle(std::string_view line, std::span<const Region> regions,
                           double scale_factor);

// "ch|cv|cs x y u v ..." followed by the quoted text from the first '"'. At least 5 fields.
std::string rewrite_text(std::string_view line, std::span<const Region> regions,
                         double scale_factor);

// "pt x y". At least 3 fields.
std::string rewrite_point(std::string_view line, std::span<const Region> regions,
                          double scale_factor);

// The same rewriters appending their line to out, for the run: regions indexed once, no
// list of fields and no text but the output.
void rewrite_segment_into(Output& out, std::string_view line, const RegionIndex& regions,
                          double scale_factor);
void rewrite_circle_into(Output& out, std::string_view line, const RegionIndex& regions,
                         double scale_factor);
void rewrite_text_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor);
void rewrite_point_into(Output& out, std::string_view line, const RegionIndex& regions,
                        double scale_factor);

// Calls rewrite_into with the regions indexed and returns what it appends; for callers that
// hold plain regions.
template <class F>
std::string rewritten(std::span<const Region> regions, F&& rewrite_into) {
  const RegionIndex index(regions);
  Output out;
  rewrite_into(out, index);
  return std::string(out.view());
}

}  // namespace upright
