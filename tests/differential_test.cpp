// The fast number text, the one-pass reading of record lines, the region index and the sine and
// cosine against the plain ways they stand in for: strtod, snprintf("%f"), cutting the line into
// fields, the exact containment test of every region, and libquadmath's 113-bit sine and cosine.
// A short run by default; set UPRIGHT_DIFFERENTIAL_ROUNDS to a larger count (millions) for a
// long one.

#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "records/region_lines.h"
#include "records/rewriters.h"
#include "regions/region.h"
#include "regions/region_index.h"
#include "regions/transform.h"
#include "regions/trig.h"
#include "support/code_pages.h"
#include "support/faults.h"
#include "support/fields.h"
#include "support/hex.h"
#include "support/number_paths.h"
#include "support/random.h"
#include "support/regions.h"
#include "support/transform.h"
#include "support/underflow.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

std::uint64_t rounds(std::uint64_t short_run) {
  const char* setting = std::getenv("UPRIGHT_DIFFERENTIAL_ROUNDS");
  return setting ? std::strtoull(setting, nullptr, 10) : short_run;
}

using upright::test::Random;

using test::hex;

// What the C library makes of a field: the value, or the fault; a range error for an overflow
// as the library reports it, and for an underflow as glibc defines it.
std::string reference_parse(const std::string& field) {
  const std::string text = field.substr(0, field.find('\0'));
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::string(test::name_of(ReadFault::not_a_number));
  const std::string number = text.substr(0, static_cast<std::size_t>(end - text.c_str()));
  if (std::isinf(value) ? errno == ERANGE : test::underflows(number))
    return std::string(test::name_of(ReadFault::out_of_range));
  return hex(value);
}

std::string fast_parse(const std::string& field) {
  try {
    return hex(parse_number(field));
  } catch (const ReadError& e) {
    return std::string(test::name_of(e.fault));
  }
}

// snprintf's text, with a NaN written by its sign as glibc writes it (MinGW-w64 writes "nan").
std::string reference_format(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Number texts as they come: drawn digits, points, signs and exponents, with now and then a
// byte that a number may not hold.
std::string random_field(Random& rnd) {
  static const char* const odd[] = {"+", " ",  "x",    "e",  "E",   "-",
                                    ".", "\0", "\x81", "0x", "inf", "nan"};
  std::string text;
  if (rnd.below(10) == 0) text += "-";
  const int int_digits = static_cast<int>(rnd.below(rnd.below(4) == 0 ? 25 : 8));
  for (int i = 0; i < int_digits; ++i) text += static_cast<char>('0' + rnd.below(10));
  if (rnd.below(3) != 0) {
    text += '.';
    const int frac_digits = static_cast<int>(rnd.below(rnd.below(4) == 0 ? 25 : 12));
    for (int i = 0; i < frac_digits; ++i) text += static_cast<char>('0' + rnd.below(10));
  }
  if (rnd.below(6) == 0) {
    text += rnd.below(2) ? 'e' : 'E';
    if (rnd.below(2)) text += rnd.below(2) ? '-' : '+';
    const std::uint64_t magnitude = rnd.below(4) == 0 ? 400 : 30;
    text += std::to_string(rnd.below(magnitude));
  }
  if (rnd.below(20) == 0) {
    const std::string piece = odd[rnd.below(std::size(odd))];
    const std::size_t at = rnd.below(text.size() + 1);
    text.insert(at, piece.empty() ? std::string(1, '\0') : piece);
  }
  return text;
}

// Number texts about the small end of the range: doubles beside 2^-1022 and subnormal ones, in
// hexadecimal or in decimal with fewer digits than they need or all of them, now and then with a
// sign or, short of all digits, a digit more (one far down a text of all digits would be beyond
// what underflows can tell).
std::string random_tiny_text(Random& rnd) {
  const std::uint64_t near_normal = (std::uint64_t{1} << 52) - 8 + rnd.below(16);
  const double value =
      std::bit_cast<double>(rnd.below(2) ? near_normal : rnd.below(std::uint64_t{1} << 52));
  char text[1100];
  const bool hex_text = rnd.below(2) == 0;
  const bool every_digit = !hex_text && rnd.below(4) == 0;
  if (hex_text)
    std::snprintf(text, sizeof text, "%a", value);
  else
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(every_digit ? 770 : rnd.below(25)),
                  value);
  std::string s = text;
  if (!every_digit && rnd.below(3) == 0) {
    const std::size_t exponent = s.find(hex_text ? 'p' : 'e');
    s.insert(exponent, 1, "0123456789abcdef"[rnd.below(hex_text ? 16 : 10)]);
  }
  return rnd.below(4) == 0 ? "-" + s : s;
}

