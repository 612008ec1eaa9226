#include "support/transform.h"

#include "regions/trig.h"

namespace upright {

// The cosine and sine worked out on every call, as the plain reading has them, and every
// operation one call in the order written, a NaN as the rule gives it; the run's prepared
// moves must give the same bits.
Vector transform_point(const Region& region, double px, double py, double k) {
  const auto [s, c] = sine_cosine(-region.angle);
  const double dx = nan_difference(px, region.x);
  const double dy = nan_difference(py, region.y);
  const double u = nan_difference(nan_product(c, dx), nan_product(s, dy));
  const double v = nan_sum(nan_product(c, dy), nan_product(s, dx));
  return {nan_sum(nan_product(u, k), region.x), nan_sum(nan_product(v, k), region.y)};
}

Vector transform_direction(const Region& region, double u, double v, double k) {
  const auto [s, c] = sine_cosine(-region.angle);
  return {nan_product(nan_difference(nan_product(c, u), nan_product(s, v)), k),
          nan_product(nan_sum(nan_product(s, u), nan_product(c, v)), k)};
}

}  // namespace upright
