#include "regions/transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "regions/reach.h"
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

namespace {

// The region prepared with the given cosine and sine of minus its angle.
PreparedRegion prepared_with(const Region& region, SineCosine turn) {
  PreparedRegion prepared{region.x,
                          region.y,
                          region.radius,
                          turn.cos,
                          turn.sin,
                          ((-region.angle) / pi) * 180,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  // Why these bounds hold: regions/reach.h. Other radii keep the exact test.
  const double r = region.radius;
  if (r >= reach::least_radius && r <= reach::most_radius) {
    prepared.reach_squared = (r * r) * (1 + reach::squared_slack);
    prepared.hold_squared = (r * r) * (1 - reach::held_slack);
  } else if (r >= 0 && r < reach::least_radius)
    prepared.reach_squared = 2 * (reach::speck * reach::speck);
  return prepared;
}

}  // namespace

SineCosine RegionPreparer::turn(double angle) {
  const auto bits = std::bit_cast<std::uint64_t>(angle);
  for (std::size_t k = 0; k < used_; ++k) {
    const std::size_t at = (next_ + entries_.size() - 1 - k) % entries_.size();
    if (entries_[at].bits == bits) return entries_[at].turn;
  }
  Entry& e = entries_[next_];
  e = {bits, sine_cosine(-angle)};
  next_ = (next_ + 1) % entries_.size();
  used_ = std::min(used_ + 1, entries_.size());
  return e.turn;
}

PreparedRegion RegionPreparer::operator()(const Region& region) {
  return prepared_with(region, turn(region.angle));
}

}  // namespace upright