TEST(Differential, ParseNumberAgreesWithStrtod) {
  const std::vector<std::string> edges = {
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "2.2250738585072011e-308",
      "2.2250738585072012e-308",
      "2.2250738585072014e-308",
      "2.22507385850720138e-308",
      "2.225073858507201e-308",
      "1e-308",
      "1e-320",
      "0e-400",
      "0.0e999999",
      "0e5",
      "-0e-5",
      "1e-400",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "9007199254740993",
      "9007199254740992.5",
      "123456789012345678901234567890",
      "0.000000000000000000000000000001",
      "1e22",
      "1e23",
      "4e-22",
      "00x1",
      "0x",
      "-0x1p-1074",
      "0x1.8p-1074",
      "0x1.fffffffffffff8p-1023",
      "0x1.fffffffffffff7fp-1023",
      "0x0.fffffffffffff8p-1022",
      "0x0.ffffffffffff84p-1022",
      "1.7976931348623158079e308",
      "0x1.fffffffffffff8p1023",
      "1e+",
      std::string("12\0"
                  "3",
                  4),
      "1.5E+308",
      "2e308",
      "-.5e-3",
  };
  for (const std::string& field : edges)
    EXPECT_EQ(fast_parse(field), reference_parse(field)) << "'" << field << "'";
  Random rnd(1);
  const std::uint64_t n = rounds(300000);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string field = random_field(rnd);
    const std::string want = reference_parse(field);
    const std::string got = fast_parse(field);
    if (got != want) {
      ADD_FAILURE() << "'" << field << "': got " << got << ", strtod gives " << want;
      break;
    }
  }
  for (std::uint64_t i = 0; i < n / 20; ++i) {
    const std::string field = random_tiny_text(rnd);
    const std::string want = reference_parse(field);
    const std::string got = fast_parse(field);
    if (got != want) {
      ADD_FAILURE() << "'" << field << "': got " << got << ", strtod gives " << want;
      break;
    }
  }
  // Every double's own shortest and long texts read back as the C library reads them.
  for (std::uint64_t i = 0; i < n; ++i) {
    const double value = std::bit_cast<double>(rnd.next());
    char text[64];
    std::snprintf(text, sizeof text, rnd.below(2) ? "%.17g" : "%.15g", value);
    const std::string want = reference_parse(text);
    const std::string got = fast_parse(text);
    if (got != want) {
      ADD_FAILURE() << "'" << text << "': got " << got << ", strtod gives " << want;
      break;
    }
  }
}

// A number text as drawings write it (every digit of a computed value, or a few decimals), or
// as random_field draws it.
std::string random_number_text(Random& rnd) {
  const double magnitude = static_cast<double>(rnd.next() >> 11) * 0x1p-53 *
                           std::pow(10.0, static_cast<double>(rnd.below(12)) - 3);
  const double value = rnd.below(8) == 0 ? -magnitude : magnitude;
  char text[400];
  switch (rnd.below(3)) {
    case 0:
      return random_field(rnd);
    case 1:
      std::snprintf(text, sizeof text, "%.*f", static_cast<int>(rnd.below(13)), value);
      return text;
    default:
      std::snprintf(text, sizeof text, "%.*g", static_cast<int>(14 + rnd.below(5)), value);
      return text;
  }
}

// What one way makes of a line's numbers: where it ends (or that it leaves the line to the
// long way) and the values.
std::string fields_outcome(NumberPath path, std::string_view line, std::size_t count) {
  std::vector<double> values(count);
  const char* end = read_number_fields_by(path, line, line.data() + 3, values, test::shift_jis);
  if (end == nullptr) return "the long way";
  std::string outcome = std::to_string(end - line.data());
  for (const double v : values) outcome.append(" ").append(hex(v));
  return outcome;
}

// Record lines read in one pass by every way: each reads what the others read, ends where they
// end, and reads every field as strtod does.
TEST(Differential, NumberFieldsOfEveryWayAgreeWithStrtod) {
  const std::vector<NumberPath> paths = test::number_paths();
  Random rnd(11);
  const std::uint64_t n = rounds(300000);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string line = "ci";
    const std::size_t count = 1 + rnd.below(4);
    for (std::size_t f = 0; f < count; ++f) line.append(" ").append(random_number_text(rnd));
    if (rnd.below(3) == 0) line += rnd.below(2) ? " " : " 7";
    const std::string want = fields_outcome(NumberPath::words, line, count);
    for (const NumberPath path : paths) {
      const std::string got = fields_outcome(path, line, count);
      if (got != want) {
        ADD_FAILURE() << "'" << line << "': " << test::path_name(path) << " gives " << got
                      << ", the word way " << want;
        return;
      }
    }
    if (want == "the long way") continue;
    const std::vector<std::string_view> fields = split(line, " ", test::shift_jis);
    std::string strtod_outcome = want.substr(0, want.find(' '));
    for (std::size_t f = 1; f <= count; ++f)
      strtod_outcome.append(" ").append(reference_parse(std::string(fields[f])));
    if (want != strtod_outcome) {
      ADD_FAILURE() << "'" << line << "': read as " << want << ", strtod gives " << strtod_outcome;
      return;
    }
  }
}

TEST(Differential, FormatNumberAgreesWithSnprintf) {
  Random rnd(2);
  const std::uint64_t n = rounds(300000);
  for (std::uint64_t i = 0; i < n; ++i) {
    double value;
    switch (rnd.below(4)) {
      case 0:  // any bit pattern
        value = std::bit_cast<double>(rnd.next());
        break;
      case 1:  // drawing coordinates
        value = static_cast<double>(static_cast<std::int64_t>(rnd.next() % 2000000000000) -
                                    1000000000000) /
                static_cast<double>(std::uint64_t{1} << rnd.below(40));
        break;
      case 2:  // halfway between two millionths, and its neighbours
        value = (static_cast<double>(rnd.below(1u << 30)) + 0.5) / 1e6;
        value = std::nextafter(value, rnd.below(3) == 0 ? -INFINITY
                                      : rnd.below(2)    ? INFINITY
                                                        : value);
        break;
      default:  // around 2^53, where the fast path ends
        value =
            std::ldexp(static_cast<double>(rnd.next() >> 11), static_cast<int>(rnd.below(80)) - 60);
        if (rnd.below(2)) value = -value;
        break;
    }
    const std::string want = reference_format(value);
    const std::string got = format_number(value);
    if (got != want) {
      ADD_FAILURE() << hex(value) << ": got " << got << ", snprintf gives " << want;
      break;
    }
    for (const NumberPath path : test::number_paths()) {
      const std::string spaced = test::written(path, value);
      if (spaced != want) {
        ADD_FAILURE() << hex(value) << ": " << test::path_name(path) << " writes " << spaced
                      << ", snprintf gives " << want;
        return;
      }
    }
  }
  // Whole parts at every change of digit count, and the values that round up to them.
  for (double whole = 1; whole <= 1e10; whole *= 10) {
    for (const double base : {whole - 1, whole}) {
      for (const double delta : {0.0, 0.4999995, 0.4999996, 0.9999994, 0.9999995, 0.9999996}) {
        const double value = base + delta;
        EXPECT_EQ(format_number(value), reference_format(value)) << hex(value);
        EXPECT_EQ(format_number(-value), reference_format(-value)) << hex(value);
        for (const NumberPath path : test::number_paths()) {
          EXPECT_EQ(test::written(path, value), reference_format(value)) << hex(value);
          EXPECT_EQ(test::written(path, -value), reference_format(-value)) << hex(value);
        }
      }
    }
  }
}

