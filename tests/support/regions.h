#pragma once
// The regions read and prepared the plain way, from a list of lines and one region at a time:
// what the tests hold the first pass's piecewise reading, the preparer's kept pairs and the
// index to.

#include <span>
#include <string_view>
#include <vector>

#include "regions/region.h"
#include "regions/region_index.h"
#include "regions/region_list.h"
#include "regions/transform.h"
#include "tokens/codepage.h"

namespace upright {

// Every region of the file in line order: the circles after a line that is exactly "lc9",
// until the next "lc" line. A failing region line throws the Failure naming it.
std::vector<Region> collect_regions(std::span<const std::string_view> lines,
                                    const CodePage& code_page);

// The region with its cosine, sine, tilt change and reach worked out on their own.
PreparedRegion prepare_region(const Region& region);

// Every region prepared, in list order, by one preparer: regions of one tilt share its pair.
RegionList prepare_regions(std::span<const Region> regions);

// The index of the regions, prepared as prepare_regions does.
inline RegionIndex index_of(std::span<const Region> regions) {
  return RegionIndex(prepare_regions(regions));
}

}  // namespace upright
