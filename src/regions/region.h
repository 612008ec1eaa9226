#pragma once
// Rotation regions: a centre, a radius and a tilt. Reading them from the drawing's lines is the
// records' part (records/region_lines.h); here they are geometry alone.

namespace upright {

// One rotation region: centre, radius in drawing units, tilt in radians.
struct Region {
  double x;
  double y;
  double radius;
  double angle;
};

// 4 × atan2(1, 1): the double nearest to π.
extern const double pi;

}  // namespace upright