// A record line's field: mostly numbers as drawings write them, now and then one that only
// the long way reads, an empty field, a lead byte or a word.
std::string random_record_field(Random& rnd) {
  static const char* const odd[] = {"",       "1e3", "-0",   "+5",    "0x1A", "inf",
                                    "12\x81", "7\0", "abc",  "\x81 ", "1.5e", "-.25",
                                    "\x81",   "nan", "-nan", "-inf"};
  if (rnd.below(12) == 0) {
    const char* piece = odd[rnd.below(std::size(odd))];
    return piece[0] == '7' ? std::string("7\0", 2) : std::string(piece);
  }
  std::string text = rnd.below(5) == 0 ? "-" : "";
  text += std::to_string(rnd.below(rnd.below(3) == 0 ? 40 : 120));
  if (rnd.below(4) != 0) {
    text += '.';
    const int digits = static_cast<int>(rnd.below(rnd.below(5) == 0 ? 22 : 12));
    for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + rnd.below(10));
  }
  return text;
}

// The fields a circle line is read as if followed by, spelt out as the plain reading appends them.
constexpr const char* circle_filler_text = " 0 180 1 0";

std::string random_record(Random& rnd) {
  static const char* const heads[] = {"",       "ci",     "ch",   "cv",   "cs",   "pt",
                                      "ci\x81", "pt\x81", "pt12", "ci34", "cs5.5"};
  std::string line = heads[rnd.below(std::size(heads))];
  const std::uint64_t count = rnd.below(10);
  for (std::uint64_t i = 0; i < count; ++i) {
    line += ' ';
    line += random_record_field(rnd);
  }
  if (rnd.below(6) == 0) line += rnd.below(2) ? " " : "\x81";
  if (rnd.below(3) == 0) line += " \"\x83\x65 x";
  return line;
}

// The record rewriters read the plain way: the line cut into a list of fields, every number
// through parse_number, every region through the exact test.
std::string plain_rewrite(std::string_view line, std::span<const Region> regions, double k) {
  enum Kind { segment, circle, text, point };
  const std::string_view head = line.substr(0, 2);
  const Kind kind = line.empty() || line[0] == ' ' ? segment
                    : head == "ci"                 ? circle
                    : head == "pt"                 ? point
                                                   : text;
  const std::string extended = std::string(line) + circle_filler_text;
  const std::vector<std::string_view> fields =
      split(kind == circle ? extended : line, " ", test::shift_jis);
  const std::size_t need = kind == circle ? 8 : kind == point ? 3 : 5;
  if (fields.size() < need) return std::string(line);
  std::vector<double> v;
  for (std::size_t i = 1; i < need; ++i) v.push_back(parse_number(fields[i]));
  const std::size_t quote = line.find('"');
  if (kind == text && quote == std::string_view::npos) throw ReadError{ReadFault::without_quote};
  bool hit = false;
  for (const Region& r : regions) {
    if (!point_in_region(r, v[0], v[1])) continue;
    if (kind == segment && !point_in_region(r, v[2], v[3])) continue;
    const Vector p = transform_point(r, v[0], v[1], k);
    if (kind == segment) {
      const Vector q = transform_point(r, v[2], v[3], k);
      v[2] = q.x, v[3] = q.y;
    } else if (kind == text) {
      const Vector d = transform_direction(r, v[2], v[3], k);
      v[2] = d.x, v[3] = d.y;
    } else if (kind == circle) {
      v[2] = nan_product(v[2], k);
      v[6] = nan_sum(v[6], tilt_change_for(r.angle));
    }
    v[0] = p.x, v[1] = p.y;
    hit = true;
  }
  if (!hit) return std::string(line);
  std::string out(kind == segment ? std::string_view() : fields[0]);
  const std::size_t written =
      kind == circle && split(line, " ", test::shift_jis).size() < 5 ? 3 : v.size();
  for (std::size_t i = 0; i < written; ++i) {
    out += ' ';
    out += format_number(v[i]);
  }
  if (kind == circle) out.replace(0, fields[0].size(), "ci");
  if (written == 3) out += ' ';
  if (kind == text) out += ' ', out += line.substr(quote);
  return out;
}

template <class F>
std::string outcome(F&& f) {
  try {
    return f();
  } catch (const ReadError& e) {
    return std::string("throws ").append(test::name_of(e.fault));
  }
}

