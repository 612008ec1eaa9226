#include <stdexcept>

#include "pipeline/errors/errors.h"
#include "pipeline/tokens/tokens.h"
#include "records/read_record.h"
#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"

namespace upright {

void rewrite_text_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor, const CodePage& code_page) {
  std::string_view name;
  double values[4];
  if (!read_record(line, 2, name, values, code_page)) {
    out += line;
    return;
  }
  double x = values[0], y = values[1], u = values[2], v = values[3];
  // The quoted text runs from the first double quote of the whole line to its end.
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) throw MissingQuote();
  const std::string_view quoted = line.substr(quote);
  const bool hit = regions.walk(
      [&] {
        return Vector{x, y};
      },
      [&](const PreparedRegion& r) { return r.contains(x, y); },
      [&](const PreparedRegion& r) {
        const Vector anchor = r.move_point(x, y, scale_factor);
        const Vector direction = r.move_direction(u, v, scale_factor);
        x = anchor.x, y = anchor.y, u = direction.x, v = direction.y;
      });
  if (!hit) {
    out += line;
    return;
  }
  char text[4 * (max_number_length + 1) + 1];
  char* p = write_spaced_numbers(text, {x, y, u, v});
  *p++ = ' ';
  out += name;
  out.append(text, p);
  out += quoted;
}

}  // namespace upright
