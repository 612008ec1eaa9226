#include "tokens/tokens.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/code_pages.h"
#include "support/failures.h"
#include "support/faults.h"
#include "support/fields.h"
#include "support/hex.h"
#include "support/number_paths.h"

namespace upright {
namespace {

using test::hex;

using Fields = std::vector<std::string>;

Fields split_copy(std::string_view text, const CodePage& code_page) {
  Fields out;
  for (auto f : split(text, " ", code_page)) out.emplace_back(f);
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
    EXPECT_EQ(split_copy(c.text, test::code_page(c.code_page)), c.fields)
        << "code page " << c.code_page << ", text '" << c.text << "'";
  }
}

TEST(Split, ViewsPointIntoTheText) {
  const std::string line = "ci 1 2";
  const auto fields = split(line, " ", test::shift_jis);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2].data(), line.data() + 5);
  EXPECT_EQ(line, "ci 1 2");
}

// A page no system has: '1' and 'x' are lead bytes. The quick paths that step over ASCII a
// word at a time must step aside for it.
CodePage low_lead_page() {
  std::array<bool, 256> lead{};
  lead['1'] = lead['x'] = lead[0x81] = true;
  return CodePage(lead);
}

TEST(CodePage, KnownPagesAndTheirLeadBytes) {
  for (const int number : known_code_pages()) {
    const std::optional<CodePage> page = code_page_numbered(number);
    ASSERT_TRUE(page) << number;
    EXPECT_FALSE(page->has_lead_byte_below_0x80()) << number;
    const bool double_byte = number == 932 || number == 936 || number == 949 || number == 950;
    EXPECT_EQ(page->is_lead_byte(0x81), double_byte) << number;
  }
  EXPECT_FALSE(code_page_numbered(65001));
  EXPECT_FALSE(code_page_numbered(0));
  EXPECT_TRUE(low_lead_page().has_lead_byte_below_0x80());
}

// Whether text ends in a lead byte with no byte after it, characters read from the start.
bool ends_in_lone_lead(std::string_view text, const CodePage& page) {
  bool lone = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    lone = page.is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 == text.size();
    if (page.is_lead_byte(static_cast<unsigned char>(text[i]))) ++i;
  }
  return lone;
}

// split_into is what the program cuts its lines with; split states the rule plainly.
TEST(SplitInto, AgreesWithSplit) {
  const std::string texts[] = {
      "",
      " 1 2 3 4",
      "ci 12345678.5 -2 3 0 360 1 45 extra fields here",
      "ch 1 2 3 4 \"\x82\xa0 \x81 x\"",
      "a\x81",
      "a \x81",
      "x1 x 11 1",
      "0123456789abcdef 0123456789abcdef 01234567\x81 89",
  };
  std::vector<std::pair<std::string, CodePage>> pages;
  for (const int number : known_code_pages())
    pages.emplace_back(std::to_string(number), test::code_page(number));
  pages.emplace_back("low lead bytes", low_lead_page());
  for (const auto& [name, page] : pages)
    for (const std::string& text : texts) {
      const std::vector<std::string_view> expected = split(text, " ", page);
      std::string_view fields[4];
      bool ends_in_lead = true;
      ASSERT_EQ(split_into(text, fields, page, &ends_in_lead), expected.size()) << name << text;
      for (std::size_t i = 0; i < std::min<std::size_t>(4, expected.size()); ++i)
        EXPECT_EQ(fields[i], expected[i]) << name << ", " << text << ", field " << i;
      EXPECT_EQ(ends_in_lead, ends_in_lone_lead(text, page)) << name << ", " << text;
    }
}

TEST(ReadNumberFields, StepsAsideWhereALeadByteIsBelow0x80) {
  const std::string line = " 11 12.5 13 14 15 16";
  double values[4];
  EXPECT_EQ(read_number_fields(line, line.data() + 1, values, test::shift_jis), line.data() + 14);
  EXPECT_EQ(values[1], 12.5);
  EXPECT_EQ(read_number_fields(line, line.data() + 1, values, low_lead_page()), nullptr);
}

// A record line read in one pass: the count of numbers asked for from byte 1 on, and whether
// the one pass reads them (else the line goes the long way).
struct FieldsCase {
  std::string line;
  std::size_t count;
  bool read;
};