// Over a few large regions, over hundreds of small ones that a moved record often lands in, and
// over regions whose tilt is a NaN of either sign or infinite, at scale factors that are now and
// then a NaN or infinite: where NaNs meet, both readings follow the rule.
TEST(Differential, RecordsReadInOnePassAgreeWithThePlainReading) {
  Random rnd(4);
  std::vector<Region> many;
  for (int i = 0; i < 600; ++i) {
    const double x = static_cast<double>(rnd.below(1300)) / 10.0;
    const double y = static_cast<double>(rnd.below(1300)) / 10.0;
    many.push_back({x, y, static_cast<double>(rnd.below(80)) / 10.0, static_cast<double>(i)});
  }
  const std::vector<Region> few = {{30, 30, 25, 0.5}, {60, 20, 30, -1}, {50, 50, 15, 0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Region> odd = {
      {30, 30, 25, nan}, {60, 20, 30, -nan}, {50, 50, 15, inf}, {40, 40, 20, 0.5}};
  const double scales[] = {2, 0.5, 2, 0.5, 2, 0.5, nan, -nan, inf};
  for (const std::vector<Region>* regions :
       {&few, static_cast<const std::vector<Region>*>(&many), &odd}) {
    const RegionIndex index = index_of(*regions);
    const std::uint64_t n = rounds(100000) / (regions->size() > 64 ? 4 : 1);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::string line = random_record(rnd);
      const double k = scales[rnd.below(std::size(scales))];
      const std::string want = outcome([&] { return plain_rewrite(line, *regions, k); });
      const std::string got = outcome([&] {
        Output out;
        LineOutput lines(out, line.data());
        const RewriteContext context{index, k, test::shift_jis};
        if (line.substr(0, 2) == "ci") {
          rewrite_circle_into(lines, line, context);
        } else if (line.substr(0, 2) == "pt") {
          rewrite_point_into(lines, line, context);
        } else if (line.empty() || line[0] == ' ') {
          rewrite_segment_into(lines, line, context);
        } else {
          rewrite_text_into(lines, line, context);
        }
        lines.copy_to(line.data() + line.size());
        return std::string(out.view());
      });
      if (got != want) {
        ADD_FAILURE() << "'" << line << "' (" << regions->size() << " regions): got '" << got
                      << "', the plain reading gives '" << want << "'";
        break;
      }
    }
  }
}

// A region line read in one pass gives the region, or the failure, of the plain reading: the
// line and the filler cut into fields, fields 1 to 3 and 7 through parse_number.
TEST(Differential, RegionLinesReadInOnePassAgreeWithThePlainReading) {
  Random rnd(10);
  const std::uint64_t n = rounds(100000);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string line = random_record(rnd);
    if (line.substr(0, 2) != "ci") line = "ci" + line.substr(std::min<std::size_t>(2, line.size()));
    const std::string want = outcome([&] {
      const std::string extended = line + circle_filler_text;
      const std::vector<std::string_view> fields = split(extended, " ", test::shift_jis);
      if (fields.size() < 8) return std::string("none");
      std::string text;
      for (std::size_t f : {1, 2, 3}) text += hex(parse_number(fields[f])) + " ";
      return text + hex((parse_number(fields[7]) / 180) * pi);
    });
    const std::string got = outcome([&] {
      const std::optional<Region> r = parse_region(line, test::shift_jis);
      if (!r) return std::string("none");
      return hex(r->x) + " " + hex(r->y) + " " + hex(r->radius) + " " + hex(r->angle);
    });
    if (got != want) {
      ADD_FAILURE() << "'" << line << "': got '" << got << "', the plain reading gives '" << want
                    << "'";
      break;
    }
  }
}

// Number texts of every length, as the whole part and the fraction share the digits, read in
// one pass by the given way at every distance from the end of the line and before another
// field: the one-pass reader either reads them as strtod does or leaves the line to the long
// way. Up to 12 digits before the point and 20 after it: more than a 16-byte window holds.
void number_fields_wherever_they_end(NumberPath path) {
  Random rnd(5);
  for (int int_digits = 0; int_digits <= 12; ++int_digits) {
    for (int frac_digits = -1; frac_digits <= 20; ++frac_digits) {  // -1: no point
      for (int form = 0; form < 4; ++form) {  // plain, '-', the largest digits, more fields
        std::string number = form == 1 ? "-" : "";
        for (int i = 0; i < int_digits; ++i)
          number += static_cast<char>(form == 2 ? '9' : '0' + rnd.below(10));
        if (frac_digits >= 0) number += '.';
        for (int i = 0; i < frac_digits; ++i)
          number += static_cast<char>(form == 2 ? '9' : '0' + rnd.below(10));
        for (std::size_t pad = 0; pad <= 24; ++pad) {
          std::string line(1, ' ');
          line.append(pad, '7');
          line += ' ';
          line += number;
          if (form == 3) line += " 5";
          const std::string_view text(line);
          double values[2];
          const char* end = read_number_fields_by(path, text, text.data() + 1, std::span(values, 2),
                                                  test::shift_jis);
          // Lines of sixteen bytes and more with a digit in both fields are never left over;
          // pad 0 leaves the first field empty.
          const bool has_digit = int_digits > 0 || frac_digits > 0;
          EXPECT_EQ(end == nullptr, line.size() < 16 || !has_digit || pad == 0)
              << "'" << line << "'";
          if (end == nullptr) continue;
          const std::vector<std::string_view> fields = split(text, " ", test::shift_jis);
          ASSERT_EQ(hex(values[1]), reference_parse(std::string(fields[2]))) << "'" << line << "'";
          EXPECT_EQ(end, form == 3 ? text.data() + text.size() - 2 : text.data() + text.size());
        }
      }
    }
  }
}

