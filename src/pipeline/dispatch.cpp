#include "pipeline/dispatch.h"

#include "records/rewriters.h"

namespace upright {

std::string rewrite_line(std::string_view line, std::span<const Region> regions,
                         double scale_factor) {
  if (line == "hq") return "hd";
  if (line.starts_with(' ')) return rewrite_segment(line, regions, scale_factor);
  if (line.starts_with("ci")) return rewrite_circle(line, regions, scale_factor);
  if (line.starts_with("ch") || line.starts_with("cv") || line.starts_with("cs"))
    return rewrite_text(line, regions, scale_factor);
  if (line.starts_with("pt")) return rewrite_point(line, regions, scale_factor);
  return std::string(line);
}

}  // namespace upright
