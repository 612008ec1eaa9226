// The fast number text, the one-pass reading of record lines and the region index against the
// plain ways they stand in for: strtod, snprintf("%f"), cutting the line into fields, and the
// exact containment test of every region. A short run by default; set
// UPRIGHT_DIFFERENTIAL_ROUNDS to a larger count (millions) for a long one.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/tokens.h"
#include "records/rewriters.h"
#include "regions/region.h"
#include "regions/transform.h"

namespace upright {
namespace {

std::uint64_t rounds(std::uint64_t short_run) {
  const char* setting = std::getenv("UPRIGHT_DIFFERENTIAL_ROUNDS");
  return setting ? std::strtoull(setting, nullptr, 10) : short_run;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// What the C library makes of a field: the value, or the message of the failure.
std::string reference_parse(const std::string& field) {
  const std::string text = field.substr(0, field.find('\0'));
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::string(invalid_argument_message);
  if (errno == ERANGE) return std::string(out_of_range_message);
  return hex(value);
}

std::string fast_parse(const std::string& field) {
  try {
    return hex(parse_number(field));
  } catch (const std::logic_error& e) {
    return e.what();
  }
}

std::string reference_format(double value) {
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
  }
  // Whole parts at every change of digit count, and the values that round up to them.
  for (double whole = 1; whole <= 1e10; whole *= 10) {
    for (const double base : {whole - 1, whole}) {
      for (const double delta : {0.0, 0.4999995, 0.4999996, 0.9999994, 0.9999995, 0.9999996}) {
        const double value = base + delta;
        EXPECT_EQ(format_number(value), reference_format(value)) << hex(value);
        EXPECT_EQ(format_number(-value), reference_format(-value)) << hex(value);
      }
    }
  }
}

// A record line's field: mostly numbers as drawings write them, now and then one that only
// the long way reads, an empty field, a lead byte or a word.
std::string random_record_field(Random& rnd) {
  static const char* const odd[] = {"",    "1e3", "-0",    "+5",   "0x1A", "inf", "12\x81",
                                    "7\0", "abc", "\x81 ", "1.5e", "-.25", "\x81"};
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
  const std::string extended = std::string(line) + std::string(circle_filler);
  const std::vector<std::string_view> fields = split(kind == circle ? extended : line, " ");
  const std::size_t need = kind == circle ? 8 : kind == point ? 3 : 5;
  if (fields.size() < need) return std::string(line);
  std::vector<double> v;
  for (std::size_t i = 1; i < need; ++i) v.push_back(parse_number(fields[i]));
  const std::size_t quote = line.find('"');
  if (kind == text && quote == std::string_view::npos)
    throw std::out_of_range("invalid string position");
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
      v[2] = v[2] * k;
      v[6] = v[6] + ((-r.angle) / pi) * 180;
    }
    v[0] = p.x, v[1] = p.y;
    hit = true;
  }
  if (!hit) return std::string(line);
  std::string out(kind == segment ? std::string_view() : fields[0]);
  const std::size_t written = kind == circle && split(line, " ").size() < 5 ? 3 : v.size();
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
  } catch (const std::logic_error& e) {
    return std::string("throws ") + e.what();
  }
}

TEST(Differential, RecordsReadInOnePassAgreeWithThePlainReading) {
  Random rnd(4);
  const std::vector<Region> regions = {{30, 30, 25, 0.5}, {60, 20, 30, -1}, {50, 50, 15, 0}};
  const std::uint64_t n = rounds(100000);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string line = random_record(rnd);
    const double k = rnd.below(2) ? 2 : 0.5;
    const std::string want = outcome([&] { return plain_rewrite(line, regions, k); });
    std::string got;
    if (line.substr(0, 2) == "ci") {
      got = outcome([&] { return rewrite_circle(line, regions, k); });
    } else if (line.substr(0, 2) == "pt") {
      got = outcome([&] { return rewrite_point(line, regions, k); });
    } else if (line.empty() || line[0] == ' ') {
      got = outcome([&] { return rewrite_segment(line, regions, k); });
    } else {
      got = outcome([&] { return rewrite_text(line, regions, k); });
    }
    if (got != want) {
      ADD_FAILURE() << "'" << line << "': got '" << got << "', the plain reading gives '" << want
                    << "'";
      break;
    }
  }
}

// Number texts of every length, as the whole part and the fraction share the digits, read in
// one pass at every distance from the end of the line and before another field: the one-pass
// reader either reads them as strtod does or leaves the line to the long way.
TEST(Differential, NumberFieldsAgreeWithStrtodWhereverTheyEnd) {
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
          const char* end = read_number_fields(text, text.data() + 1, std::span(values, 2));
          // Lines of sixteen bytes and more with a digit in both fields are never left over;
          // pad 0 leaves the first field empty.
          const bool has_digit = int_digits > 0 || frac_digits > 0;
          EXPECT_EQ(end == nullptr, line.size() < 16 || !has_digit || pad == 0)
              << "'" << line << "'";
          if (end == nullptr) continue;
          const std::vector<std::string_view> fields = split(text, " ");
          ASSERT_EQ(hex(values[1]), reference_parse(std::string(fields[2]))) << "'" << line << "'";
          EXPECT_EQ(end, form == 3 ? text.data() + text.size() - 2 : text.data() + text.size());
        }
      }
    }
  }
}

// The index never leaves out a region that the exact test would take, for points near and on
// circles, with ordinary and odd regions.
TEST(Differential, RegionIndexLeavesOutOnlyRegionsThatMiss) {
  Random rnd(3);
  std::vector<Region> regions;
  for (int i = 0; i < 40; ++i) {
    const double x = static_cast<double>(rnd.below(100000)) / 7.0;
    const double y = static_cast<double>(rnd.below(100000)) / 3.0;
    regions.push_back({x, y, static_cast<double>(rnd.below(5000)) / 9.0 + 1e-3, 0.5});
  }
  regions.push_back({1e6, 1e6, 0, 0});
  regions.push_back({5, 5, -3, 0});
  regions.push_back({50, 50, NAN, 0});
  const RegionIndex index(regions);
  const std::uint64_t n = rounds(200000);
  for (std::uint64_t i = 0; i < n; ++i) {
    const Region& r = regions[rnd.below(regions.size())];
    const double angle = static_cast<double>(rnd.below(100000)) / 1000.0;
    const double scale =
        rnd.below(4) == 0 ? 1.0 : 1.0 + (static_cast<double>(rnd.below(2001)) - 1000.0) * 1e-12;
    const double px = r.x + std::cos(angle) * r.radius * scale;
    const double py = r.y + std::sin(angle) * r.radius * scale;
    const std::uint64_t mask = index.candidates(px, py);
    for (std::size_t j = 0; j < regions.size(); ++j) {
      const bool exact = point_in_region(regions[j], px, py);
      if (exact && !(mask >> j & 1)) {
        ADD_FAILURE() << "region " << j << " left out for (" << hex(px) << ", " << hex(py) << ")";
        return;
      }
      EXPECT_EQ(index.regions()[j].contains(px, py), exact);
    }
  }
  // A region far out of scale with its size puts the whole set back to one region at a time.
  regions.push_back({1e300, 0, 1, 0});
  EXPECT_EQ(RegionIndex(regions).candidates(regions[0].x, regions[0].y), ~std::uint64_t{0});
}

}  // namespace
}  // namespace upright
