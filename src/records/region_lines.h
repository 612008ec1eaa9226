#pragma once
// The region lines: the circle records that stand under the attribute line "lc9", read into
// rotation regions.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pipeline/tokens/codepage.h"
#include "regions/region.h"

namespace upright {

// The region a circle line defines, or nothing when the line lacks a centre or a radius
// (fewer than four fields, cut as code_page cuts them). Throws as parse_number does.
std::optional<Region> parse_region(std::string_view line, const CodePage& code_page);

// Every region of the file in line order. A failing region line throws the Failure naming it.
std::vector<Region> collect_regions(std::span<const std::string_view> lines,
                                    const CodePage& code_page);

// collect_regions one line at a time, for a caller that walks the lines itself.
class RegionCollector {
 public:
  // Reads the region lines in code_page, which must outlive the collector.
  explicit RegionCollector(const CodePage& code_page) : code_page_(&code_page) {}

  // Line `number` (counted from 1) of the file, in file order.
  void add(std::size_t number, std::string_view line) {
    if (line.size() < 2) return;
    // Only a line that is exactly "lc9" opens a run of regions; any other "lc" line ends it.
    if (line[0] == 'l' && line[1] == 'c') under_lc9_ = line == "lc9";
    if (line[0] == 'c' && line[1] == 'i' && under_lc9_) add_region(number, line);
  }
  std::vector<Region> take() { return std::move(regions_); }

 private:
  void add_region(std::size_t number, std::string_view line);

  const CodePage* code_page_;
  std::vector<Region> regions_;
  bool under_lc9_ = false;
};

}  // namespace upright
