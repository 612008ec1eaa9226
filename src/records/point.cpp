#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/transform.h"

namespace upright {

std::string rewrite_point(std::string_view line, std::span<const Region> regions,
                          double scale_factor) {
  const auto fields = split(line, " ");
  if (fields.size() < 3) return std::string(line);
  double x = parse_number(fields[1]);
  double y = parse_number(fields[2]);
  bool hit = false;
  for (const Region& r : regions) {
    if (!point_in_region(r, x, y)) continue;
    const Vector p = transform_point(r, x, y, scale_factor);
    x = p.x, y = p.y;
    hit = true;
  }
  if (!hit) return std::string(line);
  return rebuild({fields[0], format_number(x), format_number(y)});
}

}  // namespace upright
