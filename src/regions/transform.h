#pragma once
// Containment and the move back to the upright. Every operation is one rounded double
// operation in the order written, never fused; the root, sine and cosine are correctly rounded,
// so every build on every processor gives the same bits. How a record meets the regions (every
// region in list order, each seeing where the earlier ones left the record) is
// RegionIndex::walk's, in regions/region_index.h.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "regions/region.h"
#include "regions/trig.h"

namespace upright {

struct Vector {
  double x;
  double y;
};

// x as the operation that made it rounded it, out of the optimiser's sight: a product so held
// is never fused into the sum it feeds, whatever instructions the processor has and whatever
// flags the build was given. (GCC 12 for a processor with FMA turns the pair
// c*dx - s*dy, c*dy + s*dx into one multiply-add-subtract, contraction off or not.) The barrier
// itself is no instruction.
[[gnu::always_inline]] inline double rounded(double x) {
#if defined(__SSE2__)
  asm("" : "+x"(x));
#elif defined(__aarch64__)
  asm("" : "+w"(x));
#else
  asm("" : "+m"(x));
#endif
  return x;
}

// a + b, a - b and a * b, a NaN result as upright defines it: an operation that meets a NaN
// gives its first NaN operand as written, sign and all; one that makes a NaN of numbers alone
// (infinity minus infinity, zero times infinity) gives -nan. The processor gives the NaN of
// whichever operand its instruction takes first, and a compiler may swap the operands of a sum
// or a product, so these decide it themselves. Slower: for results found to be NaN.
double nan_sum(double a, double b);
double nan_difference(double a, double b);
double nan_product(double a, double b);

// What a region of this angle (radians) adds to the tilt of a circle it takes: minus the angle
// in degrees, ((-angle) / pi) * 180; of a NaN angle that NaN with its sign turned, as the rule
// has it.
double tilt_change_for(double angle);

// sqrt((py - cy)^2 + (px - cx)^2), the squares as products.
double distance(double px, double py, double cx, double cy);

// Inclusive: a point on the circle is inside. False whenever a value is not a number.
bool point_in_region(const Region& region, double px, double py);

// A region with what every record asks of it worked out once: the cosine and sine of minus its
// angle, the change a hit makes to a circle's tilt, and bounds on the squared distance beyond
// which a point is surely outside and within which it is surely inside. The angle itself is
// not kept: nothing asks for it once these are worked out. One cache line each, as a point's
// candidates lie anywhere in the list and a million regions are held at once.
struct alignas(64) PreparedRegion {
  double x, y;  // the centre
  double radius;
  double cos_theta;
  double sin_theta;
  double tilt_change;
  double reach_squared;
  double hold_squared;

  // The same answer as point_in_region(region, px, py). Most points far outside are turned
  // away by one bound and most points well inside taken by the other; only the points near
  // the circle get the exact test.
  bool contains(double px, double py) const {
    const double dx = px - x;
    const double dy = py - y;
    // The very sum whose root the exact test takes. A NaN compares false with both bounds and
    // goes on to the exact test, which says no.
    const double squared = dx * dx + dy * dy;
    if (squared > reach_squared) return false;
    if (squared <= hold_squared) return true;
    // The exact test on the region's circle, whose angle plays no part.
    return point_in_region({x, y, radius, 0}, px, py);
  }

  // Turns the point about the region's centre by minus its angle, then scales it about the
  // centre by k. The cosine and sine are worked out once per region; tests/support holds the
  // plain reading (transform_point) that works them out on every call, with the same
  // operations in the same order, so the same results.
  Vector move_point(double px, double py, double k) const {
    const double c = cos_theta;
    const double s = sin_theta;
    const double dx = px - x;
    const double dy = py - y;
    return {rounded((rounded(c * dx) - rounded(s * dy)) * k) + x,
            rounded((rounded(c * dy) + rounded(s * dx)) * k) + y};
  }
  // Turns the vector by minus the region's angle and scales it by k; the centre plays no part
  // (tests/support: transform_direction).
  Vector move_direction(double u, double v, double k) const {
    const double c = cos_theta;
    const double s = sin_theta;
    return {(rounded(c * u) - rounded(s * v)) * k, (rounded(s * u) + rounded(c * v)) * k};
  }
  // move_point and move_direction an operation at a time, each NaN as nan_sum and its kin give
  // it: for a record whose moves came out with a NaN.
  Vector move_point_by_rule(double px, double py, double k) const;
  Vector move_direction_by_rule(double u, double v, double k) const;
};
static_assert(sizeof(PreparedRegion) == 64);

// Prepares regions one after another, each with its cosine, sine, tilt change and reach worked
// out (the cosine and sine correctly rounded, so the same in every build and on every
// processor), keeping the pairs of the last few tilts met by the angle's bits: a drawing's
// regions mostly share a few tilts, and a correctly rounded pair costs some 500 instructions.
// The same bits give the same pair, so a pair looked up is the pair worked out.
class RegionPreparer {
 public:
  PreparedRegion operator()(const Region& region);

 private:
  SineCosine turn(double angle);

  struct Entry {
    std::uint64_t bits;
    SineCosine turn;
  };
  // Looked up one by one, the most recent first: a hash of so few keys would make some share a
  // slot.
  std::array<Entry, 16> entries_{};
  std::size_t next_ = 0;  // where the next pair goes, the oldest once all are used
  std::size_t used_ = 0;
};

}  // namespace upright
