// Both passes cut into pieces and spread over threads: the same regions, bytes and failure
// whatever the thread count and piece size.

#include "pipeline/passes/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "errors/errors.h"
#include "pipeline/passes/content_hash.h"
#include "pipeline/passes/drawing_source.h"
#include "pipeline/passes/first_pass.h"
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

// A drawing that another program rewrites while it is read: the reads from number `change_at`
// on (counted from 0, over every thread) see `after` instead of `before`.
class ChangingDrawing final : public DrawingSource {
 public:
  ChangingDrawing(std::string before, std::string after, std::size_t change_at)
      : before_(std::move(before)), after_(std::move(after)), change_at_(change_at) {}
  std::uint64_t size() const override { return before_.size(); }
  void read_at(std::uint64_t offset, std::span<char> into) const override {
    const std::string& text = reads_++ < change_at_ ? before_ : after_;
    if (offset > text.size() || into.size() > text.size() - offset)
      throw system_failure(FailureKind::drawing_changed, "");
    std::memcpy(into.data(), text.data() + offset, into.size());
  }
  std::size_t reads() const { return reads_; }

 private:
  std::string before_, after_;
  std::size_t change_at_;
  mutable std::atomic<std::size_t> reads_ = 0;
};

// What a run makes of drawing: the new content, after the passes and the last look at the
// content before the move, or the kind of the failure that ended it.
std::variant<std::string, FailureKind> run_on(const DrawingSource& drawing,
                                              const PassOptions& options) {
  std::string output;
  try {
    const PassesDone done =
        run_passes(drawing, 1, test::shift_jis, options, [&](std::string_view p) { output += p; });
    check_unchanged(drawing, done.pieces, options);
  } catch (const Failure& e) {
    return e.kind();
  }
  return output;
}

// A drawing whose first region tilts by 30 degrees, and records in all of its pieces.
std::string tilted_drawing() {
  std::string text = "lc9\r\nci 0 0 500 0 360 1 30\r\nlc1\r\n";
  for (int i = 0; i < 60; ++i) {
    text.append(" ").append(std::to_string(i)).append(" 1 2 3\r\npt 4 ");
    text.append(std::to_string(i % 10)).append("\r\n");
  }
  return text;
}

TEST(Readings, AChangeBetweenReadingsEndsTheRunInsteadOfMixingTwoDrawings) {
  // Another program writes the same number of bytes while the drawing is read. Before, a tilt
  // changed from 30 to 45 between the first reading and the second gave exit 0 and records
  // turned by the old tilt in the new text: neither drawing's conversion.
  const std::string before = tilted_drawing();
  const std::string converted_before = filter_text(before, 1, test::shift_jis);
  auto changed = [&](std::string_view from, std::string_view to, bool last) {
    std::string after = before;
    const std::size_t at = last ? after.rfind(from) : after.find(from);
    // The same number of bytes, written over the old ones as a program writing in place does.
    std::copy(to.begin(), to.end(), after.begin() + static_cast<std::ptrdiff_t>(at));
    return after;
  };
  struct Change {
    const char* what;
    std::string after;
  };
  const Change changes[] = {
      {"a region's tilt", changed("360 1 30", "360 1 45", false)},
      {"a record in the last piece", changed("pt 4 9", "pt 7 9", true)},
      {"a line end moved", changed("lc1\r\n 0 1", "lc\r\n1 0 1", false)},
      {"the region line's kind", changed("lc9", "lc8", false)},
  };
  for (const Change& change : changes) {
    ASSERT_EQ(change.after.size(), before.size()) << change.what;
    ASSERT_NE(change.after, before) << change.what;
    const std::string converted = filter_text(change.after, 1, test::shift_jis);
    for (const PassOptions options :
         {PassOptions{1, 64}, PassOptions{3, 64}, PassOptions{2, 300}}) {
      // How many reads the first pass makes, and the second after it; the last look at the
      // content reads every piece once more after those. On several threads a piece may be
      // read again (given up by a thread that found no room for its output), so the second
      // pass's count holds for one thread alone.
      ChangingDrawing counting(before, before, SIZE_MAX);
      const std::size_t first_reads =
          (first_pass(counting, options, test::shift_jis), counting.reads());
      run_passes(counting, 1, test::shift_jis, options, [](std::string_view) {});
      const std::size_t last_change =
          options.threads == 1 ? counting.reads() - first_reads : first_reads;
      const auto unchanged = run_on(counting, options);
      ASSERT_TRUE(std::holds_alternative<std::string>(unchanged) &&
                  std::get<std::string>(unchanged) == converted_before);
      for (std::size_t change_at = 0; change_at <= last_change; ++change_at) {
        SCOPED_TRACE(testing::Message()
                     << change.what << " at read " << change_at << " (the first pass makes "
                     << first_reads << "), " << options.threads << " threads, pieces of "
                     << options.piece_bytes);
        const auto outcome = run_on(ChangingDrawing(before, change.after, change_at), options);
        // The new drawing converted whole, or the run ended as another program's change; the
        // old drawing's conversion would undo that program's work.
        if (const auto* text = std::get_if<std::string>(&outcome)) {
          EXPECT_TRUE(*text == converted);
        } else {
          EXPECT_EQ(std::get<FailureKind>(outcome), FailureKind::drawing_changed);
        }
        // Landing after the first pass, the change is always found: in the second reading
        // of its piece, or in the last look at the content. (Landing during the last look,
        // after its piece, it is the comparison of the file's stamp that finds it.)
        if (change_at >= first_reads) {
          EXPECT_TRUE(std::holds_alternative<FailureKind>(outcome));
        }
      }
    }
  }
}

