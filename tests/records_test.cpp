/*
 * Tests rewrite_line, which takes one line, an ordered region list, a scale k and the Shift JIS
 * code page, and returns the line with its coordinates moved or leaves it as it was. Every table
 * goes through check, so one wrong case is reported with its input line and the rest still run.
 * The tables are grouped by record kind: segments start with a space, circles with "ci", text with
 * "ch", "cs" or "cv", and points with "pt". The last test feeds malformed lines with no regions
 * and expects the matching ReadFault.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/passes/dispatch.h"
#include "regions/region.h"
#include "support/code_pages.h"
#include "support/failures.h"
#include "support/faults.h"
#include "support/rewriters.h"
#include "tokens/codepage.h"

namespace upright {
namespace {

// Centre, radius and tilt in degrees, turned into a Region as the first pass does.
Region region(double x, double y, double radius, double tilt) {
  // Dividing before multiplying gives the same bits as the first pass's arithmetic, so results
  // compare exactly: 30 becomes (30 / 180) * pi = pi / 6.
  return {x, y, radius, (tilt / 180) * pi};
}

// A complete quoted text field, quotes included, to append to text records.
const std::string Q = "\"T\"";

// One table row: regions in the order rewrite_line applies them, scale k, input line and expected
// output.
struct Case {
  std::vector<Region> regions;
  double k;
  std::string line;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_line(c.line, c.regions, c.k, test::shift_jis), c.expected)
        << "line '" << c.line << "'";
}

// Untilted regions at the origin; a point at exactly the radius, such as (10, 0) in origin10,
// counts as inside.
const Region origin10 = region(0, 0, 10, 0);
const Region origin100 = region(0, 0, 100, 0);

// Only the exact lowercase "hq" changes, to "hd". Kinds are case-sensitive and must start the
// line, so "CI", "\tci", "Pt" and "hq " pass through.
TEST(RewriteLine, LinesOfNoRecordKind) {
  check({
      {{origin100}, 2, "hq", "hd"},
      {{origin100}, 2, "hd", "hd"},
      {{origin100}, 2, "HQ", "HQ"},
      {{origin100}, 2, "hq ", "hq "},
      {{origin100}, 2, "", ""},
      {{origin100}, 2, "c", "c"},
      {{origin100}, 2, "lc9", "lc9"},
      {{origin100}, 2, "CI 1 2 3", "CI 1 2 3"},
      {{origin100}, 2, "\tci 1 2 3", "\tci 1 2 3"},
      {{origin100}, 2, "cx 1 2 3 4", "cx 1 2 3 4"},
      {{origin100}, 2, "Pt 1 2", "Pt 1 2"},
  });
}

// Lines with too few fields for their kind come back untouched.
TEST(RewriteLine, ShortRecordLinesComeBackUnchanged) {
  check({
      {{origin100}, 2, " ", " "},
      {{origin100}, 2, " hq", " hq"},
      {{origin100}, 2, " 1 2 3", " 1 2 3"},
      {{origin100}, 2, "ci", "ci"},
      {{origin100}, 2, "ci 1 2", "ci 1 2"},
      {{origin100}, 2, "ci 1 2 3\x81", "ci 1 2 3\x81"},
      {{origin100}, 2, "ch 1 2 3", "ch 1 2 3"},
      {{origin100}, 2, "ch 1 2 \"T\"", "ch 1 2 \"T\""},  // the count decides before the quote
      {{origin100}, 2, "pt", "pt"},
      {{origin100}, 2, "pt 5", "pt 5"},
  });
}

// Each region in turn rewrites the segment only when both ends lie in it, and the next region sees
// that result. With {a, b} and k = 2, a maps 6 and 7 to 12 and 14, which are then inside b, so b
// maps them to 15 + 2 * (12 - 15) = 9 and 13. With {b, a}, b misses 6, and a alone gives 12 and
// 14.
TEST(RewriteSegment, Cases) {
  const Region a = origin10, b = region(15, 0, 3, 0);
  check({
      {{origin10}, 1, " 0 0 10 0", " 0.000000 0.000000 10.000000 0.000000"},
      {{origin10}, 1, " 0 0 10 0.5", " 0 0 10 0.5"},
      {{origin10}, 1, " 1 2 3 4 7", " 1.000000 2.000000 3.000000 4.000000"},
      {{origin10}, 2, " 1 2 3 4", " 2.000000 4.000000 6.000000 8.000000"},
      {{region(0, 0, 10, 90)}, 1, " 0 0 10 0", " 0.000000 0.000000 0.000000 -10.000000"},
      {{region(5, 5, 10, 30)}, 1, " 5 5 15 5", " 5.000000 5.000000 13.660254 0.000000"},
      {{a, b}, 2, " 6 0 7 0", " 9.000000 0.000000 13.000000 0.000000"},
      {{b, a}, 2, " 6 0 7 0", " 12.000000 0.000000 14.000000 0.000000"},
      {{a, b}, 1, " 0 0 15 0", " 0 0 15 0"},  // each end in a different region only
      {{}, 2, " 1 2 3 4", " 1 2 3 4"},
      {{origin10}, 1, " 1x 2 3 4", " 1.000000 2.000000 3.000000 4.000000"},
      {{}, 1, " 1x 2 3 4 ", " 1x 2 3 4 "},
  });
}

// The centre decides containment. The radius is scaled by k, and field 7, the tilt, has the
// region's tilt taken off, so 90 - 90 prints 0. Fewer than seven fields are completed from a
// filler, and fields beyond seven are dropped.
TEST(RewriteCircle, Cases) {
  check({
      {{origin100}, 1, "ci 10 20 5", "ci 10.000000 20.000000 5.000000 "},
      {{region(0, 0, 100, 90)},
       1,
       "ci 10 0 5 0 360 1 90",
       "ci 0.000000 -10.000000 5.000000 0.000000 360.000000 1.000000 0.000000"},
      {{region(0, 0, 100, 90)},
       1,
       "ci 0 0 100 0 360 1 90",
       "ci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000"},
      {{region(0, 0, 10, 33.3)},
       1,
       "ci 0 0 10 0 360 1 33.3",
       "ci 0.000000 0.000000 10.000000 0.000000 360.000000 1.000000 -0.000000"},
      {{region(0, 0, 10, 30)},
       1,
       "ci 0 0 10 0 360 1 30",
       "ci 0.000000 0.000000 10.000000 0.000000 360.000000 1.000000 0.000000"},
      {{origin100, origin100}, 2, "ci 10 0 5", "ci 40.000000 0.000000 20.000000 "},
      {{origin100, region(12, 0, 1, 0)}, 2, "ci 6 0 5", "ci 12.000000 0.000000 20.000000 "},
      {{origin100, region(12, 0, 1, 0)}, 1, "ci 10 0 5", "ci 10.000000 0.000000 5.000000 "},
      {{origin100},
       1,
       "ci 1 2 3 45",
       "ci 1.000000 2.000000 3.000000 45.000000 0.000000 180.000000 1.000000"},
      {{origin100},
       1,
       "ci 1 2 3 4 5",
       "ci 1.000000 2.000000 3.000000 4.000000 5.000000 0.000000 180.000000"},
      {{origin100},
       1,
       "ci 1 2 3 4 5 6 7 8 9",
       "ci 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000"},
      {{origin100}, 1, "circle 1 2 3", "ci 1.000000 2.000000 3.000000 "},
      {{}, 1, "circle 1 2 3", "circle 1 2 3"},
      {{region(0, 0, -5, 0)}, 1, "ci 0 0 -5", "ci 0 0 -5"},
      {{origin100}, -2, "ci 1 0 5", "ci -2.000000 0.000000 -10.000000 "},
      {{origin100}, 0, "ci 1 2 5", "ci 0.000000 0.000000 0.000000 "},
      {{origin100}, 1, "ci 500 0 5 1 2 3 4 x y", "ci 500 0 5 1 2 3 4 x y"},
      // A lead byte at the end takes the filler's first space: the filler moves up one field.
      {{origin100},
       1,
       "ci 1 2 3 4 5\x81",
       "ci 1.000000 2.000000 3.000000 4.000000 5.000000 180.000000 1.000000"},
      {{origin100}, 1, "ci 1 2 3\x81", "ci 1 2 3\x81"},
  });
}

// The anchor is moved like a point, but the direction in fields 3 and 4 is only rotated and
// scaled: at 30 degrees, (1, 0) becomes (0.866025, -0.5). Everything from the first quote on is
// copied as it stands.
TEST(RewriteText, Cases) {
  const Region r30 = region(0, 0, 100, 30);
  check({
      {{}, 1, "ch 1 2 3 4 \"a  b\" ", "ch 1 2 3 4 \"a  b\" "},
      {{r30}, 1, "ch 500 0 1 0 \"a  b\" ", "ch 500 0 1 0 \"a  b\" "},
      {{r30}, 1, "ch 10 0 1 0 " + Q, "ch 8.660254 -5.000000 0.866025 -0.500000 " + Q},
      {{region(0, 0, 100, 90)},
       1,
       "ch 10 0 1 0 " + Q,
       "ch 0.000000 -10.000000 0.000000 -1.000000 " + Q},
      {{origin100},
       2,
       "cs 10 20 2 0 7 " + Q + " tail",
       "cs 20.000000 40.000000 4.000000 0.000000 " + Q + " tail"},
      {{r30, r30}, 2, "cv 10 0 1 0 " + Q, "cv 20.000000 -34.641016 2.000000 -3.464102 " + Q},
      {{origin100}, 1, "ch 1 2 3 4 \"\"", "ch 1.000000 2.000000 3.000000 4.000000 \"\""},
      {{region(50, 50, 100, 90)},
       1,
       "chx 50 50 1 0 \"\x82\xa0 \x81\"",
       "chx 50.000000 50.000000 0.000000 -1.000000 \"\x82\xa0 \x81\""},
      {{origin100}, 1, "ch 1 2 3 4\"x\" y", "ch 1.000000 2.000000 3.000000 4.000000 \"x\" y"},
      {{region(0, 0, 5, 0)}, 1, "ch 3 4 0 0 " + Q, "ch 3.000000 4.000000 0.000000 0.000000 " + Q},
      // The quoted text starts at the first quote wherever it stands: in field 0, which is
      // copied too, or in a number field.
      {{origin100},
       1,
       "ch\"x 1 2 3 4 y",
       "ch\"x 1.000000 2.000000 3.000000 4.000000 \"x 1 2 3 4 y"},
      {{origin100}, 1, "cv 1 2\"x 3 4 5", "cv 1.000000 2.000000 3.000000 4.000000 \"x 3 4 5"},
      {{origin100}, 1, "cs 1 2 3 4\"", "cs 1.000000 2.000000 3.000000 4.000000 \""},
  });
}

// NaN coordinates lie in no region, so "pt nan 2" is left unchanged. Trailing spaces and any third
// field are dropped from the output.
TEST(RewritePoint, Cases) {
  const Region a = origin10, b = region(8, 0, 3, 0);
  check({
      {{region(0, 0, 5, 0)}, 1, "pt 3 4", "pt 3.000000 4.000000"},
      {{region(0, 0, 5, 0)}, 1, "pt 3 4.000001", "pt 3 4.000001"},
      {{region(0, 0, 5, 0)}, 1, "pt 1 2 7", "pt 1.000000 2.000000"},
      {{region(0, 0, 100, 90)}, 1, "pt 10 20 5", "pt 20.000000 -10.000000"},
      {{region(0, 0, 100, 30)}, 1, "pt 10 0", "pt 8.660254 -5.000000"},
      {{region(100, 50, 10, 0)}, 2, "pt 105 50", "pt 110.000000 50.000000"},
      {{a, b}, 2, "pt 4 1", "pt 8.000000 4.000000"},
      {{b, a}, 2, "pt 4 1", "pt 8.000000 2.000000"},
      {{b}, 2, "pt 4 1", "pt 4 1"},
      {{}, 1, "pt 1 2 7", "pt 1 2 7"},
      {{a}, 1, "pt 1 2  ", "pt 1.000000 2.000000"},
      {{a}, 1, "ptx 1 2", "ptx 1.000000 2.000000"},
      {{a}, 1, "pt nan 2", "pt nan 2"},
  });
}

// The region list is empty, so every fault here comes from reading the fields. An empty field,
// made by a doubled or trailing space, is not_a_number.
TEST(RewriteLine, FailuresBeforeAnyRegionIsLookedAt) {
  using F = ReadFault;
  const std::pair<std::string, ReadFault> cases[] = {
      {" a 2 3 4", F::not_a_number},         {"  1 2 3 4", F::not_a_number},
      {" 1 2 3 1e999", F::out_of_range},     {"ci 1 2 3 ", F::not_a_number},
      {"ci 1 2 3 4 5 6 x", F::not_a_number}, {"ci 1 2 3 4 5 6 1e-999", F::out_of_range},
      {"ch 1 2 3 4", F::without_quote},      {"ch 1 2 3 x " + Q, F::not_a_number},
      {"cv 1 2 3 x", F::not_a_number},  // both faults: the number decides
      {"pt a 2", F::not_a_number},           {"pt 1  2", F::not_a_number},
  };
  // Every line runs with k = 1, and expect_fault checks the fault kind the call raises.
  for (const auto& [line, fault] : cases)
    test::expect_fault(fault, line, [&] { rewrite_line(line, {}, 1, test::shift_jis); });
}

}  // namespace
}  // namespace upright
