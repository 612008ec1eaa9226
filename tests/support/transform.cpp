#include "support/transform.h"

#include "regions/trig.h"

namespace upright {

// The cosine and sine worked out on every call, as the plain reading has them; the run's
// prepared moves must give the same bits.
Vector transform_point(const Region& region, double px, double py, double k) {
  const auto [s, c] = sine_cosine(-region.angle);
  const double dx = px - region.x;
  const double dy = py - region.y;
  return {((c * dx) - (s * dy)) * k + region.x, ((c * dy) + (s * dx)) * k + region.y};
}

Vector transform_direction(const Region& region, double u, double v, double k) {
  const auto [s, c] = sine_cosine(-region.angle);
  return {((c * u) - (s * v)) * k, ((s * u) + (c * v)) * k};
}

}  // namespace upright