TEST(Differential, NumberFieldsAgreeWithStrtodWhereverTheyEnd) {
  for (const NumberPath path : test::number_paths()) {
    SCOPED_TRACE(test::path_name(path));
    number_fields_wherever_they_end(path);
  }
}

// Region sets the index must treat exactly as a walk over every region would: ordinary and
// odd, few and many, small, huge and without a usable bound.
struct RegionSet {
  const char* name;
  std::vector<Region> regions;
};

Region random_region(Random& rnd, double width, double height, double r0, double r1) {
  const double x = static_cast<double>(rnd.below(1000000)) / 1e6 * width;
  const double y = static_cast<double>(rnd.below(1000000)) / 1e6 * height;
  const double r = r0 + static_cast<double>(rnd.below(1000000)) / 1e6 * (r1 - r0);
  return {x, y, r, static_cast<double>(rnd.below(628)) / 100.0};
}

std::vector<RegionSet> region_sets() {
  Random rnd(3);
  std::vector<RegionSet> sets;
  auto add = [&](const char* name, std::size_t n, double w, double h, double r0, double r1) {
    sets.push_back({name, {}});
    for (std::size_t i = 0; i < n; ++i)
      sets.back().regions.push_back(random_region(rnd, w, h, r0, r1));
  };
  add("24 regions", 24, 60000, 40000, 3000, 3900);
  add("more than 64", 300, 10000, 10000, 10, 400);
  add("thousands of small ones", 5000, 60000, 40000, 50, 150);
  add("many huge overlapping ones", 3000, 60000, 40000, 20000, 40000);
  add("a thin line of regions", 500, 1e6, 0, 1, 10);
  add("far from the origin", 400, 1e4, 1e4, 5, 50);
  for (Region& r : sets.back().regions) r.x += 1e12, r.y -= 3e11;
  add("huge and small mixed", 2000, 60000, 40000, 20, 200);
  for (std::size_t i = 0; i < 5; ++i)
    sets.back().regions.insert(sets.back().regions.begin() + static_cast<long>(i * 397),
                               Region{30000, 20000, 1e5 * static_cast<double>(i + 1), 0.25});
  // Regions whose bound cannot be placed on a grid, among bounded ones: every one is asked
  // about every point.
  const std::vector<Region> odd = {{50, 50, NAN, 0},      {5, 5, -3, 0},
                                   {20, 30, INFINITY, 1}, {INFINITY, 0, 5, 0},
                                   {10, NAN, 5, 0},       {40, 40, 1e200, 0},
                                   {60, 70, 1e-150, 0},   {25, 25, 0, 0.5},
                                   {1e300, 0, 1, 0},      {-1e300, 1e300, 1e150, 0}};
  add("without a usable bound, mixed in", 300, 100, 100, 0.5, 8);
  for (std::size_t i = 0; i < odd.size(); ++i)
    sets.back().regions.insert(sets.back().regions.begin() + static_cast<long>(i * 31), odd[i]);
  sets.push_back({"only regions without a usable bound", odd});
  // Regions that hold their centre alone or a speck about it, where squares underflow or the
  // centre's coordinates are far coarser than the radius, some at one place; and regions that
  // hold nothing, among ordinary ones.
  const double specks[] = {0, -0.0, 4.9e-324, 1e-310, 1e-160, 1.5e-154, 1e-150, 1e-12, 1e-7};
  add("points and specks", 2000, 60000, 40000, 1, 2);
  for (std::size_t i = 0; i < sets.back().regions.size(); ++i) {
    Region& r = sets.back().regions[i];
    r.radius = specks[i % std::size(specks)];
    if (i % 7 == 0) r.x = r.x * 1e10 + 0.5;
    if (i % 11 == 0) r.x = 0, r.y = 9000;
    if (i % 13 == 0) r.x = 0.1, r.y = -1e-200;
    if (i % 17 == 0) r.x = 0, r.y = 0;
  }
  add("holding nothing, mixed in", 1000, 10000, 10000, 5, 50);
  for (std::size_t i = 0; i < sets.back().regions.size(); i += 3)
    sets.back().regions[i].radius = i % 2 ? NAN : -static_cast<double>(i % 5);
  // One region around the whole sheet, first, and one last, beside many small ones.
  add("huge ones beside many small", 3000, 4000, 4000, 4, 6);
  sets.back().regions.front() = {2000, 2000, 1e6, 0};
  sets.back().regions.back() = {0, 0, 3e5, 0.5};
  sets.push_back(
      {"too wide for a grid", {{-1.5e308, 0, 1e300, 0}, {1.5e308, 0, 1e300, 0}, {0, 0, 10, 0}}});
  return sets;
}

