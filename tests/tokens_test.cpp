#include "pipeline/tokens/tokens.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/tokens/codepage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace upright {
namespace {

std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

using Fields = std::vector<std::string>;

Fields split_copy(std::string_view text) {
  Fields out;
  for (auto f : split(text, " ")) out.emplace_back(f);
  return out;
}

struct SplitCase {
  int code_page;
  std::string text;
  Fields fields;
};

TEST(Split, FieldsByCase) {
  const SplitCase cases[] = {
      // empty and spacing
      {932, "", {""}},
      {932, " ", {"", ""}},
      {932, " 1 2 3 4", {"", "1", "2", "3", "4"}},
      {932, "pt 1 2 ", {"pt", "1", "2", ""}},
      {932, "a  b", {"a", "", "b"}},
      {932, "a\tb c", {"a\tb", "c"}},
      {932, "a\rb c\r", {"a\rb", "c\r"}},
      {932, std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
      // lead bytes: a lead byte takes the next byte with it, space or not
      {932, "\x82\xa0 b", {"\x82\xa0", "b"}},
      {932, "a\x81 b c", {"a\x81 b", "c"}},
      {932, "a \x81", {"a", "\x81"}},
      {932, "a\xe0 b", {"a\xe0 b"}},
      {932, "a\xa0 b", {"a\xa0", "b"}},  // half-width katakana: one byte
      {932, "a\xfd b", {"a\xfd", "b"}},
      {936, "a\xa0 b", {"a\xa0 b"}},
      {949, "a\xfe b", {"a\xfe b"}},
      {950, "a\x80 b", {"a\x80", "b"}},
      {1252, "a\x81 b", {"a\x81", "b"}},
      {1252, "\x82\xa0 b", {"\x82\xa0", "b"}},
  };
  for (const auto& c : cases) {
    select_code_page(c.code_page);
    EXPECT_EQ(split_copy(c.text), c.fields)
        << "code page " << c.code_page << ", text '" << c.text << "'";
  }
  select_code_page(932);
}

TEST(Split, ViewsPointIntoTheText) {
  const std::string line = "ci 1 2";
  const auto fields = split(line, " ");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2].data(), line.data() + 5);
  EXPECT_EQ(line, "ci 1 2");
}

#ifdef _WIN32
TEST(CodePage, TheSystemsActivePageAnswersAndTheSettingIsNotRead) {
  for (std::optional<std::string_view> setting :
       {std::optional<std::string_view>(), std::optional<std::string_view>("1252"),
        std::optional<std::string_view>("932"), std::optional<std::string_view>("65001")}) {
    select_code_page_from_setting(setting);
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(is_lead_byte(static_cast<unsigned char>(b)),
                IsDBCSLeadByte(static_cast<BYTE>(b)) != 0)
          << "byte " << b << ", setting " << setting.value_or("unset");
  }
  // The page the tests were started in (tests/wine/check.sh names it), so that a Wine that
  // starts in another page is noticed.
  if (const char* expected = std::getenv("UPRIGHT_TEST_ACP")) {
    EXPECT_EQ(std::to_string(GetACP()), expected);
  }
  // The two pages the tests run in: Shift-JIS has lead bytes, the Western page none.
  if (GetACP() == 932) {
    EXPECT_TRUE(is_lead_byte(0x81) && is_lead_byte(0xFC) && !is_lead_byte(0xA0));
  }
  if (GetACP() == 1252) {
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(is_lead_byte(static_cast<unsigned char>(b)));
  }
  select_code_page(932);
}
#else
TEST(CodePage, UnknownPagesAreRefusedWithTheAcceptedList) {
  for (const char* setting : {"65001", "0", "abc", "932x", " 932", "-932"}) {
    try {
      select_code_page_from_setting(setting);
      ADD_FAILURE() << setting << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "UPRIGHT_CODEPAGE '" + std::string(setting) +
                    "': unknown code page; accepted: 932, 936, 949, 950, 437, 850, 852, 855, "
                    "857, 866, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258");
    }
  }
  select_code_page_from_setting(std::nullopt);
  EXPECT_TRUE(is_lead_byte(0x81));
  select_code_page_from_setting("1252");
  EXPECT_FALSE(is_lead_byte(0x81));
  select_code_page_from_setting("");
  EXPECT_TRUE(is_lead_byte(0x81));
}
#endif

