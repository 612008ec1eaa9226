#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pipeline/errors/errors.h"
#include "pipeline/tokens/tokens.h"
#include "regions/region.h"
#include "regions/transform.h"

namespace upright {
namespace {

double degrees(double d) {
  return (d / 180) * pi;
}

std::vector<Region> regions_of(std::vector<std::string_view> lines) {
  return collect_regions(lines);
}

void expect_region(const Region& r, double x, double y, double radius, double angle) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.radius, radius);
  EXPECT_EQ(r.angle, angle);
}

// 4 atan2(1, 1) in every build, its atan2 folded at compile time or not.
TEST(Pi, IsTheNearestDouble) {
  EXPECT_EQ(pi, 3.141592653589793);
  EXPECT_EQ(pi, 0x1.921fb54442d18p+1);
}

TEST(CollectRegions, OnlyCirclesWhoseLastLcLineIsExactlyLc9) {
  EXPECT_TRUE(regions_of({"ci 1 1 1", "lc1", "ci 2 2 2"}).empty());
  EXPECT_TRUE(regions_of({"lc9 ", "ci 1 1 1"}).empty());
  EXPECT_TRUE(regions_of({"lc90", "ci 1 1 1"}).empty());
  EXPECT_TRUE(regions_of({"LC9", "ci 1 1 1"}).empty());

  const auto r =
      regions_of({"lc9", "ci 1 1 1", " 0 0 1 1", "", "hq", "ci 2 2 2", "lc1", "ci 3 3 3"});
  ASSERT_EQ(r.size(), 2u);
  expect_region(r[0], 1, 1, 1, 0);
  expect_region(r[1], 2, 2, 2, 0);

  const auto twice = regions_of({"lc9", "ci 10 20 5 0 360 1 30", "ci 10 20 5 0 360 1 30"});
  ASSERT_EQ(twice.size(), 2u);
  expect_region(twice[0], 10, 20, 5, degrees(30));
  expect_region(twice[1], 10, 20, 5, degrees(30));
}

TEST(CollectRegions, MissingTiltComesFromTheFiller) {
  const std::pair<const char*, double> cases[] = {
      {"ci 1 2 3", 0},       {"ci 1 2 3 9", 1},           {"ci 1 2 3 9 9", 180},
      {"ci 1 2 3 9 9 9", 0}, {"ci 1 2 3 9 9 9 45", 45},   {"ci 1 2 3 9 9 9 45 7", 45},
      {"ci 1 2 3 ", 1},      {"ci 1 2 3 x y z -20", -20},
  };
  for (const auto& [line, tilt] : cases) {
    const auto r = regions_of({"lc9", line});
    ASSERT_EQ(r.size(), 1u) << line;
    expect_region(r[0], 1, 2, 3, degrees(tilt));
  }
}

TEST(CollectRegions, ShortCircleLinesMakeNoRegion) {
  EXPECT_TRUE(regions_of({"lc9", "ci", "ci 1", "ci 1 2", "cix"}).empty());
}

TEST(CollectRegions, FieldsFourToSixAreNotReadForARegion) {
  // Long lines, so that the one-pass reading is tried first and hands them on.
  for (const char* line : {"ci 10 20 30 0 deg 1 45", "ci 10 20 30 0 1e999 1 45",
                           "ci 10 20 30 0x1p5 360 +1 45", "ci 10 20 30 0 360 1e-999 45"}) {
    const auto r = regions_of({"lc9", line});
    ASSERT_EQ(r.size(), 1u) << line;
    expect_region(r[0], 10, 20, 30, degrees(45));
  }
}

TEST(CollectRegions, ALeadByteAtTheEndTakesTheFillerSpace) {
  // "5\x81" and the filler's space form one character, so the filler shifts by one field:
  // six fields give a tilt of 1 degree, not 180.
  const auto r = regions_of({"lc9", "ci 1 2 3 4 5\x81"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].angle, degrees(1));
  // Four fields and a trailing lead byte leave no field 7 at all.
  EXPECT_TRUE(regions_of({"lc9", "ci 1 2 3\x81"}).empty());
}

