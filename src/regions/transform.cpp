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

namespace {

// The NaN of an operation on a and b that gave one: the first NaN operand, else -nan.
double nan_of(double a, double b) {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  return -std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double nan_sum(double a, double b) {
  const double result = a + b;
  return std::isnan(result) ? nan_of(a, b) : result;
}

double nan_difference(double a, double b) {
  const double result = a - b;
  return std::isnan(result) ? nan_of(a, b) : result;
}

double nan_product(double a, double b) {
  const double result = rounded(a * b);
  return std::isnan(result) ? nan_of(a, b) : result;
}

// The operations of move_point in its order, each a call of its own, so none is fused or
// reordered.
Vector PreparedRegion::move_point_by_rule(double px, double py, double k) const {
  const double c = cos_theta;
  const double s = sin_theta;
  const double dx = nan_difference(px, x);
  const double dy = nan_difference(py, y);
  const double u = nan_difference(nan_product(c, dx), nan_product(s, dy));
  const double v = nan_sum(nan_product(c, dy), nan_product(s, dx));
  return {nan_sum(nan_product(u, k), x), nan_sum(nan_product(v, k), y)};
}

Vector PreparedRegion::move_direction_by_rule(double u, double v, double k) const {
  const double c = cos_theta;
  const double s = sin_theta;
  return {nan_product(nan_difference(nan_product(c, u), nan_product(s, v)), k),
          nan_product(nan_sum(nan_product(s, u), nan_product(c, v)), k)};
}

bool point_in_region(const Region& region, double px, double py) {
  return region.radius >= distance(px, py, region.x, region.y);
}

double tilt_change_for(double angle) {
  const double change = ((-angle) / pi) * 180;
  // A compiler may fold the negation into the division (angle / -pi), which keeps the sign.
  return std::isnan(change) ? -angle : change;
}

namespace {

// The region prepared with the given cosine and sine of minus its angle.
PreparedRegion prepared_with(const Region& region, SineCosine turn) {
  PreparedRegion prepared{region.x,
                          region.y,
                          region.radius,
                          turn.cos,
                          turn.sin,
                          tilt_change_for(region.angle),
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
