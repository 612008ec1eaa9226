#include "records/region_lines.h"

#include <algorithm>
#include <stdexcept>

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

void PieceRegions::add_region(std::size_t number, std::string_view line) {
  // Past a failure of the assumed lines only an "lc" line can make a difference.
  if (!seen_lc() && assumed_failure_.error) return;
  try {
    if (const std::optional<Region> r = parse_region(line, *code_page_)) regions_.push_back(*r);
  } catch (const std::logic_error&) {
    (seen_lc() ? failure_ : assumed_failure_) = {std::current_exception(), number};
  }
}

namespace {

// Throws the Failure of line `number` of the file for failed's error, if there is one.
void rethrow_at(std::exception_ptr error, std::size_t number) {
  if (error) at_line(number, [&] { std::rethrow_exception(error); });
}

// Appends [first, last) to regions. Grown four times over rather than twice: each move writes
// the list to fresh pages, which cost more than the room left unwritten (no memory until
// written).
void append(std::vector<Region>& regions, std::vector<Region>::const_iterator first,
            std::vector<Region>::const_iterator last) {
  const std::size_t needed = regions.size() + static_cast<std::size_t>(last - first);
  if (needed > regions.capacity())
    regions.reserve(std::max({std::size_t{256}, 4 * regions.capacity(), needed}));
  regions.insert(regions.end(), first, last);
}

}  // namespace

bool PieceRegions::join(bool under_lc9, std::size_t lines_before,
                        std::vector<Region>& regions) const {
  const auto assumed = static_cast<std::ptrdiff_t>(seen_lc() ? assumed_ : regions_.size());
  if (under_lc9) {
    rethrow_at(assumed_failure_.error, lines_before + assumed_failure_.number);
    append(regions, regions_.begin(), regions_.begin() + assumed);
  }
  rethrow_at(failure_.error, lines_before + failure_.number);
  append(regions, regions_.begin() + assumed, regions_.end());
  return seen_lc() ? under_lc9_ : under_lc9;
}

std::vector<Region> collect_regions(std::span<const std::string_view> lines,
                                    const CodePage& code_page) {
  PieceRegions piece(code_page);
  for (std::size_t i = 0; i < lines.size(); ++i) piece.add(i + 1, lines[i]);
  std::vector<Region> regions;
  piece.join(false, 0, regions);
  return regions;
}

}  // namespace upright
