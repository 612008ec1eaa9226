// The settings a run reads at its start: the scale factor argument, UPRIGHT_THREADS and
// UPRIGHT_CODEPAGE; and the batch file's SCALE line, which it checks before it runs upright.

#include "pipeline/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "pipeline/settings/policy.h"
#include "support/failures.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace upright {
namespace {

TEST(ScaleFactor, TheArgumentIsReadLikeAField) {
  EXPECT_EQ(parse_scale_factor("2"), 2);
  EXPECT_EQ(parse_scale_factor("1.5mm"), 1.5);
  EXPECT_EQ(parse_scale_factor(" -0.5"), -0.5);
  const std::pair<const char*, const char*> failures[] = {
      {"abc", "scale factor 'abc': invalid stod argument"},
      {"", "scale factor '': invalid stod argument"},
      {"1e999", "scale factor '1e999': stod argument out of range"},
  };
  for (const auto& [arg, message] : failures)
    test::expect_failure(message, [&] { parse_scale_factor(arg); });
}

// A batch file's SCALE line as cmd leaves it in the environment: a plain number other than 0
// passes; anything else is refused as the slip it is, the value shown as it was set.
TEST(ScaleLine, OnlyAPlainNumberOtherThanZeroPasses) {
  using K = FailureKind;
  struct Case {
    std::optional<std::string_view> value;
    bool spaced_name;
    std::optional<K> refused;
  };
  const std::optional<std::string_view> unset;
  const Case cases[] = {
      {"1", false, {}},
      {"2", false, {}},
      {"0.5", false, {}},
      {".5", false, {}},
      {"5.", false, {}},
      {"-1", false, {}},
      {"+2", false, {}},
      {"007", false, {}},
      {"0.001", false, {}},
      {"123456789012345678901234567890", false, {}},
      // What upright itself would read as some other number, or not at all.
      {"0,5", false, K::scale_line_invalid},
      {"1/2", false, K::scale_line_invalid},
      {"2mm", false, K::scale_line_invalid},
      {"1e3", false, K::scale_line_invalid},
      {"0x1", false, K::scale_line_invalid},
      {"inf", false, K::scale_line_invalid},
      {"1 2", false, K::scale_line_invalid},
      {"2 ", false, K::scale_line_invalid},
      {"\t2", false, K::scale_line_invalid},
      {"1.2.3", false, K::scale_line_invalid},
      {".", false, K::scale_line_invalid},
      {"+", false, K::scale_line_invalid},
      {"+-2", false, K::scale_line_invalid},
      {"2+", false, K::scale_line_invalid},
      {"\"2\"", false, K::scale_line_invalid},
      {"\xef\xbc\x92", false, K::scale_line_invalid},  // a full-width 2, in UTF-8
      {"2\x94\x7b", false, K::scale_line_invalid},     // "2 times" in Shift-JIS
      {"", false, K::scale_line_invalid},
      {unset, false, K::scale_line_invalid},  // set "SCALE=" unsets it
      {"0", false, K::scale_line_zero},
      {"0.0", false, K::scale_line_zero},
      {"-0", false, K::scale_line_zero},
      {"+0", false, K::scale_line_zero},
      {"00.", false, K::scale_line_zero},
      {".000", false, K::scale_line_zero},
      // set "SCALE = 2": "SCALE " is set and SCALE is not, or is left from elsewhere.
      {unset, true, K::scale_line_spaced},
      {"2", true, K::scale_line_spaced},
      // set "SCALE= 2"
      {" 2", false, K::scale_line_spaced},
      {" ", false, K::scale_line_spaced},
  };
  for (const Case& c : cases) {
    const std::string shown =
        std::string(c.value.value_or("unset")) + (c.spaced_name ? " spaced" : "");
    try {
      check_scale_line({c.value, c.spaced_name, "upright.bat"});
      EXPECT_FALSE(c.refused) << shown << " passed";
    } catch (const Failure& f) {
      EXPECT_EQ(std::optional<K>(f.kind()), c.refused) << shown;
      EXPECT_EQ(f.parts().value, c.value.value_or("")) << shown;
    }
  }
}

TEST(ScaleLine, TheMessageNamesTheBatchFileAndTheValue) {
  const std::pair<ScaleLine, const char*> cases[] = {
      {{"0,5", false, "C:\\Tools\\upright\\upright-half.bat"},
       "scale factor \"0,5\" in \"upright-half.bat\": not a number such as 2 or 0.5"},
      {{"-0", false, "/home/user/upright.bat"},
       "scale factor \"-0\" in \"upright.bat\": would shrink the parts to a point"},
      {{std::nullopt, true, "my.bat"},
       "scale factor in \"my.bat\": a space around \"=\" in the SCALE line (write set "
       "\"SCALE=2\", without spaces)"},
      // A value's own braces and quotes are shown as they are.
      {{"{file_name}\"", false, "upright.bat"},
       "scale factor \"{file_name}\"\" in \"upright.bat\": not a number such as 2 or 0.5"},
  };
  for (const auto& [line, message] : cases)
    test::expect_failure(message, [&] { check_scale_line(line); });
}

TEST(ThreadCount, Setting) {
  EXPECT_GE(thread_count_from_setting(std::nullopt), 1u);
  EXPECT_LE(thread_count_from_setting(std::nullopt), max_default_threads);
  EXPECT_EQ(thread_count_from_setting(""), thread_count_from_setting(std::nullopt));
  EXPECT_EQ(thread_count_from_setting("1"), 1u);
  EXPECT_EQ(thread_count_from_setting("256"), 256u);
  for (const char* bad : {"0", "257", "-1", "2x", " 2", "two", "99999999999"}) {
    try {
      thread_count_from_setting(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "UPRIGHT_THREADS '" + std::string(bad) + "': not a thread count from 1 to 256");
    }
  }
}

// Below a megabyte one thread does it all, whatever the setting; from there the setting counts.
TEST(ThreadCount, SmallDrawingsStayOnOneThread) {
  EXPECT_EQ(pass_options_for(parallel_from_bytes - 1, 8).threads, 1u);
  EXPECT_EQ(pass_options_for(parallel_from_bytes, 8).threads, 8u);
  EXPECT_EQ(pass_options_for(parallel_from_bytes, 1).threads, 1u);
}

// Each thread holds a piece's reading and its new text. Past the threads a run starts by
// default, no more start than the memory for pieces in flight has room for; 256 threads on a
// 100 MB drawing held 72 MB, 2 threads 4.5 MB.
TEST(ThreadCount, ManyThreadsAreBoundedByTheRoomForTheirPieces) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t size : {4 * mib, 100 * mib, 1000 * mib})
    for (const unsigned asked : {2u, 8u, 16u, 17u, 64u, 256u}) {
      SCOPED_TRACE(testing::Message() << asked << " threads asked for, " << size << " bytes");
      const PassOptions options = pass_options_for(size, asked);
      EXPECT_LE(options.threads, asked);
      // Never fewer than a run starts by default.
      EXPECT_GE(options.threads, std::min(asked, max_default_threads));
      // Their read buffers (a piece and a sixteenth) and output buffers (two pieces' room)
      // take no more than a quarter of the drawing or 16 MiB, but for those sixteen.
      const InFlight limits = in_flight(size, options.piece_bytes, options.threads);
      if (options.threads > max_default_threads) {
        EXPECT_LE(options.threads * (options.piece_bytes * 17 / 16 + limits.capacity),
                  std::min(size / 4, 16 * mib));
      }
    }
  // A larger drawing brings no more threads once it has all the room there is.
  EXPECT_EQ(pass_options_for(1000 * mib, 256).threads, pass_options_for(100 * mib, 256).threads);
  EXPECT_LT(pass_options_for(100 * mib, 256).threads, 32u);
}

