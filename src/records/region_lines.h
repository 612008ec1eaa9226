#pragma once
// The region lines: the circle records that stand under the attribute line "lc9", read into
// rotation regions.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "errors/errors.h"
#include "regions/region.h"
#include "regions/region_list.h"
#include "regions/transform.h"
#include "tokens/codepage.h"

namespace upright {

// The part a line plays in finding the regions, told by its first two bytes: an "lc" line says
// what stands over the lines below it (only a line that is exactly "lc9" opens a run of
// regions; any other "lc" line ends it), and a "ci" line under "lc9" is a region.
enum class RegionPart { none, lc, ci };

// The quick test that passes most lines over on their first byte: only a line that starts
// with first may play a part.
constexpr bool may_play_a_part(char first) {
  return first == 'l' || first == 'c';
}

// Whether a line that starts with the bytes first and second plays a part: "lc" or "ci".
constexpr bool plays_a_part(char first, char second) {
  return may_play_a_part(first) && second == (first == 'l' ? 'c' : 'i');
}

// The part of a line that starts with the bytes first and second.
constexpr RegionPart region_part(char first, char second) {
  if (!plays_a_part(first, second)) return RegionPart::none;
  return first == 'l' ? RegionPart::lc : RegionPart::ci;
}

// The line that opens a run of regions.
inline constexpr std::string_view regions_follow = "lc9";

// The region a circle line defines, or nothing when the line lacks a centre or a radius
// (fewer than four fields, cut as code_page cuts them). Throws as parse_number does.
std::optional<Region> parse_region(std::string_view line, const CodePage& code_page);

// The regions among the lines of one piece of the file, read and prepared before the lines
// above it are known: as if "lc9" stood over its first lines, until the piece's first "lc" line
// says what stands over the rest. join settles it once the pieces above have been joined.
class PieceRegions {
 public:
  // Reads the region lines in code_page, which must outlive the collector, from a piece of
  // piece_bytes bytes.
  PieceRegions(const CodePage& code_page, std::size_t piece_bytes)
      : code_page_(&code_page), piece_bytes_(piece_bytes) {}

  // Line `number` of the piece (counted from 1), in order.
  void add(std::size_t number, std::string_view line) {
    if (line.size() < 2 || failure_.fault) return;
    switch (region_part(line[0], line[1])) {
      case RegionPart::lc:
        if (!seen_lc()) assumed_ = regions_.size();
        under_lc9_ = line == regions_follow;
        break;
      case RegionPart::ci:
        if (under_lc9_) add_region(number, line);
        break;
      case RegionPart::none:
        break;
    }
  }

  // The piece's lines are all read: gives back the room the list asked for beyond its regions.
  void finish() noexcept { regions_.shrink_to_fit(); }

  // Moves the piece's regions to the end of regions, given whether "lc9" stood over the piece's
  // start and how many lines come before it; a failing region line throws the Failure naming
  // it. Returns whether "lc9" stands over the piece's end.
  bool join(bool under_lc9, std::size_t lines_before, RegionList& regions);

 private:
  // A region line that failed, and its number in the piece.
  struct Failed {
    std::optional<ReadFault> fault;
    std::size_t number = 0;
  };

  bool seen_lc() const { return assumed_ != no_lc; }
  void add_region(std::size_t number, std::string_view line);

  static constexpr std::size_t no_lc = static_cast<std::size_t>(-1);
  const CodePage* code_page_;
  std::size_t piece_bytes_;
  RegionPreparer prepare_;
  RegionList regions_;
  std::size_t assumed_ = no_lc;  // the regions before the first "lc" line, once it is seen
  bool under_lc9_ = true;
  Failed assumed_failure_;  // before the first "lc" line: counts only under "lc9"
  Failed failure_;          // after it: ends the collection
};

}  // namespace upright
