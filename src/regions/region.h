#pragma once
// Rotation regions: the circle records that stand under the attribute line "lc9".

#include <optional>
#include <span>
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

// The region a circle line defines, or nothing when the line lacks a centre or a radius
// (fewer than four fields). Throws as parse_number does.
std::optional<Region> parse_region(std::string_view line);

// Every region of the file in line order. A failing region line throws LineError.
std::vector<Region> collect_regions(std::span<const std::string_view> lines);

}  // namespace upright