// A point to ask the index about: on or within a few units in the last place of a circle, on a
// cell edge, anywhere over the regions, at or beside a centre, or not a number.
Vector probe(Random& rnd, const RegionIndex& index) {
  const std::span<const PreparedRegion> regions = index.regions();
  const PreparedRegion& r = regions[rnd.below(regions.size())];
  const GridShape& g = index.grid();
  switch (rnd.below(7)) {
    case 0: {
      const double angle = static_cast<double>(rnd.below(100000)) / 1000.0;
      // Within about 1e-9 of the circle, or about 1e-8, where the two bounds lie.
      const double spread = rnd.below(2) ? 1e-12 : 1e-11;
      const double scale = 1.0 + (static_cast<double>(rnd.below(2001)) - 1000.0) * spread;
      return {r.x + std::cos(angle) * r.radius * scale, r.y + std::sin(angle) * r.radius * scale};
    }
    case 1: {  // exactly on the circle where the sum is exact
      const double sign = rnd.below(2) ? 1 : -1;
      return rnd.below(2) ? Vector{r.x + sign * r.radius, r.y} : Vector{r.x, r.y + sign * r.radius};
    }
    case 2: {  // on a cell edge or a hair beside it
      if (g.columns == 0) return {r.x, r.y};
      double x = g.x0 + static_cast<double>(rnd.below(g.columns + 1)) / g.x_scale;
      double y = g.y0 + static_cast<double>(rnd.below(g.rows + 1)) / g.y_scale;
      if (rnd.below(2)) x = std::nextafter(x, rnd.below(2) ? INFINITY : -INFINITY);
      if (rnd.below(2)) y = std::nextafter(y, rnd.below(2) ? INFINITY : -INFINITY);
      return {x, y};
    }
    case 3:
      return {r.x + (static_cast<double>(rnd.below(2001)) - 1000.0) / 800.0 * r.radius,
              r.y + (static_cast<double>(rnd.below(2001)) - 1000.0) / 800.0 * r.radius};
    case 4:
      return {r.x, r.y};
    case 5: {  // beside the centre by a few units in the last place or by a speck
      static const double specks[] = {1e-300, 1e-160, 1.4e-154, 2e-150, 1e-12};
      double x = r.x, y = r.y;
      for (std::uint64_t k = rnd.below(4); k-- > 0;) x = std::nextafter(x, INFINITY);
      for (std::uint64_t k = rnd.below(4); k-- > 0;) y = std::nextafter(y, -INFINITY);
      if (rnd.below(2)) x -= specks[rnd.below(std::size(specks))];
      if (rnd.below(2)) y += specks[rnd.below(std::size(specks))];
      return {x, y};
    }
    default: {
      static const double odd[] = {NAN, INFINITY, -INFINITY, 0, 1e308};
      return {odd[rnd.below(std::size(odd))], rnd.below(2) ? r.y : odd[rnd.below(std::size(odd))]};
    }
  }
}

// What the index offers for a point: its cell's candidates and the every-point list.
std::vector<std::uint32_t> offered(const RegionIndex& index, Vector p) {
  const std::span<const std::uint32_t> cell = index.bounded_candidates(p);
  std::vector<std::uint32_t> all(cell.begin(), cell.end());
  all.insert(all.end(), index.everywhere().begin(), index.everywhere().end());
  std::sort(all.begin(), all.end());
  return all;
}

// The index offers, in list order, every region that the exact test says holds the point, and
// the prepared bound agrees with the exact test.
TEST(Differential, RegionIndexOffersEveryRegionThatHoldsThePoint) {
  for (const RegionSet& set : region_sets()) {
    SCOPED_TRACE(set.name);
    const RegionIndex index = index_of(set.regions);
    Random rnd(5);
    const std::uint64_t n = rounds(300000) / 100;
    for (std::uint64_t i = 0; i < n; ++i) {
      const Vector p = probe(rnd, index);
      const std::span<const std::uint32_t> cell = index.bounded_candidates(p);
      ASSERT_TRUE(std::is_sorted(cell.begin(), cell.end()) &&
                  std::adjacent_find(cell.begin(), cell.end()) == cell.end());
      const std::vector<std::uint32_t> all = offered(index, p);
      for (std::size_t j = 0; j < set.regions.size(); ++j) {
        const bool exact = point_in_region(set.regions[j], p.x, p.y);
        if (exact && !std::binary_search(all.begin(), all.end(), j)) {
          ADD_FAILURE() << "region " << j << " left out for (" << hex(p.x) << ", " << hex(p.y)
                        << ")";
          return;
        }
        ASSERT_EQ(index.regions()[j].contains(p.x, p.y), exact)
            << "region " << j << " at (" << hex(p.x) << ", " << hex(p.y) << ")";
      }
    }
  }
}

// A two-point record (a segment; a point record when both ends coincide) walked through the
// index moves exactly as when every region is asked in list order, each about where the
// record stands by then.
TEST(Differential, RegionWalkMatchesAskingEveryRegion) {
  for (const RegionSet& set : region_sets()) {
    SCOPED_TRACE(set.name);
    const RegionIndex index = index_of(set.regions);
    Random rnd(6);
    const std::uint64_t n = rounds(300000) / 100;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double k = rnd.below(2) ? 2 : 0.5;
      const Vector a = probe(rnd, index);
      const double d = rnd.below(2) ? 0 : static_cast<double>(rnd.below(100)) / 10.0;
      Vector want[2] = {a, {a.x + d, a.y - d}}, got[2] = {want[0], want[1]};
      std::vector<std::uint32_t> want_moves, got_moves;
      auto move = [&](Vector* e, const PreparedRegion& r) {
        e[0] = r.move_point(e[0].x, e[0].y, k);
        e[1] = r.move_point(e[1].x, e[1].y, k);
      };
      for (std::size_t j = 0; j < set.regions.size(); ++j) {
        const Region& r = set.regions[j];
        if (!point_in_region(r, want[0].x, want[0].y) || !point_in_region(r, want[1].x, want[1].y))
          continue;
        move(want, index.regions()[j]);
        want_moves.push_back(static_cast<std::uint32_t>(j));
      }
      const bool hit =
          index.walk([&] { return got[0]; },
                     [&](const PreparedRegion& r) {
                       return r.contains(got[0].x, got[0].y) && r.contains(got[1].x, got[1].y);
                     },
                     [&](const PreparedRegion& r) {
                       move(got, r);
                       got_moves.push_back(static_cast<std::uint32_t>(&r - index.regions().data()));
                     });
      EXPECT_EQ(hit, !want_moves.empty());
      ASSERT_EQ(got_moves, want_moves) << "(" << hex(a.x) << ", " << hex(a.y) << ") d " << d;
      ASSERT_EQ(hex(got[0].x) + hex(got[0].y) + hex(got[1].x) + hex(got[1].y),
                hex(want[0].x) + hex(want[0].y) + hex(want[1].x) + hex(want[1].y));
    }
  }
}

