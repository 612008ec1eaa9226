#pragma once
// Containment and the move back to the upright. Every operation is one rounded double
// operation in the order written; squares and roots go through pow, never fused.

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

}  // namespace upright