struct NumberCase {
  std::string field;
  double value;
};

TEST(ParseNumber, Values) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      // plain and signed
      {"12.5", 12.5},
      {"  -3", -3},
      {"+4", 4},
      {"-0", -0.0},
      {".5", 0.5},
      {"5.", 5},
      {"\t\n\v\f\r 7", 7},
      // trailing junk is ignored
      {"7mm", 7},
      {"1,5", 1},
      {" 12abc", 12},
      {"1e", 1},
      {"1e+", 1},
      {"2e3x", 2000},
      {std::string("3\0"
                   "4",
                   3),
       3},
      // rounding edges
      {"0.1", 0.1},
      {"1e23", 1e23},
      {"9007199254740993", 9007199254740992.0},
      {"179769313486231570814527423731704356798070e267", 1.7976931348623157e308},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      // other forms the C library reads
      {"0x1p4", 16},
      {"0X.8", 0.5},
      {"inf", inf},
      {"-Infinity", -inf},
      {"INFINITE", inf},
  };
  for (const auto& c : cases) {
    const double got = parse_number(c.field);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.value))
        << "'" << c.field << "': got " << hex(got) << ", want " << hex(c.value);
  }
  EXPECT_TRUE(std::isnan(parse_number("nan")));
  EXPECT_TRUE(std::isnan(parse_number("-NaN(123)")));
}

TEST(ParseNumber, FailuresCarryTheirMessages) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", invalid_argument_message},
      {"abc", invalid_argument_message},
      {"-", invalid_argument_message},
      {".", invalid_argument_message},
      {"e5", invalid_argument_message},
      {" ", invalid_argument_message},
      {"\x82\xa0", invalid_argument_message},
      {"1e999", out_of_range_message},
      {"-1e999", out_of_range_message},
      {"1e-400", out_of_range_message},    // underflow: the C library reports a range error
      {"4.9e-324", out_of_range_message},  // subnormal
  };
  for (const auto& [field, message] : cases) {
    try {
      parse_number(field);
      ADD_FAILURE() << "'" << field << "' converted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message) << field;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), message) << field;
    }
  }
}

TEST(FormatNumber, Texts) {
  const std::pair<double, std::string> cases[] = {
      {1, "1.000000"},
      {-2.5, "-2.500000"},
      {123.4567891, "123.456789"},
      {0.1 + 0.2, "0.300000"},
      // signs of zero
      {0.0000001, "0.000000"},
      {-0.000000001, "-0.000000"},
      {-0.0, "-0.000000"},
      // exactly halfway: ties to even
      {0.0078125, "0.007812"},
      {0.0234375, "0.023438"},
      {0.0390625, "0.039062"},
      {0.0546875, "0.054688"},
      {1.0078125, "1.007812"},
      // large magnitudes keep every integer digit
      {1e20, "100000000000000000000.000000"},
      {1e23, "99999999999999991611392.000000"},
      {9007199254740993.0, "9007199254740992.000000"},
      // tiny
      {5e-324, "0.000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << hex(value);
  const std::string largest = format_number(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 316u);
  EXPECT_TRUE(largest.starts_with("179769313486231570814527423731704356798070"));
  EXPECT_EQ(format_number(-std::numeric_limits<double>::max()).size(), 317u);
  EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
  // A NaN by its sign, whatever its payload, in every build.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(format_number(nan), "nan");
  EXPECT_EQ(format_number(-nan), "-nan");
  EXPECT_EQ(format_number(std::bit_cast<double>(std::uint64_t{0xfff0000000000001})), "-nan");
  EXPECT_EQ(format_number(std::bit_cast<double>(std::uint64_t{0x7ff4000000000000})), "nan");
}

}  // namespace
}  // namespace upright