TEST(CollectRegions, AFailingRegionLineNamesItsLine) {
  const std::pair<std::vector<std::string_view>, std::string> cases[] = {
      {{"lc9", "x", "ci  1 2"}, "jwc_temp.txt:3: invalid stod argument"},
      {{"lc9", "ci 1 1e999 x"}, "jwc_temp.txt:2: stod argument out of range"},
      {{"lc9", "ci 1 2 3 4 5 6 deg"}, "jwc_temp.txt:2: invalid stod argument"},
  };
  for (const auto& [lines, message] : cases) {
    try {
      collect_regions(lines);
      ADD_FAILURE() << message;
    } catch (const LineError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(PointInRegion, EdgesAndNonNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Region r5{0, 0, 5, 0};
  EXPECT_TRUE(point_in_region(r5, 3, 4));
  EXPECT_FALSE(point_in_region(r5, 3, 4.000001));
  EXPECT_TRUE(point_in_region({1, 1, 0, 0}, 1, 1));
  EXPECT_FALSE(point_in_region({1, 1, 0, 0}, 1, 1.0000000001));
  EXPECT_FALSE(point_in_region({0, 0, -1, 0}, 0, 0));
  EXPECT_FALSE(point_in_region(r5, nan, 0));
  EXPECT_FALSE(point_in_region({nan, 0, 5, 0}, 0, 0));
  EXPECT_FALSE(point_in_region({0, 0, nan, 0}, 0, 0));
  EXPECT_TRUE(point_in_region({0, 0, inf, 0}, 1e300, 1e300));
  EXPECT_EQ(distance(3, 4, 0, 0), 5);
}

struct MoveCase {
  Region region;
  double k;
  double px, py;
  const char* x;
  const char* y;
};

TEST(TransformPoint, Moves) {
  const MoveCase cases[] = {
      {{0, 0, 100, degrees(30)}, 1, 10, 0, "8.660254", "-5.000000"},
      {{0, 0, 100, degrees(30)}, 1, 0, 10, "5.000000", "8.660254"},
      {{0, 0, 100, degrees(90)}, 1, 10, 0, "0.000000", "-10.000000"},
      {{0, 0, 100, 0}, 2, 10, 0, "20.000000", "0.000000"},
      {{0, 0, 100, 0}, 0, 10, 7, "0.000000", "0.000000"},
      {{0, 0, 100, 0}, -1, 10, 7, "-10.000000", "-7.000000"},
      {{5, 5, 10, degrees(30)}, 1, 15, 5, "13.660254", "0.000000"},
      {{100, 50, 10, 0}, 2, 105, 50, "110.000000", "50.000000"},
  };
  for (const auto& c : cases) {
    const Vector p = transform_point(c.region, c.px, c.py, c.k);
    EXPECT_EQ(format_number(p.x), c.x) << c.px << "," << c.py;
    EXPECT_EQ(format_number(p.y), c.y) << c.px << "," << c.py;
  }
  // 90 degrees leaves a rounding remainder in the first coordinate, not an exact zero.
  const Vector q = transform_point({0, 0, 100, degrees(90)}, 10, 0, 1);
  EXPECT_NE(q.x, 0.0);
  EXPECT_LT(std::fabs(q.x), 1e-15);
  // The centre stays put, up to the sign of a zero.
  const Vector c = transform_point({3, 4, 1, degrees(33.3)}, 3, 4, 2);
  EXPECT_EQ(c.x, 3);
  EXPECT_EQ(c.y, 4);
}

TEST(TransformDirection, IgnoresTheCentre) {
  const Vector d = transform_direction({50, -70, 1, degrees(90)}, 1, 0, 2);
  EXPECT_EQ(format_number(d.x), "0.000000");
  EXPECT_EQ(d.y, -2);
  const Vector e = transform_direction({0, 0, 1, degrees(30)}, 1, 0, 1);
  EXPECT_EQ(format_number(e.x), "0.866025");
  EXPECT_EQ(format_number(e.y), "-0.500000");
}

}  // namespace
}  // namespace upright