#ifdef _WIN32
TEST(CodePage, TheSystemsActivePageAnswersAndTheSettingIsNotRead) {
  for (std::optional<std::string_view> setting :
       {std::optional<std::string_view>(), std::optional<std::string_view>("1252"),
        std::optional<std::string_view>("932"), std::optional<std::string_view>("65001")}) {
    const CodePage page = code_page_from_setting(setting);
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(page.is_lead_byte(static_cast<unsigned char>(b)),
                IsDBCSLeadByte(static_cast<BYTE>(b)) != 0)
          << "byte " << b << ", setting " << setting.value_or("unset");
  }
  // The page the tests were started in (tests/wine/check.sh names it), so that a Wine that
  // starts in another page is noticed.
  if (const char* expected = std::getenv("UPRIGHT_TEST_ACP")) {
    EXPECT_EQ(std::to_string(GetACP()), expected);
  }
  // The two pages the tests run in: Shift-JIS has lead bytes, the Western page none.
  const CodePage page = code_page_from_setting(std::nullopt);
  if (GetACP() == 932) {
    EXPECT_TRUE(page.is_lead_byte(0x81) && page.is_lead_byte(0xFC) && !page.is_lead_byte(0xA0));
  }
  if (GetACP() == 1252) {
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(page.is_lead_byte(static_cast<unsigned char>(b)));
  }
}
#else
TEST(CodePage, UnknownPagesAreRefusedWithTheAcceptedList) {
  for (const char* setting : {"65001", "0", "abc", "932x", " 932", "-932"}) {
    try {
      code_page_from_setting(setting);
      ADD_FAILURE() << setting << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "UPRIGHT_CODEPAGE '" + std::string(setting) +
                    "': unknown code page; accepted: 932, 936, 949, 950, 437, 850, 852, 855, "
                    "857, 866, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258");
    }
  }
  EXPECT_TRUE(code_page_from_setting(std::nullopt).is_lead_byte(0x81));
  EXPECT_FALSE(code_page_from_setting("1252").is_lead_byte(0x81));
  EXPECT_TRUE(code_page_from_setting("").is_lead_byte(0x81));
  EXPECT_FALSE(code_page_from_setting("932").is_lead_byte(0xFE));
  EXPECT_TRUE(code_page_from_setting("936").is_lead_byte(0xFE));
}
#endif

}  // namespace
}  // namespace upright
