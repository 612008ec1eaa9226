#pragma once
// The plain reading of the move back to the upright, the cosine and sine worked out on every
// call: the reference that the tests hold PreparedRegion's move_point and move_direction to.

#include "regions/region.h"
#include "regions/transform.h"

namespace upright {

// Turns the point about the region's centre by minus its angle, then scales it about the
// centre by k.
Vector transform_point(const Region& region, double px, double py, double k);

// Turns the vector by minus the region's angle and scales it by k; the centre plays no part.
Vector transform_direction(const Region& region, double u, double v, double k);

}  // namespace upright
