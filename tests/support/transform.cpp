#include "support/transform.h"

#include <cmath>

namespace upright {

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

}  // namespace upright
