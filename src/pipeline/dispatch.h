#pragma once
// Which rewriter, if any, a line goes to: decided by its first one or two bytes alone.

#include <span>
#include <string>
#include <string_view>

#include "pipeline/output.h"
#include "regions/region.h"
#include "regions/region_index.h"

namespace upright {

// The line to write in place of `line`, without a line end. "hq" becomes "hd"; record lines
// go to their rewriter; every other line comes back as it was.
std::string rewrite_line(std::string_view line, std::span<const Region> regions,
                         double scale_factor);

// rewrite_line appending its line to out, with the regions indexed once for the run.
void rewrite_line_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor);

}  // namespace upright