// A move carries the record out of its cell into a later region far away; a region later in
// the list that held only the old point, and an earlier one that holds the new point, are
// left alone.
TEST(Differential, RegionWalkLooksAgainAfterAMove) {
  std::vector<Region> regions;
  Random rnd(7);
  for (int i = 0; i < 2000; ++i) regions.push_back(random_region(rnd, 1000, 1000, 0.5, 2));
  for (Region& r : regions) r.x += 5000;  // out of the way
  const std::size_t early = 100, first = 700, old_only = 900, later = 1500;
  regions[early] = {40, 0, 1, 0};     // holds the moved point, but comes first
  regions[first] = {0, 0, 12, 0};     // takes (10, 0) to (40, 0) with k = 4
  regions[old_only] = {10, 0, 1, 0};  // held (10, 0) only
  regions[later] = {40, 0.5, 2, pi};  // takes (40, 0) to (40, 2)
  const RegionIndex index = index_of(regions);
  std::vector<std::size_t> moves;
  double x = 10, y = 0;
  index.walk(
      [&] {
        return Vector{x, y};
      },
      [&](const PreparedRegion& r) { return r.contains(x, y); },
      [&](const PreparedRegion& r) {
        const Vector p = r.move_point(x, y, 4);
        x = p.x, y = p.y;
        moves.push_back(static_cast<std::size_t>(&r - index.regions().data()));
      });
  EXPECT_EQ(moves, (std::vector<std::size_t>{first, later}));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 2.5);
}

// The length of all cell lists together, asked cell by cell.
double cell_entries(const RegionIndex& index) {
  const GridShape& g = index.grid();
  double entries = 0;
  for (std::size_t cy = 0; cy < g.rows; ++cy)
    for (std::size_t cx = 0; cx < g.columns; ++cx)
      entries += static_cast<double>(
          index
              .bounded_candidates({g.x0 + (static_cast<double>(cx) + 0.5) / g.x_scale,
                                   g.y0 + (static_cast<double>(cy) + 0.5) / g.y_scale})
              .size());
  return entries;
}

// Many small spread regions are found through small cells: a point meets a handful of
// candidates whatever the count, and the cell lists stay within their budget.
TEST(Differential, RegionIndexStaysSmallForManySmallRegions) {
  for (const std::size_t count : {24u, 1000u, 10000u, 100000u}) {
    SCOPED_TRACE(count);
    Random rnd(8);
    // The same share of a 60000 x 40000 sheet at every count.
    const double r = 3500 * std::sqrt(24.0 / static_cast<double>(count));
    std::vector<Region> regions;
    for (std::size_t i = 0; i < count; ++i)
      regions.push_back(random_region(rnd, 60000, 40000, r * 0.9, r * 1.1));
    const RegionIndex index = index_of(regions);
    EXPECT_TRUE(index.everywhere().empty());
    const double entries = cell_entries(index);
    double offered_total = 0;
    EXPECT_LE(entries, std::max(4194304.0, 16.0 * static_cast<double>(count)));
    for (int i = 0; i < 10000; ++i) {
      const Vector p = {static_cast<double>(rnd.below(60000)),
                        static_cast<double>(rnd.below(40000))};
      offered_total += static_cast<double>(index.bounded_candidates(p).size());
    }
    EXPECT_LT(offered_total / 10000, 8.0);
  }
}

// The mean number of regions the index offers for points over the given square.
double mean_offered(const RegionIndex& index, Random& rnd, double x0, double side) {
  double total = 0;
  for (int i = 0; i < 10000; ++i) {
    const Vector p = {x0 + static_cast<double>(rnd.below(1000000)) / 1e6 * side,
                      x0 + static_cast<double>(rnd.below(1000000)) / 1e6 * side};
    total += static_cast<double>(offered(index, p).size());
  }
  return total / 10000;
}

