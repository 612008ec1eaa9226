#pragma once
// Containment and the move back to the upright. Every operation is one rounded double
// operation in the order written; squares and roots go through pow, never fused.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "regions/region.h"

namespace upright {

struct Vector {
  double x;
  double y;
};

// pow(pow(py - cy, 2) + pow(px - cx, 2), 0.5).
double distance(double px, double py, double cx, double cy);

// Inclusive: a point on the circle is inside. False whenever a value is not a number.
bool point_in_region(const Region& region, double px, double py);

// Turns the point about the region's centre by minus its angle, then scales it about the
// centre by k.
Vector transform_point(const Region& region, double px, double py, double k);

// Turns the vector by minus the region's angle and scales it by k; the centre plays no part.
Vector transform_direction(const Region& region, double u, double v, double k);

// A region with what every record asks of it worked out once: the cosine and sine of minus its
// angle, the change a hit makes to a circle's tilt, and a bound on the squared distance
// beyond which a point is surely outside.
struct PreparedRegion {
  Region region;
  double cos_theta;
  double sin_theta;
  double tilt_change;
  double reach_squared;

  // The same answer as point_in_region(region, px, py). Most points far outside are turned
  // away by the bound; every other point, and every hit, gets the exact test.
  bool contains(double px, double py) const {
    const double dx = px - region.x;
    const double dy = py - region.y;
    // A NaN compares false here and goes on to the exact test, which says no.
    if (dx * dx + dy * dy > reach_squared) return false;
    return point_in_region(region, px, py);
  }

  // transform_point and transform_direction with the cosine and sine worked out once: the same
  // operations in the same order, so the same results.
  Vector move_point(double px, double py, double k) const {
    const double c = cos_theta;
    const double s = sin_theta;
    const double dx = px - region.x;
    const double dy = py - region.y;
    return {((c * dx) - (s * dy)) * k + region.x, ((c * dy) + (s * dx)) * k + region.y};
  }
  Vector move_direction(double u, double v, double k) const {
    const double c = cos_theta;
    const double s = sin_theta;
    return {((c * u) - (s * v)) * k, ((s * u) + (c * v)) * k};
  }
};

PreparedRegion prepare_region(const Region& region);
std::vector<PreparedRegion> prepare_regions(std::span<const Region> regions);

// The prepared regions with a grid over the drawing that tells, for a point, which regions
// can contain it at all; most records then meet only the one or two regions near them.
class RegionIndex {
 public:
  explicit RegionIndex(std::span<const Region> regions);

  std::span<const PreparedRegion> regions() const { return regions_; }

  // Calls move(r) for every region r, in list order, that inside(r) accepts, as the record
  // stands at that moment; returns whether any did. mask() gives candidates(...) for the
  // record's reference point or points as they stand (a bitwise and for two points). Regions
  // left out of a mask are never asked, which changes nothing: inside(r) would say no.
  template <class Mask, class Inside, class Move>
  bool walk(Mask&& mask, Inside&& inside, Move&& move) const {
    bool hit = false;
    if (!indexed_) {
      for (const PreparedRegion& r : regions_) {
        if (!inside(r)) continue;
        move(r);
        hit = true;
      }
      return hit;
    }
    std::uint64_t pending = mask();
    while (pending != 0) {
      const int i = std::countr_zero(pending);
      const PreparedRegion& r = regions_[static_cast<std::size_t>(i)];
      pending &= pending - 1;
      if (!inside(r)) continue;
      move(r);
      hit = true;
      // The record has moved: the regions after this one are asked about where it is now.
      pending = i == 63 ? 0 : mask() & (~std::uint64_t{0} << (i + 1));
    }
    return hit;
  }

  // Bit i set for every region i that may contain the point; a clear bit means its bound
  // turns the point away. All bits are set when the regions are walked one by one (more than
  // 64 of them, or a drawing too wide for the grid).
  std::uint64_t candidates(double px, double py) const {
    const double cx = (px - x0_) * x_scale_;
    const double cy = (py - y0_) * y_scale_;
    // NaN and points off the grid fail here; only unbounded regions can take them.
    if (!(cx >= 0 && cx < grid && cy >= 0 && cy < grid)) return unbounded_;
    return cells_[static_cast<std::size_t>(static_cast<int>(cy)) * grid +
                  static_cast<std::size_t>(static_cast<int>(cx))];
  }

 private:
  static constexpr std::size_t grid = 64;
  std::vector<PreparedRegion> regions_;
  bool indexed_ = false;
  double x0_ = 0, y0_ = 0, x_scale_ = 0, y_scale_ = 0;
  std::uint64_t unbounded_ = 0;  // regions without a finite bound: in every cell and beyond
  std::vector<std::uint64_t> cells_;
};

}  // namespace upright
