#pragma once
// Rotation regions: the circle records that stand under the attribute line "lc9".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/tokens/codepage.h"

namespace upright {

// One rotation region: centre, radius in drawing units, tilt in radians.
struct Region {
  double x;
  double y;
  double radius;
  double angle;
};

// 4 × atan2(1, 1): the double nearest to π.
extern const double pi;

// The region a circle line defines, or nothing when the line lacks a centre or a radius
// (fewer than four fields, cut as code_page cuts them). Throws as parse_number does.
std::optional<Region> parse_region(std::string_view line, const CodePage& code_page);

// Every region of the file in line order. A failing region line throws LineError.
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
