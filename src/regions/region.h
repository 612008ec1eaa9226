#pragma once
// Rotation regions: the circle records that stand under the attribute line "lc9".

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The fields appended to a circle line before it is read, so that a short line still has
// values for fields 4 to 7.
inline constexpr std::string_view circle_filler = " 0 180 1 0";

// Fields 0 to 7 of a circle line's extended text (the line followed by circle_filler, split
// together), read without building that text in the common case.
struct CircleFields {
  std::array<std::string_view, 8> field;
  std::size_t extended_count;  // fields of the extended text; fewer than 8 leaves some unset
  std::size_t own_count;       // fields of the line itself
  std::string joined;          // the extended text, built only when a lead byte ends the line
};
void split_circle(std::string_view line, CircleFields& fields);

// The region a circle line defines, or nothing when the line lacks a centre or a radius
// (fewer than four fields). Throws as parse_number does.
std::optional<Region> parse_region(std::string_view line);

// Every region of the file in line order. A failing region line throws LineError.
std::vector<Region> collect_regions(std::span<const std::string_view> lines);

// collect_regions one line at a time, for a caller that walks the lines itself.
class RegionCollector {
 public:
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

  std::vector<Region> regions_;
  bool under_lc9_ = false;
};

}  // namespace upright
