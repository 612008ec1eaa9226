// The whole content rewritten into one text (filter_text): every line ended by CR LF, a region
// acting on the whole file, code-page text kept byte for byte, a failure naming its line.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "pipeline/passes/passes.h"
#include "support/code_pages.h"
#include "support/failures.h"
#include "support/passes.h"

namespace upright {
namespace {

TEST(FilterText, EveryLineEndsInCrLf) {
  // Empty input stays empty with no CR LF added, a lone CR inside a line is kept, only a line that
  // is exactly "hq" becomes "hd", and the explicit lengths keep the NUL and 0x1a bytes in the last
  // case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb\r\n"},
      {"a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"a\rb\r\n", "a\rb\r\n"},
      {"hq\r\nhq \r\nxhq\r\n", "hd\r\nhq \r\nxhq\r\n"},
      {std::string_view("x\0y\x1az\n", 6), std::string_view("x\0y\x1az\r\n", 7)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(filter_text(in, 1, test::shift_jis), out);
}

TEST(FilterText, TheRoadOfOneFile) {
  // The trailing "hq" with no newline still ends in CR LF, numbers come out with six decimals, and
  // the segment 10 0 20 0 after the region comes out as 0 -10 0 -20.
  EXPECT_EQ(filter_text("lc9\nci 0 0 100 0 360 1 90\nlc1\n 10 0 20 0\nhq", 1, test::shift_jis),
            "lc9\r\n"
            "ci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\n"
            "lc1\r\n"
            " 0.000000 -10.000000 0.000000 -20.000000\r\n"
            "hd\r\n");
}

TEST(FilterText, ARegionActsOnRecordsBeforeItsLine) {
  // With 2 as the second argument, the point before the region doubles to 2 4 and the circle's 10
  // becomes 20.
  EXPECT_EQ(filter_text("pt 1 2\r\nlc9\r\nci 0 0 10\r\n", 2, test::shift_jis),
            "pt 2.000000 4.000000\r\nlc9\r\nci 0.000000 0.000000 20.000000 \r\n");
}

TEST(FilterText, ShiftJisTextSurvivesByteForByte) {
  const std::string in =
      "lc9\r\nci 0 0 100 0 360 1 90\r\nch 10 0 1 0 \"\x93\xfa\x96\x7b  \x8c\xea\x20\"\r\n"
      "\x82\xa0 \x82\xa2\r\n";
  // The quoted ch text and the following line keep every byte, including the 0x7b inside the pair.
  EXPECT_EQ(filter_text(in, 1, test::shift_jis),
            "lc9\r\nci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\n"
            "ch 0.000000 -10.000000 0.000000 -1.000000 \"\x93\xfa\x96\x7b  \x8c\xea\x20\"\r\n"
            "\x82\xa0 \x82\xa2\r\n");
}

TEST(FilterText, FailuresNameTheirLine) {
  // Lines are counted from 1, including a last line with no newline and lines split by CR LF.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\nb\n pt 1 2 3\n", "jwc_temp.txt:3: invalid stod argument"},
      {"lc9\nci 0 0 1\nch 1 2 3 4\n", "jwc_temp.txt:3: invalid string position"},
      {"lc9\r\nci 0 x 1\r\n", "jwc_temp.txt:2: invalid stod argument"},
      {"a\n\n\npt 1 1e400", "jwc_temp.txt:4: stod argument out of range"},
  };
  for (const auto& [in, message] : cases)
    test::expect_failure(message, [&] { filter_text(in, 1, test::shift_jis); });
}

}  // namespace
}  // namespace upright
