// The correctly rounded sine, cosine and root against values worked out apart from this code: a
// 2000-bit evaluation of the sine and cosine and exact integer square roots, each rounded to
// the nearest double. The tilts are typed ones where a platform's functions are a unit off:
// glibc's (with or without FMA) for most, MinGW-w64's for 45 and 90.

#include "regions/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "regions/region.h"
#include "regions/transform.h"
#include "support/hex.h"
#include "support/regions.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

using test::hex;

struct TiltCase {
  const char* tilt;  // degrees, as typed
  double sin, cos;   // of minus the tilt in radians
};

// The region's cosine and sine, worked out once, are the nearest doubles to the true values.
TEST(SineCosine, TypedTiltsGiveTheNearestDoubles) {
  const TiltCase cases[] = {
      {"45", -0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
      {"90", -0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
      {"303.7", 0x1.a9f5e404a547cp-1, 0x1.1c14919c83959p-1},
      {"-342", -0x1.3c6ef372fe953p-2, 0x1.e6f0e134454ffp-1},
      {"351", 0x1.4060b67a8537dp-3, 0x1.f9b24942fe45bp-1},
      {"283.6", 0x1.f1a4df4cf1d06p-1, 0x1.e192302d80f01p-3},
      {"223.1", 0x1.5dd60f6058d9dp-1, -0x1.75d7d475b7d3dp-1},
      {"43.7", -0x1.61bb56e1e9d93p-1, 0x1.7228bfef87325p-1},
      {"188.2", 0x1.241aa36dd4047p-3, -0x1.fac3f33c36d59p-1},
      {"-297", -0x1.c83201d3d2c6dp-1, 0x1.d0e2e2b44ddfep-2},
      {"33.333333333333336", -0x1.19593da358511p-1, 0x1.abc50ef4734a7p-1},
      {"1e10", 0x1.f838b8e3846f7p-1, 0x1.63a1a5720e16ep-3},
      {"-123456789.123456789", -0x1.44bc4f8cb0e22p-3, -0x1.f985ce05a18f6p-1},
  };
  for (const TiltCase& c : cases) {
    const double angle = (parse_number(c.tilt) / 180) * pi;
    const PreparedRegion prepared = prepare_region({0, 0, 1, angle});
    EXPECT_EQ(hex(prepared.sin_theta), hex(c.sin)) << c.tilt;
    EXPECT_EQ(hex(prepared.cos_theta), hex(c.cos)) << c.tilt;
    EXPECT_EQ(hex(sine_cosine_exact(-angle).sin), hex(c.sin)) << c.tilt;
    EXPECT_EQ(hex(sine_cosine_exact(-angle).cos), hex(c.cos)) << c.tilt;
  }
}

struct ArgumentCase {
  double x, sin, cos;
};

// Huge arguments, the double nearest a multiple of pi/2 of all, the edges of the two ways and
// of the short answers x and 1.
TEST(SineCosine, HardArgumentsGiveTheNearestDoubles) {
  const ArgumentCase cases[] = {
      {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61},
      {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
      {0x1.7e43c8800759cp+996, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
      {-0x1.fffffffffffffp+1023, -0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
      {0x1.0000000000001p-27, 0x1.0000000000001p-27, 0x1.0000000000000p+0},
      {0x1.fffffffffffffp-28, 0x1.fffffffffffffp-28, 0x1.0000000000000p+0},
      {0x1.0000000000000p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
      {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
      {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
      {0x1.0000000000000p+20, 0x1.526ccb2fc8656p-2, 0x1.e33ada92fe2aep-1},
      {0x1.0000000000001p+20, 0x1.526ccb338edb1p-2, 0x1.e33ada9254f48p-1},
      {0x1.6300000000000p+8, -0x1.f9bd0307d1de3p-16, -0x1.fffffffc18e4cp-1},
      {0x1.9639000000000p+16, -0x1.40efdf1eb8de7p-16, 0x1.fffffffe6da77p-1},
  };
  for (const ArgumentCase& c : cases) {
    for (const double sign : {1.0, -1.0}) {
      const SineCosine fast = sine_cosine(sign * c.x);
      const SineCosine exact = sine_cosine_exact(sign * c.x);
      EXPECT_EQ(hex(fast.sin), hex(sign * c.sin)) << hex(sign * c.x);
      EXPECT_EQ(hex(fast.cos), hex(c.cos)) << hex(sign * c.x);
      EXPECT_EQ(hex(exact.sin), hex(sign * c.sin)) << hex(sign * c.x);
      EXPECT_EQ(hex(exact.cos), hex(c.cos)) << hex(sign * c.x);
    }
  }
}

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// What the C library gives on Linux on x86: a NaN keeps its sign, an infinity gives the NaN that
// inf - inf makes there, -nan (upright's own on every processor), sin keeps the sign of a zero.
TEST(SineCosine, ZerosInfinitiesAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [x, nan_bits] : {std::pair{nan, bits(nan)}, std::pair{-nan, bits(-nan)},
                                    std::pair{inf, bits(-nan)}, std::pair{-inf, bits(-nan)}}) {
    EXPECT_EQ(bits(sine_cosine(x).sin), nan_bits) << hex(x);
    EXPECT_EQ(bits(sine_cosine(x).cos), nan_bits) << hex(x);
    EXPECT_EQ(bits(sine_cosine_exact(x).sin), nan_bits) << hex(x);
  }
  EXPECT_EQ(bits(sine_cosine(-0.0).sin), bits(-0.0));
  EXPECT_EQ(bits(sine_cosine(0.0).sin), bits(0.0));
  EXPECT_EQ(sine_cosine(-0.0).cos, 1.0);
  EXPECT_EQ(bits(sine_cosine(-4.9e-324).sin), bits(-4.9e-324));
}

struct RootCase {
  double dx, dy, root;
};

// Differences whose sum of squares has a root that a power function rounds the other way.
TEST(Distance, IsTheNearestDoubleToTheRoot) {
  const RootCase cases[] = {
      {1186.030121, 26.52, 0x1.2894e6b6b3fc4p+10},
      {1424.058421, 2349.921, 0x1.5777a81852c5ap+11},
      {364.676612, 2242.533, 0x1.1bffb69a404fbp+11},
      {815.43013, 529.851, 0x1.e63a37940e8d3p+9},
  };
  for (const RootCase& c : cases) {
    EXPECT_EQ(hex(distance(c.dx, c.dy, 0, 0)), hex(c.root)) << c.dx << " " << c.dy;
    EXPECT_EQ(hex(distance(-c.dx, c.dy, 0, 0)), hex(c.root)) << c.dx << " " << c.dy;
  }
  // A point snapped onto a circle, at the root's nearest double from its centre, is inside
  // however the build was made.
  const Region snapped{1000, 2000, 1311.092806134352, 0};
  EXPECT_EQ(hex(distance(1373.5307, 3256.7574, 1000, 2000)), hex(snapped.radius));
  EXPECT_TRUE(point_in_region(snapped, 1373.5307, 3256.7574));
  EXPECT_FALSE(point_in_region(snapped, 1373.5307, std::nextafter(3256.7574, 4000.0)));
}

}  // namespace
}  // namespace upright
