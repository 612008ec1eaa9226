#include "regions/region.h"

#include <cmath>
#include <string>

#include "pipeline/errors.h"
#include "pipeline/tokens.h"

namespace upright {

const double pi = 4 * std::atan2(1.0, 1.0);

void split_circle(std::string_view line, CircleFields& fields) {
  bool ends_in_lead = false;
  fields.own_count = split_into(line, fields.field, &ends_in_lead);
  if (ends_in_lead) {
    // The filler is split together with the line: a lead byte at the line's end takes the
    // filler's first space with it, and the extended text then has one field fewer.
    fields.joined = std::string(line) + std::string(circle_filler);
    fields.extended_count = split_into(fields.joined, fields.field);
    return;
  }
  static constexpr std::string_view filler_fields[] = {"0", "180", "1", "0"};
  for (std::size_t i = 0; i < 4 && fields.own_count + i < fields.field.size(); ++i)
    fields.field[fields.own_count + i] = filler_fields[i];
  fields.extended_count = fields.own_count + 4;
}

std::optional<Region> parse_region(std::string_view line) {
  // A line without fields 1 to 3 of its own has no field 7 in its extended text.
  CircleFields fields;
  split_circle(line, fields);
  if (fields.extended_count < 8) return std::nullopt;
  Region r{};
  r.x = parse_number(fields.field[1]);
  r.y = parse_number(fields.field[2]);
  r.radius = parse_number(fields.field[3]);
  const double degrees = parse_number(fields.field[7]);
  r.angle = (degrees / 180) * pi;
  return r;
}

void RegionCollector::add(std::size_t number, std::string_view line) {
  if (line.size() < 2) return;
  if (line[0] == 'l' && line[1] == 'c') current_lc_ = line;
  if (line[0] == 'c' && line[1] == 'i' && current_lc_ == "lc9") {
    if (auto r = at_line(number, [&] { return parse_region(line); })) regions_.push_back(*r);
  }
}

std::vector<Region> collect_regions(std::span<const std::string_view> lines) {
  RegionCollector collector;
  for (std::size_t i = 0; i < lines.size(); ++i) collector.add(i + 1, lines[i]);
  return collector.take();
}

}  // namespace upright
