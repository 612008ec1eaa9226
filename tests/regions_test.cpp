#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "regions/region.h"
#include "regions/region_index.h"
#include "regions/region_list.h"
#include "regions/transform.h"
#include "support/code_pages.h"
#include "support/hex.h"
#include "support/region_fields.h"
#include "support/transform.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

using test::fields;

double degrees(double d) {
  return (d / 180) * pi;
}

// 4 atan2(1, 1) in every build, its atan2 folded at compile time or not.
TEST(Pi, IsTheNearestDouble) {
  EXPECT_EQ(pi, 3.141592653589793);
  EXPECT_EQ(pi, 0x1.921fb54442d18p+1);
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

// The held square takes no point the exact test turns away: points at the edge of the held
// square, and at the circle, with centres at 0 and far from it, and radii at both ends of the
// range the bounds cover.
TEST(PreparedRegion, BoundsAgreeWithTheExactTestAtTheirEdges) {
  for (const double radius : {1e-140, 3e-9, 1.0, 3694.0, 3323.54323880155, 1e140})
    for (const double cx : {0.0, 12345.678, -1e7}) {
      const PreparedRegion r = prepare_region({cx, 0, radius, 0});
      ASSERT_LT(r.hold_squared, radius * radius);
      for (const double edge : {std::sqrt(r.hold_squared), std::sqrt(r.reach_squared), radius}) {
        double d = edge;
        for (int k = 0; k < 64; ++k) d = std::nextafter(d, 0.0);
        for (int k = 0; k < 128; ++k, d = std::nextafter(d, 2 * edge))
          for (const double px : {cx + d, cx - d})
            ASSERT_EQ(r.contains(px, 0), point_in_region({cx, 0, radius, 0}, px, 0))
                << radius << " " << cx << " " << px;
      }
    }
}

// Regions prepared together share the sine and cosine of a tilt met before: with more tilts
// than are kept at once, met again in a changing order, zeros of both signs, NaNs and
// neighbouring doubles side by side among them, each region comes out as prepared alone.
TEST(PrepareRegions, SharedTiltsGiveWhatEachRegionAloneGives) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> tilts = {0.0,  -0.0, nan, -nan, degrees(30), std::nextafter(degrees(30), 1.0),
                               1e300};
  for (int i = 0; i < 40; ++i) tilts.push_back(degrees(7.5 * i - 150));
  std::vector<Region> regions;
  for (std::size_t i = 0; i < 600; ++i) {
    const auto v = static_cast<double>(i);
    // A window of 12 tilts, met again and again, that moves on by one every 60 regions.
    regions.push_back({v, -v, 1 + v, tilts[(i % 12 + i / 60) % tilts.size()]});
  }
  const RegionList prepared = prepare_regions(regions);
  ASSERT_EQ(prepared.size(), regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i)
    ASSERT_EQ(fields(prepared[i]), fields(prepare_region(regions[i]))) << i;
}

// A list that grows by moving its pages keeps every region where it was put, aligned to its
// cache line, through appends that cross its capacity, room asked for ahead and given back,
// and moves.
TEST(RegionList, GrowingKeepsEveryRegion) {
  const auto region = [](std::size_t i) {
    const auto v = static_cast<double>(i);
    return prepare_region({v, -v, v + 1, degrees(v)});
  };
  RegionList list;
  std::vector<PreparedRegion> expected;
  for (std::size_t i = 0; i < 3000; ++i) {
    list.push_back(region(i));
    expected.push_back(region(i));
  }
  RegionList other;
  other.reserve_if_free(10);
  std::vector<PreparedRegion> appended;
  for (std::size_t i = 3000; i < 3100; ++i) {
    other.push_back(region(i));
    appended.push_back(region(i));
  }
  // Cut to its last page, it keeps its regions, and grows again.
  other.shrink_to_fit();
  EXPECT_GE(other.capacity(), other.size());
  RegionList unused;
  unused.reserve_if_free(1000);
  unused.shrink_to_fit();
  EXPECT_TRUE(unused.empty());
  unused.push_back(region(0));
  EXPECT_EQ(fields(unused[0]), fields(region(0)));
  // Past the list's capacity again and again.
  for (int round = 0; round < 40; ++round) {
    list.append(other);
    if (round == 20) list.shrink_to_fit();
    expected.insert(expected.end(), appended.begin(), appended.end());
  }
  RegionList moved(std::move(list));
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(moved.size(), 3000u + 40 * 100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved.data()) % alignof(PreparedRegion), 0u);
  for (std::size_t i = 0; i < moved.size(); ++i)
    ASSERT_EQ(fields(moved[i]), fields(expected[i])) << i;
}

// An index built from a prepared list it takes is the index built from a view of the plain
// list, and takes the list's room rather than a copy.
TEST(RegionIndex, TakingTheListBuildsTheSameIndex) {
  std::vector<Region> regions;
  for (int i = 0; i < 3000; ++i)
    regions.push_back({(i % 60) * 100.0, (i / 60) * 80.0, 30.0 + i % 70, degrees(i % 9 * 10)});
  regions[7] = {1000, 1000, 1e6, 0};  // dwarfs the grid
  regions[8] = {0, 0, std::numeric_limits<double>::quiet_NaN(), 0};
  regions[9] = {0, 0, -1, 0};
  const RegionIndex viewed = index_of(regions);
  RegionList list = prepare_regions(regions);
  const PreparedRegion* const room = list.data();
  const RegionIndex taken(std::move(list));
  EXPECT_EQ(taken.regions().data(), room);
  ASSERT_EQ(taken.regions().size(), regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i)
    ASSERT_EQ(fields(taken.regions()[i]), fields(viewed.regions()[i])) << i;
  EXPECT_EQ(std::vector<std::uint32_t>(taken.everywhere().begin(), taken.everywhere().end()),
            std::vector<std::uint32_t>(viewed.everywhere().begin(), viewed.everywhere().end()));
  const GridShape& a = taken.grid();
  const GridShape& b = viewed.grid();
  EXPECT_EQ(std::vector<double>({a.x0, a.y0, a.x_scale, a.y_scale}),
            std::vector<double>({b.x0, b.y0, b.x_scale, b.y_scale}));
  EXPECT_EQ(std::pair(a.columns, a.rows), std::pair(b.columns, b.rows));
  for (double x = -500; x < 6500; x += 37)
    for (double y = -500; y < 5000; y += 41) {
      const auto p = taken.bounded_candidates({x, y});
      const auto q = viewed.bounded_candidates({x, y});
      ASSERT_EQ(std::vector<std::uint32_t>(p.begin(), p.end()),
                std::vector<std::uint32_t>(q.begin(), q.end()))
          << x << " " << y;
    }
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
