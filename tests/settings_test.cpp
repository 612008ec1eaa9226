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

// The SCALE line as the batch file holds it: found as cmd would run it, its value byte for
// byte, whatever the file's encoding and line ends.
TEST(WrittenScaleLine, IsFoundAsCmdRunsIt) {
  using F = WrittenScaleLine::Found;
  struct Case {
    std::string_view text;
    F found;
    std::string_view line, value;
    bool spaced = false, utf8 = false;
  };
  const Case cases[] = {
      {"@echo off\r\nsetlocal\r\nset \"SCALE=1\"\r\nexit /b 0\r\n", F::line, "set \"SCALE=1\"",
       "1"},
      // Notepad's other ways of saving: LF alone, no line end at all, a byte-order mark.
      {"set \"SCALE=0.5\"\n", F::line, "set \"SCALE=0.5\"", "0.5"},
      {"set \"SCALE=2\"", F::line, "set \"SCALE=2\"", "2"},
      {"\xef\xbb\xbfset \"SCALE=\xef\xbc\x92\"\r\n", F::line, "set \"SCALE=\xef\xbc\x92\"",
       "\xef\xbc\x92", false, true},
      // Shift-JIS bytes are no UTF-8: "５０％" as an ANSI file holds it.
      {"set \"SCALE=\x82\x54\x82\x4f\x81\x93\"\r\n", F::line,
       "set \"SCALE=\x82\x54\x82\x4f\x81\x93\"", "\x82\x54\x82\x4f\x81\x93"},
      // cmd's own reading: names without case, blanks before "set", the value to the last
      // quote, a lone "%" as typed, the last line in force.
      {"  Set \"scale=50%\"\r\n", F::line, "Set \"scale=50%\"", "50%"},
      {"\tset \"SCALE=2\"3\"&echo ran\"\r\n", F::line, "set \"SCALE=2\"3\"&echo ran\"",
       "2\"3\"&echo ran"},
      {"set \"SCALE=1\"\r\nset \"SCALE=3\" & rem three\r\n", F::line, "set \"SCALE=3\" & rem three",
       "3"},
      {"set SCALE=2\r\n", F::line, "set SCALE=2", "2"},
      {"set \"SCALE=\"\r\n", F::line, "set \"SCALE=\"", ""},
      {"set \"SCALE = 2\"\r\n", F::line, "set \"SCALE = 2\"", " 2", true},
      {"set SCALE =2\r\n", F::line, "set SCALE =2", "2", true},
      // A misspelt name or the wrong quotes: the line meant is named.
      {"setlocal\r\nset \"SCLAE=2\"\r\n", F::look_alike, "set \"SCLAE=2\"", ""},
      {"set 'SCALE=2'\r\n", F::look_alike, "set 'SCALE=2'", ""},
      {"set \"SCALE\"\r\n", F::look_alike, "set \"SCALE\"", ""},
      {"set \"SCALER=2\"\r\nset \"SCALE=2\"\r\n", F::line, "set \"SCALE=2\"", "2"},
      // Nothing like it: comments, other variables, other commands.
      {"rem set \"SCALE=2\"\r\n:: set \"SCALE=2\"\r\nset \"CODE=1\"\r\nsetlocal\r\necho "
       "SCALE=2\r\n",
       F::none, "", ""},
      {"", F::none, "", ""},
  };
  for (const Case& c : cases) {
    const WrittenScaleLine w = written_scale_line(c.text);
    EXPECT_EQ(w.found, c.found) << c.text;
    EXPECT_EQ(w.line, c.line) << c.text;
    EXPECT_EQ(w.value, c.value) << c.text;
    EXPECT_EQ(w.spaced_name, c.spaced) << c.text;
    EXPECT_EQ(w.utf8, c.utf8) << c.text;
  }
}

// What the user typed decides, and what cmd set must be that: a percentage, an empty value, a
// number too large for upright and a line cmd read otherwise are refused with the rest.
TEST(WrittenScaleLine, OnlyAPlainNumberThatCmdSetAsWrittenPasses) {
  using K = FailureKind;
  struct Case {
    std::string_view line;
    std::optional<std::string_view> set;  // SCALE as cmd left it
    std::optional<K> refused;
    std::string_view value;  // what the message shows
  };
  const std::optional<std::string_view> unset;
  const std::string nines(400, '9');
  const std::string nines_line = "set \"SCALE=" + nines + "\"";
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string tiny_line = "set \"SCALE=" + tiny + "\"";
  const Case cases[] = {
      {"set \"SCALE=2\"", "2", {}, ""},
      {"set \"SCALE=0.5\"", "0.5", {}, ""},
      {"set \"SCALE=-.5\"", "-.5", {}, ""},
      {"set \"SCALE=50%\"", "50", K::scale_line_percent, "50%"},
      {"set \"SCALE=0.5 %\"", "0.5 ", K::scale_line_percent, "0.5 %"},
      {"set \"SCALE=\xef\xbc\x95\xef\xbc\x90\xef\xbc\x85\"", "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x85",
       K::scale_line_percent, "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x85"},
      {"set \"SCALE=\x82\x54\x82\x4f\x81\x93\"", "\x82\x54\x82\x4f\x81\x93", K::scale_line_percent,
       "\x82\x54\x82\x4f\x81\x93"},
      {"set \"SCALE=%\"", unset, K::scale_line_percent, "%"},
      {"set \"SCALE=\"", unset, K::scale_line_empty, ""},
      {"set \"SCALE=0,5\"", "0,5", K::scale_line_invalid, "0,5"},
      {"set \"SCALE=2%%\"", "2%", K::scale_line_percent, "2%%"},
      {"set \"SCALE=0\"", "0", K::scale_line_zero, "0"},
      {"set \"SCALE = 2\"", unset, K::scale_line_spaced, " 2"},
      {"set \"SCALE= 2\"", " 2", K::scale_line_spaced, " 2"},
      {nines_line, nines, K::scale_line_range, nines},
      {tiny_line, tiny, K::scale_line_range, tiny},
      {"set \"SCLAE=2\"", unset, K::scale_line_alike, "set \"SCLAE=2\""},
      {"set 'SCALE=2'", "2", K::scale_line_alike, "set 'SCALE=2'"},
      {"echo off", "2", K::scale_line_missing, ""},
      // The line and the environment disagree in a way none of the above explains.
      {"set \"SCALE=2\"", "3", K::scale_line_unread, "set \"SCALE=2\""},
      {"set \"SCALE=2\"", unset, K::scale_line_unread, "set \"SCALE=2\""},
      {"set \"SCALE=2\"", "2 ", K::scale_line_unread, "set \"SCALE=2\""},
  };
  for (const Case& c : cases) {
    try {
      check_written_scale_line({c.set, false, "upright.bat"}, written_scale_line(c.line));
      EXPECT_FALSE(c.refused) << c.line << " passed";
    } catch (const Failure& f) {
      EXPECT_EQ(std::optional<K>(f.kind()), c.refused) << c.line;
      EXPECT_EQ(f.parts().value, c.value) << c.line;
      EXPECT_EQ(f.parts().file, "upright.bat") << c.line;
    }
  }
  // A space that cmd took into the variable's name, with a line that has none: read otherwise.
  EXPECT_THROW(
      check_written_scale_line({"2", true, "upright.bat"}, written_scale_line("set \"SCALE=2\"")),
      Failure);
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
