#include "records/region_lines.h"

#include <algorithm>

#include "pipeline/errors/errors.h"
#include "records/read_record.h"

namespace upright {

std::optional<Region> parse_region(std::string_view line, const CodePage& code_page) {
  double values[7];
  bool long_form;
  if (!read_circle(line, values, long_form, code_page, CircleFields::without_4_to_6))
    return std::nullopt;
  return Region{values[0], values[1], values[2], (values[6] / 180) * pi};
}

void RegionCollector::add_region(std::size_t number, std::string_view line) {
  if (auto r = at_line(number, [&] { return parse_region(line, *code_page_); })) {
    // Grown four times over rather than twice: each move writes the list to fresh pages, which
    // cost more than the room left unwritten (no memory until written).
    if (regions_.size() == regions_.capacity())
      regions_.reserve(std::max<std::size_t>(256, 4 * regions_.capacity()));
    regions_.push_back(*r);
  }
}

std::vector<Region> collect_regions(std::span<const std::string_view> lines,
                                    const CodePage& code_page) {
  RegionCollector collector(code_page);
  for (std::size_t i = 0; i < lines.size(); ++i) collector.add(i + 1, lines[i]);
  return collector.take();
}

}  // namespace upright
