#include <string>

#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/transform.h"

namespace upright {

void rewrite_circle_into(std::string& out, std::string_view line, const RegionIndex& regions,
                         double scale_factor) {
  CircleFields fields;
  split_circle(line, fields);
  // Fewer than four fields of its own, or four ending in a lead byte that swallows the
  // filler's first space: the line has no value for some field it needs.
  if (fields.extended_count < 8) {
    out += line;
    return;
  }
  const auto& f = fields.field;
  double x = parse_number(f[1]);
  double y = parse_number(f[2]);
  double radius = parse_number(f[3]);
  const double c4 = parse_number(f[4]);
  const double c5 = parse_number(f[5]);
  const double c6 = parse_number(f[6]);
  double tilt = parse_number(f[7]);
  const bool hit = regions.walk([&] { return regions.candidates(x, y); },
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
  for (const double value : {x, y, radius}) {
    *p++ = ' ';
    p = write_number(p, value);
  }
  // The short form keeps its trailing space; it never gains fields 4 to 7.
  *p++ = ' ';
  if (fields.own_count >= 5) {
    p = write_number(p, c4);
    for (const double value : {c5, c6, tilt}) {
      *p++ = ' ';
      p = write_number(p, value);
    }
  }
  out.append(text, p);
}

std::string rewrite_circle(std::string_view line, std::span<const Region> regions,
                           double scale_factor) {
  return rewritten(regions, [&](std::string& out, const RegionIndex& prepared) {
    rewrite_circle_into(out, line, prepared, scale_factor);
  });
}

}  // namespace upright