TEST(Readings, TheFingerprintSeesEveryByteAndItsPlace) {
  // Two readings of a piece are compared by their fingerprints alone: a change of any one
  // byte, of the length, or of the order of equal-sized runs must show.
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += "pt " + std::to_string(i * 7 % 31) + " 1\r\n";
  std::set<std::uint64_t> seen;
  for (std::size_t length = 0; length <= 140; ++length) {
    const std::string_view piece(text.data(), length);
    EXPECT_TRUE(seen.insert(content_hash(piece)).second) << "length " << length;
    for (std::size_t at = 0; at < length; ++at)
      for (const unsigned char flip : {0x01, 0x80, 0x20}) {
        std::string other(piece);
        other[at] = static_cast<char>(other[at] ^ flip);
        EXPECT_NE(content_hash(other), content_hash(piece))
            << "length " << length << ", byte " << at << " ^ " << int{flip};
      }
  }
  // Runs swapped within the blocks that are read in lanes, across them and in the tail.
  for (const auto& [a, b, size] :
       {std::tuple{0, 8, 8}, {0, 32, 32}, {8, 40, 16}, {64, 80, 8}, {130, 131, 1}, {0, 100, 16}}) {
    std::string swapped = text.substr(0, 140);
    std::swap_ranges(swapped.begin() + a, swapped.begin() + a + size, swapped.begin() + b);
    if (swapped != text.substr(0, 140)) {
      EXPECT_NE(content_hash(swapped), content_hash(text.substr(0, 140)))
          << a << " <-> " << b << " (" << size << ")";
    }
  }
  EXPECT_NE(content_hash(std::string(64, '\0')), content_hash(std::string(65, '\0')));
}

TEST(Readings, TheFingerprintIsTheSameOnEveryBuild) {
  // Fixed values, so that a build for another system or byte order, or another compiler's
  // reading of the arithmetic, cannot drift from them unnoticed.
  EXPECT_EQ(content_hash(""), 10416879180377615705u);
  EXPECT_EQ(content_hash("lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\n 10 0 20 0\r\n"),
            11367935507064718575u);
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 256);
  EXPECT_EQ(content_hash(bytes), 3986090157339596848u);
}

}  // namespace
}  // namespace upright
