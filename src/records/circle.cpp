#include <string>

#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

namespace {

// Reads fields 1 to 7 of a circle line, the filler's where the line has none of its own, into
// values, and whether the line has fields 4 to 7 of its own into long_form. False when the
// line lacks a field it needs.
bool read_circle(std::string_view line, std::span<double, 7> values, bool& long_form) {
  // As drawings write them: the short form, whose fields 4 to 7 are the filler's, or at
  // least four more numbers of its own, which leave the filler out of fields 0 to 7. Either
  // reads in one pass; anything else is cut into fields with the filler first.
  long_form = false;
  const char* end = line.size() >= 3 && line[2] == ' '
                        ? read_number_fields(line, line.data() + 3, values.first(3))
                        : nullptr;
  if (end != nullptr && end != line.data() + line.size()) {
    long_form = true;
    end = read_number_fields(line, end + 1, values.last(4));
  }
  if (end != nullptr) return true;
  CircleFields fields;
  split_circle(line, fields);
  // Fewer than four fields of its own, or four ending in a lead byte that swallows the
  // filler's first space: the line has no value for some field it needs.
  if (fields.extended_count < 8) return false;
  for (std::size_t i = 0; i < 7; ++i) values[i] = parse_number(fields.field[i + 1]);
  long_form = fields.own_count >= 5;
  return true;
}

}  // namespace

void rewrite_circle_into(Output& out, std::string_view line, const RegionIndex& regions,
                         double scale_factor) {
  double values[7] = {0, 0, 0, 0, 180, 1, 0};
  bool long_form;
  if (!read_circle(line, values, long_form)) {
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

std::string rewrite_circle(std::string_view line, std::span<const Region> regions,
                           double scale_factor) {
  return rewritten(regions, [&](Output& out, const RegionIndex& prepared) {
    rewrite_circle_into(out, line, prepared, scale_factor);
  });
}

}  // namespace upright
