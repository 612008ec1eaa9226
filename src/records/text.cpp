#include <stdexcept>

#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/transform.h"

namespace upright {

std::string rewrite_text(std::string_view line, std::span<const Region> regions,
                         double scale_factor) {
  const auto fields = split(line, " ");
  if (fields.size() < 5) return std::string(line);
  double x = parse_number(fields[1]);
  double y = parse_number(fields[2]);
  double u = parse_number(fields[3]);
  double v = parse_number(fields[4]);
  // The quoted text runs from the first double quote of the whole line to its end.
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) throw std::out_of_range("invalid string position");
  const std::string_view quoted = line.substr(quote);
  bool hit = false;
  for (const Region& r : regions) {
    if (!point_in_region(r, x, y)) continue;
    const Vector anchor = transform_point(r, x, y, scale_factor);
    const Vector direction = transform_direction(r, u, v, scale_factor);
    x = anchor.x, y = anchor.y, u = direction.x, v = direction.y;
    hit = true;
  }
  if (!hit) return std::string(line);
  return rebuild({fields[0], format_number(x), format_number(y), format_number(u),
                  format_number(v), quoted});
}

}  // namespace upright
