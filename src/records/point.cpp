#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

void rewrite_point_into(std::string& out, std::string_view line, const RegionIndex& regions,
                        double scale_factor) {
  // "pt" and a space, as drawings write it, lets the numbers be read in one pass.
  std::string_view name = line.substr(0, 2);
  double values[2];
  if (line.size() < 3 || line[2] != ' ' ||
      read_number_fields(line, line.data() + 3, values) == nullptr) {
    std::string_view fields[3];
    if (split_into(line, fields) < 3) {
      out += line;
      return;
    }
    name = fields[0];
    for (std::size_t i = 0; i < 2; ++i) values[i] = parse_number(fields[i + 1]);
  }
  double x = values[0], y = values[1];
  const bool hit = regions.walk(
      [&] {
        return Vector{x, y};
      },
      [&](const PreparedRegion& r) { return r.contains(x, y); },
      [&](const PreparedRegion& r) {
        const Vector p = r.move_point(x, y, scale_factor);
        x = p.x, y = p.y;
      });
  if (!hit) {
    out += line;
    return;
  }
  char text[2 * (max_number_length + 1)];
  out += name;
  out.append(text, write_spaced_numbers(text, {x, y}));
}

std::string rewrite_point(std::string_view line, std::span<const Region> regions,
                          double scale_factor) {
  return rewritten(regions, [&](std::string& out, const RegionIndex& prepared) {
    rewrite_point_into(out, line, prepared, scale_factor);
  });
}

}  // namespace upright
