#include "regions/transform.h"

#include <cmath>
#include <limits>

namespace upright {

double distance(double px, double py, double cx, double cy) {
  const double a = std::pow(px - cx, 2.0);
  const double b = std::pow(py - cy, 2.0);
  return std::pow(b + a, 0.5);
}

bool point_in_region(const Region& region, double px, double py) {
  return region.radius >= distance(px, py, region.x, region.y);
}

PreparedRegion prepare_region(const Region& region) {
  const double theta = -region.angle;
  PreparedRegion prepared{region, std::cos(theta), std::sin(theta), ((-region.angle) / pi) * 180,
                          std::numeric_limits<double>::infinity()};
  // pow's squares and root are within a few units in the last place of the true values, and
  // a product or sum here is within half of one, so a point whose squared distance exceeds
  // r^2 by a relative 1e-8 is outside by any reckoning. Within these radii no square
  // overflows, and one that underflows only comes out smaller, which turns no point away that
  // the exact test takes; other radii (NaN, negative, infinite, huge) keep the exact test.
  // A smaller radius, 0 among them, holds no point more than 1.1e-140 away in x or in y (the
  // region index's bound_square shows why), and rounding keeps order, so no point whose
  // differences square and sum to more than twice 1.1e-140 squared.
  const double r = region.radius;
  constexpr double speck = 1.1e-140;
  if (r >= 1e-140 && r <= 1e140)
    prepared.reach_squared = (r * r) * (1 + 1e-8);
  else if (r >= 0 && r < 1e-140)
    prepared.reach_squared = 2 * (speck * speck);
  return prepared;
}

std::vector<PreparedRegion> prepare_regions(std::span<const Region> regions) {
  std::vector<PreparedRegion> prepared;
  prepared.reserve(regions.size());
  for (const Region& r : regions) prepared.push_back(prepare_region(r));
  return prepared;
}

}  // namespace upright
