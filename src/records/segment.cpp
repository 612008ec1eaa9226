#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/transform.h"

namespace upright {

std::string rewrite_segment(std::string_view line, std::span<const Region> regions,
                            double scale_factor) {
  const auto fields = split(line, " ");
  if (fields.size() < 5) return std::string(line);
  double x1 = parse_number(fields[1]);
  double y1 = parse_number(fields[2]);
  double x2 = parse_number(fields[3]);
  double y2 = parse_number(fields[4]);
  bool hit = false;
  for (const Region& r : regions) {
    if (!point_in_region(r, x1, y1) || !point_in_region(r, x2, y2)) continue;
    const Vector a = transform_point(r, x1, y1, scale_factor);
    const Vector b = transform_point(r, x2, y2, scale_factor);
    x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    hit = true;
  }
  // Only the text after the last hit is handed back, so it is built once.
  if (!hit) return std::string(line);
  return rebuild({"", format_number(x1), format_number(y1), format_number(x2), format_number(y2)});
}

}  // namespace upright
