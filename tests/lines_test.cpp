#include "pipeline/passes/lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/passes/passes.h"
#include "records/region_lines.h"
#include "regions/region.h"
#include "regions/region_list.h"
#include "support/code_pages.h"
#include "support/lines.h"
#include "support/passes.h"
#include "support/region_fields.h"
#include "support/regions.h"
#include "tokens/codepage.h"

namespace upright {
namespace {

TEST(ReadLines, LineEnds) {
  using Lines = std::vector<std::string_view>;
  // Line feeds are looked for 64 bytes at a time: a line of 63 bytes puts its CR LF across two
  // such blocks, and leaves a last line after a full block.
  const std::string short_of_block(63, '0');
  const std::string across = short_of_block + "\r\nb\n";
  const std::string after_block = short_of_block + "\nb\r";
  const std::pair<std::string_view, Lines> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},
      {"a\r\r\n", {"a\r"}},
      {"\r\n\r\n", {"", ""}},
      {"\r", {"\r"}},
      {"a\nb\r", {"a", "b\r"}},
      {"a\x1a\nb", {"a\x1a", "b"}},
      {"0123456789012345678901234567890\r\nb\n", {"0123456789012345678901234567890", "b"}},
      {"0123456789012345678901234567890\nb\r", {"0123456789012345678901234567890", "b\r"}},
      {across, {short_of_block, "b"}},
      // A last line with no LF keeps its CR, also after a full block.
      {after_block, {short_of_block, "b\r"}},
  };
  for (const auto& [content, lines] : cases) EXPECT_EQ(read_lines(content), lines);
}

// Every way a drawing can end, with a region whose line is the last: both passes must see the
// same last line. After a Shift-JIS lead byte, a CR is that character's second byte, so field 3
// reads as 3 and the filler's first space still separates.
TEST(FileEndings, BothPassesSeeTheSameLastLine) {
  const CodePage& shift_jis = test::shift_jis;
  const std::string upright_circle = "lc9\r\nci 1.000000 2.000000 3.000000 \r\n";
  const std::pair<std::string_view, std::string> cases[] = {
      {"lc9\nci 1 2 3\n", upright_circle},
      {"lc9\r\nci 1 2 3\r\n", upright_circle},
      {"lc9\nci 1 2 3\r", upright_circle},
      {"lc9\nci 1 2 3\x81\r", upright_circle},
      {"lc9\nci 1 2 3\r\r\n", upright_circle},
      {"lc9\nci 1 2 3", upright_circle},
      // A lead byte with nothing after it takes the filler's first space: no region at all.
      {"lc9\nci 1 2 3\x81", "lc9\r\nci 1 2 3\x81\r\n"},
      {"lc9\nci 1 2 3\x81\n", "lc9\r\nci 1 2 3\x81\r\n"},
  };
  for (const auto& [content, output] : cases) {
    SCOPED_TRACE(testing::PrintToString(content));
    EXPECT_EQ(filter_text(content, 1, shift_jis), output);
    // The first pass cuts its own lines; the list of lines is what the second pass reads.
    const RegionList first = first_pass(content, 1 << 18, shift_jis).regions;
    const RegionList listed = prepare_regions(collect_regions(read_lines(content), shift_jis));
    ASSERT_EQ(first.size(), listed.size());
    for (std::size_t i = 0; i < first.size(); ++i)
      EXPECT_EQ(test::fields(first[i]), test::fields(listed[i]));
  }
}

}  // namespace
}  // namespace upright