// Each way reads the numbers that strtod reads in the fields, ends at the same place, and
// leaves the same lines to the long way: numbers that fill the 16-byte window and go one byte
// past it, windows cut off by the line's end, and texts that only the word way or nothing reads.
TEST(ReadNumberFields, EveryWayReadsAsStrtod) {
  const FieldsCase cases[] = {
      {" 12345.12345678901 5", 2, true},     // a point and 16 digits: 17 bytes
      {" 5 12345.12345678901", 2, true},     // the same at the line's end
      {" 1 12345.123456789012", 2, true},    // 17 digits
      {" 1 9876.543210987654", 2, true},     // 16 digits above 2^53
      {" 1 12345.1234567890 2", 3, true},    // 15 digits and a point: the window full
      {" 1 1234567890123456 2", 3, true},    // 16 digits without a point
      {" 1 12345678901234567 2", 3, true},   // 17 digits without a point: one past the window
      {" 1 123456789012345678 2", 3, true},  // 18 digits without a point
      {" 1 -0 -.25 5. .5 -7.", 5, true},     // signs and points at either end
      {" 0.000000000000001 -3", 2, true},    // leading zeros
      {" 33061.0395657503 21417.7097 8 -1", 4, true},
      {" 53450 23086 53887.3 22042", 4, true},     // the last number ends the line
      {" 1 22 333 4444 55555 666666", 6, true},    // the last window cut off at the line's end
      {" 16620.549 6545.4 1e5 -2.5E-3", 4, true},  // exponents: the word way's
      {" 11 12.5 13 14 15 16 ", 6, true},          // a trailing space ends the last field
      {" 11 12.5 13 14 15 16 ", 7, false},         // and an empty field follows it
      {" 11 12.5  13 14 15 16", 3, false},         // two spaces: an empty field
      {" 11 1.2.3 13 14 15 16", 3, false},         // a second point
      {" 11 12abc 13 14 15 16", 3, false},
      {" 11 0x1A 13 14 15 16", 3, false},
      {" 11 +5 13 14 15 16 17", 3, false},
      {" 11 - 13 14 15 16 17", 3, false},
      {" 11 . 13 14 15 16 17", 3, false},
      {std::string(" 11 12\0 13 14 15 16", 19), 3, false},
      {" 11 12 13 14 15 16", 7, false},  // fewer fields than asked for
      {" 1 2 3", 2, false},              // shorter than 16 bytes
  };
  for (const NumberPath path : test::number_paths()) {
    for (const FieldsCase& c : cases) {
      SCOPED_TRACE(std::string(test::path_name(path)) + ": '" + c.line + "'");
      std::vector<double> values(c.count);
      const char* end =
          read_number_fields_by(path, c.line, c.line.data() + 1, values, test::shift_jis);
      ASSERT_EQ(end != nullptr, c.read);
      if (end == nullptr) continue;
      const std::vector<std::string_view> fields = split(c.line, " ", test::shift_jis);
      for (std::size_t i = 0; i < c.count; ++i)
        EXPECT_EQ(hex(values[i]), hex(std::strtod(std::string(fields[i + 1]).c_str(), nullptr)))
            << "field " << i + 1;
      const std::size_t length =
          c.count + 1 < fields.size()
              ? static_cast<std::size_t>(fields[c.count + 1].data() - 1 - c.line.data())
              : c.line.size();
      EXPECT_EQ(end, c.line.data() + length);
    }
  }
}

// The SSE4.1 way is tested wherever the processor has it; this says so where it has not.
TEST(ReadNumberFields, TheSse41WayRunsHere) {
  if (!number_path_available(NumberPath::sse41))
    GTEST_SKIP() << "no SSE4.1 here: only the word way is tested";
  EXPECT_EQ(chosen_number_path, NumberPath::sse41);
}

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

TEST(ParseNumber, FailuresCarryTheirFaults) {
  using F = ReadFault;
  const std::pair<std::string, ReadFault> cases[] = {
      {"", F::not_a_number},         {"abc", F::not_a_number},   {"-", F::not_a_number},
      {".", F::not_a_number},        {"e5", F::not_a_number},    {" ", F::not_a_number},
      {"\x82\xa0", F::not_a_number}, {"1e999", F::out_of_range}, {"-1e999", F::out_of_range},
      {"1e-400", F::out_of_range},    // underflow: the C library reports a range error
      {"4.9e-324", F::out_of_range},  // subnormal
  };
  for (const auto& [field, fault] : cases)
    test::expect_fault(fault, field, [&] { parse_number(field); });
}

// The exact decimal text of m × 2^-p: the digits of m × 5^p, then `more` digits after them,
// times 10^-(p + the digits of more).
std::string exact_decimal(std::uint64_t m, int p, const std::string& more = "") {
  std::vector<int> digits;  // the lowest first
  for (; m != 0; m /= 10) digits.push_back(static_cast<int>(m % 10));
  for (int i = 0; i < p; ++i) {
    int carry = 0;
    for (int& d : digits) {
      const int t = d * 5 + carry;
      d = t % 10;
      carry = t / 10;
    }
    if (carry != 0) digits.push_back(carry);
  }
  std::string text(digits.rbegin(), digits.rend());
  for (char& c : text) c = static_cast<char>('0' + c);
  return text + more + "e-" + std::to_string(p + static_cast<int>(more.size()));
}

