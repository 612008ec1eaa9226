#include "records/region_lines.h"

#include <algorithm>

#include "errors/errors.h"
#include "records/read_record.h"

namespace upright {

std::optional<Region> parse_region(std::string_view line, const CodePage& code_page) {
  double values[7];
  bool long_form;
  if (!read_circle(line, values, long_form, code_page, CircleFields::without_4_to_6))
    return std::nullopt;
  return Region{values[0], values[1], values[2], (values[6] / 180) * pi};
}

namespace {

// The room a piece's list asks for at its first region: as many regions as lines of this
// length would fill the piece. Shorter lines make it grow.
constexpr std::size_t room_per_region_bytes = 16;

// Throws the Failure of line `number` of the file for fault, if there is one.
void throw_failed(const std::optional<ReadFault>& fault, std::size_t number) {
  if (fault) throw line_failure(number, *fault);
}

}  // namespace

void PieceRegions::add_region(std::size_t number, std::string_view line) {
  // Past a failure of the assumed lines only an "lc" line can make a difference.
  if (!seen_lc() && assumed_failure_.fault) return;
  try {
    if (const std::optional<Region> r = parse_region(line, *code_page_)) {
      if (regions_.capacity() == 0) regions_.reserve_if_free(piece_bytes_ / room_per_region_bytes);
      regions_.push_back(prepare_(*r));
    }
  } catch (const ReadError& e) {
    (seen_lc() ? failure_ : assumed_failure_) = {e.fault, number};
  }
}

bool PieceRegions::join(bool under_lc9, std::size_t lines_before, RegionList& regions) {
  if (under_lc9) throw_failed(assumed_failure_.fault, lines_before + assumed_failure_.number);
  throw_failed(failure_.fault, lines_before + failure_.number);
  // The regions before the first "lc" line count only under "lc9".
  const std::size_t first = under_lc9 ? 0 : seen_lc() ? assumed_ : regions_.size();
  if (first == 0 && regions.empty()) {
    // Most drawings hold their regions in one piece: its list is taken rather than copied.
    regions.swap(regions_);
  } else {
    regions.append(std::span<const PreparedRegion>(regions_).subspan(first));
  }
  return seen_lc() ? under_lc9_ : under_lc9;
}

}  // namespace upright
