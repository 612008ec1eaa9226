#pragma once
// Which regions a point can lie in, found without asking every region: a uniform grid over the
// regions' bound squares whose cell size follows their number, each cell listing the regions
// that can reach it in list order, and a short list of the regions asked about every point.
// Regions that hold nothing are left out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "regions/region.h"
#include "regions/region_list.h"
#include "regions/transform.h"

namespace upright {

// Where a uniform grid lies: a point's cell is ((x - x0) * x_scale, (y - y0) * y_scale) rounded
// down, on the grid when 0 <= cell < columns (rows). No columns: every point is off it.
struct GridShape {
  double x0 = 0, y0 = 0, x_scale = 0, y_scale = 0;
  std::size_t columns = 0, rows = 0;
};

class RegionIndex {
 public:
  // The index of the regions prepared, a list it takes.
  explicit RegionIndex(RegionList&& prepared);

  std::span<const PreparedRegion> regions() const { return regions_; }

  // How a record meets the regions: every region in list order, each seeing where the earlier
  // ones left the record. Calls move(r) for every region r, in list order, that inside(r)
  // accepts, as the record stands at that moment; where() gives the record's reference point as
  // it stands now (a segment gives its first end: a region that holds both ends holds that
  // one). Returns whether any did. Regions the index does not offer surely turn the record
  // away.
  template <class Where, class Inside, class Move>
  bool walk(Where&& where, Inside&& inside, Move&& move) const {
    if (everywhere_.empty()) return walk_merged<false>(where, inside, move);
    return walk_merged<true>(where, inside, move);
  }

  // The numbers of the regions placed on the grid, ascending, whose bound square reaches the
  // point's cell; a region left out surely turns the point away.
  // NaN and points off the grid get none: only the regions of everywhere() can take them.
  std::span<const std::uint32_t> bounded_candidates(Vector p) const {
    const Candidates c = cell(p);
    return {c.first, c.last};
  }

  // The regions asked about every point, ascending: those that reach everywhere or cannot be
  // placed, and the few whose squares dwarf the grid's.
  std::span<const std::uint32_t> everywhere() const { return everywhere_; }

  // Where the grid lies and how many cells it has, for tests that look at its shape.
  const GridShape& grid() const { return grid_; }

 private:
  struct Candidates {
    const std::uint32_t* first;
    const std::uint32_t* last;
  };

  Candidates cell(Vector p) const {
    const double cx = (p.x - grid_.x0) * grid_.x_scale;
    const double cy = (p.y - grid_.y0) * grid_.y_scale;
    // NaN and points off the grid fail here.
    if (!(cx >= 0 && cx < columns_ && cy >= 0 && cy < rows_)) return {nullptr, nullptr};
    const std::size_t at =
        static_cast<std::size_t>(cy) * grid_.columns + static_cast<std::size_t>(cx);
    const std::uint32_t* base = entries_.data();
    return {base + starts_[at], base + starts_[at + 1]};
  }

  static Candidates after(Candidates c, std::uint32_t i) {
    return {std::upper_bound(c.first, c.last, i), c.last};
  }

  // walk(), with the every-point list merged in list order when there is one: without it the
  // loop is the cell's alone.
  template <bool merged, class Where, class Inside, class Move>
  bool walk_merged(Where& where, Inside& inside, Move& move) const {
    Candidates c = cell(where());
    // The candidates' regions lie anywhere in memory: ask for them all at once rather than
    // waiting for each in turn.
    for (const std::uint32_t* i = c.first; i != c.last; ++i) __builtin_prefetch(&regions_[*i]);
    Candidates e{everywhere_.data(), everywhere_.data() + everywhere_.size()};
    bool hit = false;
    for (;;) {
      // The lowest region number left in the cell's candidates and the every-point list.
      std::uint32_t i;
      if (c.first != c.last && (!merged || e.first == e.last || *c.first < *e.first)) {
        i = *c.first++;
      } else if (merged && e.first != e.last) {
        i = *e.first++;
      } else {
        return hit;
      }
      const PreparedRegion& r = regions_[i];
      if (!inside(r)) continue;
      move(r);
      hit = true;
      // The record has moved: the regions after this one are asked about where it is now. The
      // every-point list left is later than this one already.
      c = after(cell(where()), i);
    }
  }

  RegionList regions_;
  std::vector<std::uint32_t> everywhere_;
  // Cell (cx, cy) lists entries_[starts_[at] .. starts_[at + 1]), at = cy * columns + cx.
  GridShape grid_;
  double columns_ = 0, rows_ = 0;  // the grid's size as doubles, for the hot comparison
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> entries_;
};

}  // namespace upright
