#include "regions/transform.h"

#include <cmath>
#include <limits>

#include "regions/trig.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace upright {
namespace {

// The correctly rounded square root: with SSE2 (every x86-64 build) its instruction itself, which
// an unoptimised build would otherwise leave to whatever the C library's sqrt does.
double root(double s) {
#if defined(__SSE2__)
  const __m128d v = _mm_set_sd(s);
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
#else
  return std::sqrt(s);
#endif
}

}  // namespace

// The squares as products and the root correctly rounded (a sum of squares is never negative;
// infinity and NaN give the same as a power of 0.5 would): a power function may be a unit off,
// and differently in each build.
double distance(double px, double py, double cx, double cy) {
  const double a = (px - cx) * (px - cx);
  const double b = (py - cy) * (py - cy);
  return root(b + a);
}

bool point_in_region(const Region& region, double px, double py) {
  return region.radius >= distance(px, py, region.x, region.y);
}

// transform_point and transform_direction are the plain form of PreparedRegion's move_point
// and move_direction, the cosine and sine worked out on every call. The run uses the prepared
// ones; these stay as the reference that the tests hold them against.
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

PreparedRegion prepare_region(const Region& region) {
  // Correctly rounded, so the same in every build and on every processor.
  const SineCosine turn = sine_cosine(-region.angle);
  PreparedRegion prepared{region, turn.cos, turn.sin, ((-region.angle) / pi) * 180,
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
