#include "regions/transform.h"

#include <cmath>
#include <limits>

#include "regions/reach.h"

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
  // Why these bounds hold: regions/reach.h. Other radii keep the exact test.
  const double r = region.radius;
  if (r >= reach::least_radius && r <= reach::most_radius)
    prepared.reach_squared = (r * r) * (1 + reach::squared_slack);
  else if (r >= 0 && r < reach::least_radius)
    prepared.reach_squared = 2 * (reach::speck * reach::speck);
  return prepared;
}

std::vector<PreparedRegion> prepare_regions(std::span<const Region> regions) {
  std::vector<PreparedRegion> prepared;
  prepared.reserve(regions.size());
  for (const Region& r : regions) prepared.push_back(prepare_region(r));
  return prepared;
}

}  // namespace upright
