#include "regions/region.h"

#include <cmath>
#include <span>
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

namespace {

// The centre, radius and tilt of a circle line written as drawings write it, read in one pass:
// "ci x y r" takes its tilt from the filler, and a line of at least four more numbers leaves
// the filler out of fields 0 to 7. False for anything else, which has thrown nothing.
bool read_region_numbers(std::string_view line, double (&values)[4]) {
  if (line.size() < 3 || line[2] != ' ') return false;
  const char* end = read_number_fields(line, line.data() + 3, std::span(values, 3));
  if (end == nullptr) return false;
  values[3] = 0;
  if (end == line.data() + line.size()) return true;
  double more[4];
  if (read_number_fields(line, end + 1, more) == nullptr) return false;
  values[3] = more[3];
  return true;
}

}  // namespace

std::optional<Region> parse_region(std::string_view line) {
  double values[4];
  if (read_region_numbers(line, values))
    return Region{values[0], values[1], values[2], (values[3] / 180) * pi};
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

void RegionCollector::add_region(std::size_t number, std::string_view line) {
  if (auto r = at_line(number, [&] { return parse_region(line); })) regions_.push_back(*r);
}

std::vector<Region> collect_regions(std::span<const std::string_view> lines) {
  RegionCollector collector;
  for (std::size_t i = 0; i < lines.size(); ++i) collector.add(i + 1, lines[i]);
  return collector.take();
}

}  // namespace upright