// Below the smallest normal double a number is a range error when it needed rounding, unless
// rounding it to 53 bits, with no bound on the exponent, already reaches that double: so
// exact subnormals, written in decimal (every digit) or hexadecimal, are read, and of the numbers
// just below 2^-1022 those from the halfway point 2^-1022 - 2^-1076 up. The same on every build,
// whatever its C library says about underflow.
TEST(ParseNumber, TheRangeEndsAtTheSmallestNormalDouble) {
  const double smallest_normal = 0x1p-1022;
  const double largest_subnormal = 0x0.fffffffffffffp-1022;
  const std::uint64_t largest_subnormal_units = (std::uint64_t{1} << 52) - 1;  // of 2^-1074
  const std::uint64_t halfway_units = (std::uint64_t{1} << 54) - 1;            // of 2^-1076
  const std::string far_below(60, '0');
  const std::pair<std::string, std::optional<double>> cases[] = {
      // the smallest normal and the numbers that round to it
      {"2.2250738585072014e-308", smallest_normal},
      {"0x1p-1022", smallest_normal},
      {"2.2250738585072012e-308", std::nullopt},
      {"-2.2250738585072012e-308", std::nullopt},
      {"2.2250738585072013e-308", smallest_normal},
      {"0x1.fffffffffffff8p-1023", smallest_normal},  // halfway: ties make it normal
      {"-0x1.fffffffffffff8p-1023", -smallest_normal},
      {"0x1.fffffffffffff7ffffffffffffffffp-1023", std::nullopt},
      {"0x1.fffffffffffff80000000000000000001p-1023", smallest_normal},
      {exact_decimal(halfway_units, 1076), smallest_normal},
      {"-" + exact_decimal(halfway_units, 1076), -smallest_normal},
      {exact_decimal(2 * halfway_units - 1, 1077), std::nullopt},
      {exact_decimal(halfway_units, 1076, far_below + "1"), smallest_normal},
      // the largest subnormal, exact and a little beside it
      {"0x0.fffffffffffffp-1022", largest_subnormal},
      {"-0x0.fffffffffffffp-1022", -largest_subnormal},
      {"0x1.ffffffffffffep-1023", largest_subnormal},
      {exact_decimal(largest_subnormal_units, 1074), largest_subnormal},
      {"-" + exact_decimal(largest_subnormal_units, 1074), -largest_subnormal},
      {exact_decimal(largest_subnormal_units, 1074, far_below + "1"), std::nullopt},
      {exact_decimal(2 * largest_subnormal_units - 1, 1075), std::nullopt},
      {"0x0.fffffffffffff0000000000000000000000001p-1022", std::nullopt},
      {"0x0.fffffffffffff8p-1022", std::nullopt},  // rounds to 2^-1022, but from below halfway
      {"2.2250738585072009e-308", std::nullopt},
      // the smallest subnormal, halfway to zero and below
      {"0x1p-1074", 0x1p-1074},
      {"-0x1p-1074", -0x1p-1074},
      {"0x.8p-1073", 0x1p-1074},
      {exact_decimal(1, 1074), 0x1p-1074},
      {"0x1.8p-1074", std::nullopt},
      {"0x1p-1075", std::nullopt},
      {"4.9406564584124654e-324", std::nullopt},
      {"2.4703282292062327e-324", std::nullopt},
      {"1e-400", std::nullopt},
      {"-1e-99999999999999999999", std::nullopt},
      // zero, however written
      {"0e-400", 0.0},
      {"-0x0p-5000", -0.0},
      {"0.000e99999999999999999999", 0.0},
      // the top of the range
      {"1.7976931348623158e308", 0x1.fffffffffffffp1023},
      {"0x1.fffffffffffff7ffp1023", 0x1.fffffffffffffp1023},
      {"1.7976931348623159e308", std::nullopt},
      {"-0x1.fffffffffffff8p1023", std::nullopt},
      {"inf", std::numeric_limits<double>::infinity()},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text.size() > 60 ? text.substr(0, 30) + "..." + text.substr(text.size() - 30)
                                  : text);
    // The one-pass reading of a line leaves such numbers to parse_number, or reads the same.
    const std::string line = "pt " + text + " " + text;
    double read[2] = {};
    const bool one_pass = read_number_fields(line, line.data() + 3, read, test::shift_jis);
    if (!value) {
      test::expect_fault(ReadFault::out_of_range, text, [&] { parse_number(text); });
      EXPECT_FALSE(one_pass);
      continue;
    }
    try {
      EXPECT_EQ(hex(parse_number(text)), hex(*value));
      if (one_pass) {
        EXPECT_EQ(hex(read[1]), hex(*value));
      }
    } catch (const ReadError&) {
      ADD_FAILURE() << "refused";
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
      // where the whole part gets its ninth digit, also by rounding up
      {99999999.0, "99999999.000000"},
      {99999999.9999994, "99999999.999999"},
      {99999999.9999996, "100000000.000000"},
      {-7.9999995, "-8.000000"},
      {12345678.9, "12345678.900000"},
      // the least and largest binary exponents of the quick way, and just outside them
      {0x1p-11, "0.000488"},
      {0x1.8p-11, "0.000732"},
      {0x1.fffffffffffffp-12, "0.000488"},
      {4503599627370495.5, "4503599627370495.500000"},
      {4503599627370496.0, "4503599627370496.000000"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_number(value), text) << hex(value);
    for (const NumberPath path : test::number_paths())
      EXPECT_EQ(test::written(path, value), text) << test::path_name(path) << " " << hex(value);
  }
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
