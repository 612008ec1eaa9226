// Both passes cut into pieces and spread over threads: the same regions, bytes and failure
// whatever the thread count and piece size.

#include "pipeline/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "pipeline/first_pass.h"
#include "records/region_lines.h"
#include "regions/region.h"
#include "regions/region_list.h"
#include "support/code_pages.h"
#include "support/failures.h"
#include "support/lines.h"
#include "support/passes.h"
#include "support/random.h"
#include "support/region_fields.h"
#include "support/regions.h"
#include "support/rewriters.h"

namespace upright {
namespace {

// A drawing with regions under "lc9" and every kind of line, records inside and outside them,
// LF and CR LF line ends, Shift-JIS text and no line end after the last line.
std::string drawing(std::size_t records) {
  std::string text =
      "hq\nlc9\r\nci 0 0 50 0 360 1 90\nci 200 0 40\nci 210 0 40 0 360 1 -33.3\nlc1\n";
  test::Random rnd(7);
  auto next = [&](int n) { return static_cast<int>(rnd.below(static_cast<std::uint64_t>(n))); };
  for (std::size_t i = 0; i < records; ++i) {
    const std::string x = std::to_string(next(300) - 50) + "." + std::to_string(next(10));
    const std::string y = std::to_string(next(100) - 50);
    switch (next(6)) {
      case 0:
        text += " " + x + " " + y + " " + y + " " + x;
        break;
      case 1:
        text += "ci " + x + " " + y + " 3";
        break;
      case 2:
        text += "ch " + x + " " + y + " 1 0 \"\x93\xfa\x96\x7b \"";
        break;
      case 3:
        text += "pt " + x + " " + y;
        break;
      case 4:
        text += "lc" + std::to_string(next(10));
        break;
      default:
        text += next(2) ? "hq" : "";
        break;
    }
    text += next(2) ? "\n" : "\r\n";
  }
  return text + "pt 1 2";
}

TEST(Pieces, CoverTheFileAtLineEnds) {
  const std::string text = drawing(300);
  // The three at the top, and those of a random "lc9" line followed by circles.
  const std::vector<Region> regions = collect_regions(read_lines(text), test::shift_jis);
  ASSERT_GE(regions.size(), 3u);
  for (const unsigned threads : {1u, 3u})
    for (const std::size_t piece_bytes : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                          text.size() - 1, text.size(), text.size() + 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << piece_bytes);
      const FirstPass pass = first_pass(text, piece_bytes, test::shift_jis, threads);
      ASSERT_FALSE(pass.pieces.empty());
      const std::size_t step = std::max<std::size_t>(piece_bytes, 1);
      std::size_t begin = 0, line = 1;
      for (const Piece& c : pass.pieces) {
        EXPECT_EQ(c.begin, begin);
        EXPECT_LT(c.begin, c.end);
        EXPECT_EQ(c.first_line, line);
        EXPECT_TRUE(c.end == text.size() || text[c.end - 1] == '\n') << c.end;
        // The piece holds the lines that start from one mark up to the next.
        const std::size_t mark = c.begin / step * step;
        if (c.begin != 0) {
          EXPECT_EQ(text.find('\n', mark - 1), c.begin - 1) << "mark " << mark;
        }
        EXPECT_TRUE(c.end == text.size() || c.end >= mark + step) << c.end;
        line += static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(c.begin),
                       text.begin() + static_cast<std::ptrdiff_t>(c.end), '\n'));
        begin = c.end;
      }
      EXPECT_EQ(begin, text.size());
      EXPECT_EQ(pass.regions.size(), regions.size());
    }
  EXPECT_TRUE(first_pass("", 10, test::shift_jis).pieces.empty());
}

// Lines of "lc" and "ci" kinds, a few of them bad, that cross the pieces' marks wherever they
// fall: lc9 and other lc lines, good, short and failing circles, long lines and empty ones.
std::string region_drawing(std::uint64_t seed, std::size_t lines) {
  static const char* const kinds[] = {
      "lc9",    "lc1",      "lc",
      "lc9 ",   "ci 1 2 3", "ci 5 5 2 0 360 1 30",
      "ci 1 2", "ci 1 x 3", "ci 1 2 1e999",
      "pt 1 2", "",         "ci 7 7 7 0 360 1 45                                   "};
  std::string text;
  test::Random rnd(seed);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::uint64_t pick = rnd.below(std::size(kinds));
    // The bad circles are rare, so that most drawings get past them.
    if ((pick == 7 || pick == 8) && rnd.below(16) != 0) continue;
    text += kinds[pick];
    text += rnd.below(3) == 0 ? "\r\n" : "\n";
  }
  return text;
}

