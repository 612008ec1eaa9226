#include "regions/region.h"

#include <cmath>
#include <string>

#include "pipeline/errors.h"
#include "pipeline/tokens.h"

namespace upright {

const double pi = 4 * std::atan2(1.0, 1.0);

std::optional<Region> parse_region(std::string_view line) {
  // The filler is split together with the line: a lead byte at the line's end takes the
  // filler's first space with it, and the extended text then has one field fewer. Either way,
  // a line without fields 1 to 3 of its own has no field 7 here.
  const std::string extended = std::string(line) + std::string(circle_filler);
  const auto fields = split(extended, " ");
  if (fields.size() < 8) return std::nullopt;
  Region r{};
  r.x = parse_number(fields[1]);
  r.y = parse_number(fields[2]);
  r.radius = parse_number(fields[3]);
  const double degrees = parse_number(fields[7]);
  r.angle = (degrees / 180) * pi;
  return r;
}

std::vector<Region> collect_regions(std::span<const std::string_view> lines) {
  std::vector<Region> regions;
  std::string_view current_lc;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("lc")) current_lc = line;
    if (line.starts_with("ci") && current_lc == "lc9") {
      if (auto r = at_line(i + 1, [&] { return parse_region(line); })) regions.push_back(*r);
    }
  }
  return regions;
}

}  // namespace upright
