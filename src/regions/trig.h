#pragma once
// The sine and cosine of an angle in radians, each correctly rounded: the double nearest to the
// true value. Every build on every processor computes them with the same operations on doubles
// and integers and no function of the C library, so every build gets the same bits.

#include <cmath>
#include <limits>

namespace upright {

struct SineCosine {
  double sin;
  double cos;
};

// sin x and cos x rounded to nearest; not_finite_turn(x) for an infinite or NaN x.
SineCosine sine_cosine(double x);

// The sine and cosine of an infinite or NaN x: a NaN x itself, and for an infinity the NaN made
// of numbers alone, -nan, on every processor (x - x gives the processor's own, positive on some).
inline double not_finite_turn(double x) {
  return std::isnan(x) ? x : -std::numeric_limits<double>::quiet_NaN();
}

// The same, always by the multi-precision evaluation that sine_cosine falls back on where its
// double-double estimate cannot decide the rounding. For the tests, which hold the two together.
SineCosine sine_cosine_exact(double x);

// sin x and cos x from sin r and cos r, where x = r + quadrant * pi/2 (quadrant 0 to 3).
inline SineCosine by_quadrant(int quadrant, double sin_r, double cos_r) {
  switch (quadrant) {
    case 0:
      return {sin_r, cos_r};
    case 1:
      return {cos_r, -sin_r};
    case 2:
      return {-sin_r, -cos_r};
    default:
      return {-cos_r, sin_r};
  }
}

}  // namespace upright
