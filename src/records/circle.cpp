#include <string>

#include "pipeline/tokens/tokens.h"
#include "records/read_record.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

void rewrite_circle_into(Output& out, std::string_view line, const RegionIndex& regions,
                         double scale_factor, const CodePage& code_page) {
  double values[7];
  bool long_form;
  if (!read_circle(line, values, long_form, code_page)) {
    out += line;
    return;
  }
  double x = values[0], y = values[1], radius = values[2];
  const double c4 = values[3], c5 = values[4], c6 = values[5];
  double tilt = values[6];
  const bool hit = regions.walk(
      [&] {
        return Vector{x, y};
      },
      [&](const PreparedRegion& r) { return r.contains(x, y); },
      [&](const PreparedRegion& r) {
        const Vector centre = r.move_point(x, y, scale_factor);
        x = centre.x, y = centre.y;
        radius = radius * scale_factor;
        tilt = tilt + r.tilt_change;
      });
  if (!hit) {
    out += line;
    return;
  }
  char text[2 + 7 * (max_number_length + 1)];
  char* p = text;
  *p++ = 'c';
  *p++ = 'i';
  if (long_form) {
    p = write_spaced_numbers(p, {x, y, radius, c4, c5, c6, tilt});
  } else {
    // The short form keeps its trailing space; it never gains fields 4 to 7.
    p = write_spaced_numbers(p, {x, y, radius});
    *p++ = ' ';
  }
  out.append(text, p);
}

}  // namespace upright
