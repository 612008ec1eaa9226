#pragma once
// Every field of a prepared region as hexfloats, so that a zero's sign and a NaN count.

#include <string>

#include "regions/transform.h"
#include "support/hex.h"

namespace upright::test {

inline std::string fields(const PreparedRegion& r) {
  return hex(r.x) + " " + hex(r.y) + " " + hex(r.radius) + " " + hex(r.cos_theta) + " " +
         hex(r.sin_theta) + " " + hex(r.tilt_change) + " " + hex(r.reach_squared) + " " +
         hex(r.hold_squared);
}

}  // namespace upright::test
