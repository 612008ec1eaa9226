#include <string>

#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/transform.h"

namespace upright {

std::string rewrite_circle(std::string_view line, std::span<const Region> regions,
                           double scale_factor) {
  const std::size_t n = split(line, " ").size();
  const std::string extended = std::string(line) + std::string(circle_filler);
  const auto fields = split(extended, " ");
  // Fewer than four fields of its own, or four ending in a lead byte that swallows the
  // filler's first space: the line has no value for some field it needs.
  if (fields.size() < 8) return std::string(line);
  double x = parse_number(fields[1]);
  double y = parse_number(fields[2]);
  double radius = parse_number(fields[3]);
  const double c4 = parse_number(fields[4]);
  const double c5 = parse_number(fields[5]);
  const double c6 = parse_number(fields[6]);
  double tilt = parse_number(fields[7]);
  bool hit = false;
  for (const Region& r : regions) {
    if (!point_in_region(r, x, y)) continue;
    const Vector centre = transform_point(r, x, y, scale_factor);
    x = centre.x, y = centre.y;
    radius = radius * scale_factor;
    tilt = tilt + ((-r.angle) / pi) * 180;
    hit = true;
  }
  if (!hit) return std::string(line);
  // The short form keeps its trailing space; it never gains fields 4 to 7.
  if (n < 5) return rebuild({"ci", format_number(x), format_number(y), format_number(radius), ""});
  return rebuild({"ci", format_number(x), format_number(y), format_number(radius),
                  format_number(c4), format_number(c5), format_number(c6), format_number(tilt)});
}

}  // namespace upright