// Regions that hold only their centre or a speck about it get a small square, and regions that
// hold nothing no place at all: none of them is asked about every point, and a point meets no
// more of them than of ordinary regions.
TEST(Differential, RegionIndexBoundsRegionsByWhatTheyHold) {
  const struct {
    const char* name;
    double radius;
    double offered;  // at most, per point
  } cases[] = {{"ordinary", 100, 8},   {"radius 0", 0, 8},
               {"radius -0", -0.0, 8}, {"subnormal", 4.9e-324, 8},
               {"tiny", 1e-7, 8},      {"negative", -1, 0},
               {"NaN", NAN, 0},        {"speck far out", 1e-7, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Random rnd(10);
    std::vector<Region> regions;
    for (int i = 0; i < 5000; ++i) regions.push_back(random_region(rnd, 60000, 40000, 1, 1));
    for (Region& r : regions) r.radius = c.radius;
    const double corner = std::string_view(c.name) == "speck far out" ? 1e9 : 0;
    for (Region& r : regions) r.x += corner, r.y += corner;
    const RegionIndex index = index_of(regions);
    EXPECT_TRUE(index.everywhere().empty());
    EXPECT_LE(mean_offered(index, rnd, corner, 40000), c.offered);
    // Every region that holds anything is offered at its centre.
    for (std::size_t i = 0; i < regions.size(); ++i)
      if (point_in_region(regions[i], regions[i].x, regions[i].y)) {
        ASSERT_TRUE(std::ranges::binary_search(offered(index, {regions[i].x, regions[i].y}), i));
      }
  }
}

// One region around the whole sheet beside many small ones is asked about every point, and
// the grid stays fitted to the small ones.
TEST(Differential, RegionIndexKeepsTheGridForTheManyBesideOneHugeRegion) {
  Random rnd(11);
  std::vector<Region> regions;
  for (int i = 0; i < 20000; ++i) regions.push_back(random_region(rnd, 4000, 4000, 5, 5));
  const RegionIndex alone = index_of(regions);
  const double small = mean_offered(alone, rnd, 0, 4000);
  regions.insert(regions.begin() + 700, Region{0, 0, 1e6, 0});
  const RegionIndex index = index_of(regions);
  EXPECT_EQ(std::vector<std::uint32_t>(index.everywhere().begin(), index.everywhere().end()),
            std::vector<std::uint32_t>{700});
  EXPECT_LE(mean_offered(index, rnd, 0, 4000), small * 1.2 + 1);
}

// Huge regions that reach every cell make the grid coarser rather than the lists longer than
// their budget.
TEST(Differential, RegionIndexCoarsensForHugeRegions) {
  Random rnd(9);
  std::vector<Region> regions;
  for (int i = 0; i < 300000; ++i) regions.push_back(random_region(rnd, 60000, 40000, 1e5, 2e5));
  const RegionIndex index = index_of(regions);
  EXPECT_LE(cell_entries(index), 16.0 * 300000);
  EXPECT_EQ(index.bounded_candidates({30000, 20000}).size(), 300000u);
}

// Whether d is the double nearest to the true value, of which q is within far less than 2^-100 |q|:
// yes when q lies inside d's rounding interval by more than that, no when outside; nullopt when q
// is so near the midpoint between two doubles that only the true value could tell (about once in
// 2^46).
std::optional<bool> nearest(double d, __float128 q) {
  const double r = static_cast<double>(q);  // correctly rounded
  const double beside = std::nextafter(r, q > r ? INFINITY : -INFINITY);
  const __float128 midpoint = (static_cast<__float128>(r) + beside) / 2;  // exact
  const __float128 room = (q < 0 ? -q : q) * static_cast<__float128>(0x1p-100);
  if ((q > midpoint ? q - midpoint : midpoint - q) <= room) return std::nullopt;
  return d == r;
}

// An angle in radians: a region's (minus the tilt typed in degrees, a few decimals or every
// digit, some huge), any double, or the double nearest a multiple of pi/2 and its neighbours.
double random_angle(Random& rnd) {
  switch (rnd.below(6)) {
    case 0:
      return -((static_cast<double>(static_cast<std::int64_t>(rnd.below(7200001)) - 3600000) / 1e4 /
                180) *
               pi);
    case 1: {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", static_cast<double>(rnd.next() >> 11) * 0x1p-40);
      return -((parse_number(text) / 180) * pi);
    }
    case 2:  // huge, or up to 2^53
      if (rnd.below(2) == 0)
        return std::ldexp(static_cast<double>(rnd.next() >> 11), static_cast<int>(rnd.below(972)));
      return std::ldexp(static_cast<double>(rnd.next() >> 11), -static_cast<int>(rnd.below(80)));
    case 3: {
      double x = static_cast<double>(rnd.below(1u << 20)) * (pi / 2);
      for (std::uint64_t k = rnd.below(4); k-- > 0;) x = std::nextafter(x, INFINITY);
      return rnd.below(2) ? x : -x;
    }
    default:
      return std::ldexp(static_cast<double>(rnd.next() >> 11) * 0x1p-53,
                        static_cast<int>(rnd.below(40)) - 30) *
             (rnd.below(2) ? 1 : -1);
  }
}

// The sine and cosine are the doubles nearest to the true values, as libquadmath's sinq and cosq
// tell wherever they can. They are good to a unit or two of their 113th bit (a relative 2^-111;
// huge arguments are reduced with 2/pi to as many bits as they need), and the test takes a
// reference as deciding only when it lies 2^-100 of itself, a thousand times that, from the
// midpoint between two doubles: so a reference off by far more than it is could still not fail
// a right answer, and a wrong answer fails wherever the reference decides.
TEST(Differential, SineAndCosineAreTheNearestDoubles) {
  Random rnd(12);
  const std::uint64_t n = rounds(300000) / 3;
  std::uint64_t undecided = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double x = random_angle(rnd);
    const SineCosine got = sine_cosine(x);
    const __float128 q = x;
    for (const auto& [value, reference, name] :
         {std::tuple{got.sin, sinq(q), "sin"}, std::tuple{got.cos, cosq(q), "cos"}}) {
      const std::optional<bool> ok = nearest(value, reference);
      if (!ok) ++undecided;
      if (ok && !*ok) {
        char text[64];
        quadmath_snprintf(text, sizeof text, "%.36Qa", reference);
        ADD_FAILURE() << name << "(" << hex(x) << ") = " << hex(value) << ", near " << text;
        return;
      }
    }
  }
  EXPECT_LE(undecided, n / 1000);
}

}  // namespace
}  // namespace upright
