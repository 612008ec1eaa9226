#include "records/region_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "regions/region.h"
#include "support/code_pages.h"
#include "support/failures.h"
#include "support/region_fields.h"
#include "support/regions.h"

namespace upright {
namespace {

double degrees(double d) {
  return (d / 180) * pi;
}

// The regions of lines read by the program's own reader, as one piece with nothing above it,
// held to the plain reading of the list.
RegionList regions_of(std::vector<std::string_view> lines) {
  PieceRegions piece(test::shift_jis, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) piece.add(i + 1, lines[i]);
  piece.finish();
  RegionList regions;
  piece.join(false, 0, regions);
  const RegionList plain = prepare_regions(collect_regions(lines, test::shift_jis));
  EXPECT_EQ(regions.size(), plain.size());
  for (std::size_t i = 0; i < std::min(regions.size(), plain.size()); ++i)
    EXPECT_EQ(test::fields(regions[i]), test::fields(plain[i])) << i;
  return regions;
}

void expect_region(const PreparedRegion& r, double x, double y, double radius, double angle) {
  EXPECT_EQ(test::fields(r), test::fields(prepare_region({x, y, radius, angle})));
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
  expect_region(r[0], 1, 2, 3, degrees(1));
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
    test::expect_failure(message, [&] { collect_regions(lines, test::shift_jis); });
    test::expect_failure(message, [&] { regions_of(lines); });
  }
}

// A piece is read before the lines above it are known: its lines before its first "lc" line
// count, failing ones included, only when "lc9" stands over its start, and the piece tells
// what stands over its end. Line numbers go on from the lines before the piece.
TEST(PieceRegions, TheLinesBeforeTheFirstLcLineWaitForWhatStandsAbove) {
  struct Case {
    std::vector<std::string_view> lines;
    bool under_lc9;       // over the piece's start
    std::size_t regions;  // joined, when nothing fails
    bool under_lc9_at_end;
    const char* failure;  // the message, or nullptr
  };
  const Case cases[] = {
      {{"ci 1 1 1", "lc1", "ci 2 2 2"}, true, 1, false, nullptr},
      {{"ci 1 1 1", "lc1", "ci 2 2 2"}, false, 0, false, nullptr},
      {{"ci 1 1 1", "lc9", "ci 2 2 2"}, true, 2, true, nullptr},
      {{"ci 1 1 1", "lc9", "ci 2 2 2"}, false, 1, true, nullptr},
      {{"ci 1 1 1", "pt 1 2"}, true, 1, true, nullptr},
      {{"ci 1 1 1", "pt 1 2"}, false, 0, false, nullptr},
      {{"ci 1 x 1", "lc1"}, true, 0, false, "jwc_temp.txt:11: invalid stod argument"},
      {{"ci 1 x 1", "lc1"}, false, 0, false, nullptr},
      {{"lc9", "ci 1 1e999 1", "ci 1 x 1"},
       false,
       0,
       true,
       "jwc_temp.txt:12: stod argument out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines.front() << ", " << c.lines.size()
                                    << " lines, under lc9: " << c.under_lc9);
    PieceRegions piece(test::shift_jis, 0);
    for (std::size_t i = 0; i < c.lines.size(); ++i) piece.add(i + 1, c.lines[i]);
    piece.finish();
    RegionList regions;
    if (c.failure) {
      test::expect_failure(c.failure, [&] { piece.join(c.under_lc9, 10, regions); });
      continue;
    }
    EXPECT_EQ(piece.join(c.under_lc9, 10, regions), c.under_lc9_at_end);
    EXPECT_EQ(regions.size(), c.regions);
  }
}

}  // namespace
}  // namespace upright