// The regions or the failure, as text, for comparing.
std::string regions_or_failure(const std::function<RegionList()>& collect) {
  try {
    std::string text;
    for (const PreparedRegion& r : collect()) text += test::fields(r) + "\n";
    return text;
  } catch (const Failure& e) {
    return e.what();
  }
}

TEST(FirstPass, FindsTheRegionsOfTheWholeListWhereverThePiecesAreCut) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const std::string text = region_drawing(seed, 80);
    const std::string expected = regions_or_failure(
        [&] { return prepare_regions(collect_regions(read_lines(text), test::shift_jis)); });
    for (const unsigned threads : {1u, 2u, 3u})
      for (const std::size_t piece_bytes : {1, 5, 17, 64, 300})
        EXPECT_EQ(regions_or_failure([&] {
                    return first_pass(text, piece_bytes, test::shift_jis, threads).regions;
                  }),
                  expected)
            << "seed " << seed << ", " << threads << " threads, pieces of " << piece_bytes;
  }
}

TEST(Pieces, TheOutputIsTheSameWhateverTheThreadsAndPieces) {
  const std::string text = drawing(2000);
  const std::string expected = filter_text(text, 2, test::shift_jis, {1, text.size()});
  ASSERT_NE(expected.find("hd\r\n"), std::string::npos);
  for (const unsigned threads : {1u, 2u, 3u, 8u})
    for (const std::size_t piece_bytes : {0, 1, 37, 4096})
      EXPECT_EQ(filter_text(text, 2, test::shift_jis, {threads, piece_bytes}), expected)
          << threads << " threads, pieces of " << piece_bytes;
}

// Lines that come back as they were are copied in runs, around the lines rewritten between
// them: the whole is still every line rewritten on its own and ended by CR LF, at every cut.
TEST(Pieces, TheOutputIsEveryLineRewrittenAloneEndedByCrLf) {
  const std::string text = drawing(2000) + "\r\nch\"x 1 2 3 4\r\n 1 2 3\n\r\nlc9\r";
  const std::vector<Region> regions = collect_regions(read_lines(text), test::shift_jis);
  std::string expected;
  for (const std::string_view line : read_lines(text))
    expected += rewrite_line(line, regions, 2, test::shift_jis) + "\r\n";
  for (const std::size_t piece_bytes : {0, 1, 37, 4096})
    EXPECT_EQ(filter_text(text, 2, test::shift_jis, {1, piece_bytes}), expected)
        << "pieces of " << piece_bytes;
}

TEST(Pieces, TheFirstFailingLineInFileOrderIsReported) {
  // Bad lines late in the file sit in pieces that finish before the first bad one's does.
  const std::string good = drawing(400);
  const std::size_t lines = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n'));
  auto with = [&](const char* first, const char* second, const char* third) {
    return good + "\n" + first + "\n" + good + "\n" + second + "\n" + good + "\n" + third + "\n";
  };
  const std::string text = with("pt 1 x", "ch 1 2 3 4", "pt 1e999 0");
  const std::string mended =
      filter_text(with("pt 1 0", "ch 1 2 3 4 \"", "pt 1 0"), 1, test::shift_jis);
  const std::string expected =
      "jwc_temp.txt:" + std::to_string(lines + 2) + ": invalid stod argument";
  for (const unsigned threads : {1u, 2u, 4u})
    for (const std::size_t piece_bytes : {0, 64, 100000}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << piece_bytes);
      std::string delivered;
      test::expect_failure(expected, [&] {
        run_passes(text, 1, test::shift_jis, {threads, piece_bytes},
                   [&](std::string_view p) { delivered += p; });
      });
      // What was handed on is the new content up to the failing line's piece at most.
      EXPECT_TRUE(mended.starts_with(delivered));
      EXPECT_LE(std::count(delivered.begin(), delivered.end(), '\n'), lines + 1);
    }
}

}  // namespace
}  // namespace upright
