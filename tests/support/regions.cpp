#include "support/regions.h"

#include <optional>

#include "errors/errors.h"
#include "records/region_lines.h"

namespace upright {

std::vector<Region> collect_regions(std::span<const std::string_view> lines,
                                    const CodePage& code_page) {
  std::vector<Region> regions;
  bool under_lc9 = false;  // nothing stands over the file's first line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const RegionPart part = line.size() < 2 ? RegionPart::none : region_part(line[0], line[1]);
    if (part == RegionPart::lc) {
      under_lc9 = line == regions_follow;
    } else if (under_lc9 && part == RegionPart::ci) {
      at_line(i + 1, [&] {
        if (const std::optional<Region> r = parse_region(line, code_page)) regions.push_back(*r);
      });
    }
  }
  return regions;
}

PreparedRegion prepare_region(const Region& region) {
  // A preparer of its own keeps no pair from before: each is worked out.
  return RegionPreparer()(region);
}

RegionList prepare_regions(std::span<const Region> regions) {
  RegionList prepared;
  prepared.reserve(regions.size());
  RegionPreparer prepare;
  for (const Region& r : regions) prepared.push_back(prepare(r));
  return prepared;
}

}  // namespace upright
