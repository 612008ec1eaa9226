#include "pipeline/tokens/tokens.h"
#include "records/read_record.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

void rewrite_segment_into(Output& out, std::string_view line, const RegionIndex& regions,
                          double scale_factor, const CodePage& code_page) {
  // Field 0 is the empty text before the leading space.
  std::string_view name;
  double values[4];
  if (!read_record(line, 0, name, values, code_page)) {
    out += line;
    return;
  }
  double x1 = values[0], y1 = values[1], x2 = values[2], y2 = values[3];
  // The second end is tested only when the first is inside; both in the same region.
  const bool hit = regions.walk(
      [&] {
        return Vector{x1, y1};
      },
      [&](const PreparedRegion& r) { return r.contains(x1, y1) && r.contains(x2, y2); },
      [&](const PreparedRegion& r) {
        const Vector a = r.move_point(x1, y1, scale_factor);
        const Vector b = r.move_point(x2, y2, scale_factor);
        x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
      });
  // Only the text after the last hit is handed back, so it is built once.
  if (!hit) {
    out += line;
    return;
  }
  char text[4 * (max_number_length + 1)];
  out.append(text, write_spaced_numbers(text, {x1, y1, x2, y2}));
}

}  // namespace upright
