#include "regions/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace upright {

double distance(double px, double py, double cx, double cy) {
  const double a = std::pow(px - cx, 2.0);
  const double b = std::pow(py - cy, 2.0);
  return std::pow(b + a, 0.5);
}

bool point_in_region(const Region& region, double px, double py) {
  return region.radius >= distance(px, py, region.x, region.y);
}

Vector transform_point(const Region& region, double px, double py, double k) {
  const double theta = -region.angle;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double dx = px - region.x;
  const double dy = py - region.y;
  return {((c * dx) - (s * dy)) * k + region.x, ((c * dy) + (s * dx)) * k + region.y};
}

Vector transform_direction(const Region& region, double u, double v, double k) {
  const double theta = -region.angle;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return {((c * u) - (s * v)) * k, ((s * u) + (c * v)) * k};
}

PreparedRegion prepare_region(const Region& region) {
  const double theta = -region.angle;
  PreparedRegion prepared{region, std::cos(theta), std::sin(theta), ((-region.angle) / pi) * 180,
                          std::numeric_limits<double>::infinity()};
  // pow's squares and root are within a few units in the last place of the true values, and
  // a product or sum here is within half of one, so a point whose squared distance exceeds
  // r^2 by a relative 1e-8 is outside by any reckoning. Within these radii no square
  // overflows, and one that underflows only comes out smaller, which turns no point away that
  // the exact test takes; other radii (NaN, negative, infinite, extreme) keep the exact test.
  const double r = region.radius;
  if (r >= 1e-140 && r <= 1e140) prepared.reach_squared = (r * r) * (1 + 1e-8);
  return prepared;
}

std::vector<PreparedRegion> prepare_regions(std::span<const Region> regions) {
  std::vector<PreparedRegion> prepared;
  prepared.reserve(regions.size());
  for (const Region& r : regions) prepared.push_back(prepare_region(r));
  return prepared;
}

RegionIndex::RegionIndex(std::span<const Region> regions) : regions_(prepare_regions(regions)) {
  if (regions_.size() > 64) {
    unbounded_ = ~std::uint64_t{0};
    x0_ = y0_ = std::numeric_limits<double>::infinity();
    return;
  }
  indexed_ = true;
  cells_.assign(grid * grid, 0);
  // Half the side of the square about each centre outside which the bound turns every point
  // away: a coordinate difference beyond it alone makes the squared distance too large.
  std::vector<double> half(regions_.size());
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    const PreparedRegion& r = regions_[i];
    if (!(r.reach_squared < std::numeric_limits<double>::infinity()) ||
        !std::isfinite(r.region.x) || !std::isfinite(r.region.y)) {
      unbounded_ |= std::uint64_t{1} << i;
      continue;
    }
    half[i] = std::sqrt(r.reach_squared) * (1 + 1e-6);
    // The square's sides are placed to within the rounding of the centre's coordinates; that
    // must stay well inside the 1e-6 margin, or the region is not put on a grid.
    if (half[i] < 1e-9 * std::max(std::fabs(r.region.x), std::fabs(r.region.y))) {
      indexed_ = false;
      break;
    }
    x0 = std::min(x0, r.region.x - half[i]);
    x1 = std::max(x1, r.region.x + half[i]);
    y0 = std::min(y0, r.region.y - half[i]);
    y1 = std::max(y1, r.region.y + half[i]);
  }
  if (!indexed_) {
    // Walked region by region; every point is a candidate for every region.
    unbounded_ = ~std::uint64_t{0};
    x0_ = y0_ = std::numeric_limits<double>::infinity();
    return;
  }
  for (std::uint64_t& cell : cells_) cell = unbounded_;
  const std::uint64_t all =
      regions_.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << regions_.size()) - 1;
  if (unbounded_ == all) {
    // No bounded region: every point is off the grid ((p - inf) * 0 is never in range).
    x0_ = y0_ = std::numeric_limits<double>::infinity();
    return;
  }
  // A cell's width of room on every side: a point that rounds off the grid is far from every
  // bounded region.
  const double x_room = (x1 - x0) / (grid - 2), y_room = (y1 - y0) / (grid - 2);
  x0_ = x0 - x_room, y0_ = y0 - y_room;
  x_scale_ = static_cast<double>(grid) / ((x1 + x_room) - x0_);
  y_scale_ = static_cast<double>(grid) / ((y1 + y_room) - y0_);
  // A drawing too wide or too narrow for a grid of doubles is walked region by region.
  if (!(std::isfinite(x_scale_) && x_scale_ > 0 && std::isfinite(y_scale_) && y_scale_ > 0)) {
    indexed_ = false;
    unbounded_ = ~std::uint64_t{0};
    x0_ = y0_ = std::numeric_limits<double>::infinity();
    std::fill(cells_.begin(), cells_.end(), unbounded_);
    return;
  }
  // One cell more on every side than the square reaches, so that the rounding of a point's
  // cell can never put it beyond a region that might hold it.
  auto cell_range = [](double lo, double hi) {
    const double first = std::floor(lo) - 1, last = std::floor(hi) + 1;
    return std::pair<std::size_t, std::size_t>(
        static_cast<std::size_t>(std::max(0.0, first)),
        static_cast<std::size_t>(std::min(static_cast<double>(grid - 1), last)));
  };
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    if (unbounded_ >> i & 1) continue;
    const Region& r = regions_[i].region;
    const auto [cx0, cx1] =
        cell_range((r.x - half[i] - x0_) * x_scale_, (r.x + half[i] - x0_) * x_scale_);
    const auto [cy0, cy1] =
        cell_range((r.y - half[i] - y0_) * y_scale_, (r.y + half[i] - y0_) * y_scale_);
    for (std::size_t cy = cy0; cy <= cy1; ++cy)
      for (std::size_t cx = cx0; cx <= cx1; ++cx) cells_[cy * grid + cx] |= std::uint64_t{1} << i;
  }
}

}  // namespace upright
