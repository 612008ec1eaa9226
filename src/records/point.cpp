#include "pipeline/tokens/tokens.h"
#include "records/read_record.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

void rewrite_point_into(Output& out, std::string_view line, const RegionIndex& regions,
                        double scale_factor, const CodePage& code_page) {
  std::string_view name;
  double values[2];
  if (!read_record(line, 2, name, values, code_page)) {
    out += line;
    return;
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

}  // namespace upright
