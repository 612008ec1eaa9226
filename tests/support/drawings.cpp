// Writes a drawing whose output shows the last bit of the sine, cosine and root, for comparing
// two builds byte for byte (tests/same_bytes.sh): drawings KIND SEED > jwc_temp.txt
//   directions  regions far apart, each of its own tilt (typed ones with a few decimals, every
//               digit, huge ones, the doubles nearest multiples of 90 degrees), with a text of
//               direction (1, 0) at its centre: at scale 2^60 its direction prints every bit of
//               the cosine and sine.
//   circles     points at the root's nearest double from a region's centre and a few units in
//               the last place nearer or further, so that the root decides whether they move.
//   points      regions of every kind of tilt, far apart, with points, segments and texts about
//               their centres, and one of infinite radius: at scale 2^60 a moved point prints
//               every bit of the products and sums that move it, and so whether any of them was
//               fused or reordered.
//   random      regions and records of every kind anywhere about them, now and then a number
//               that is huge, infinite or not a number.
//   nans        regions whose tilt is a NaN of either sign, infinite or a number, and records at
//               their centres whose radius, tilt and direction are too: run at a scale of nan,
//               -nan or a number, two NaNs of opposite signs meet in one operation again and again.
//   tiny        numbers at the small end of the range that are read (exact subnormals in
//               hexadecimal and in decimal, every digit, and those that round up to 2^-1022 from
//               halfway or above), in two regions about the origin that scale them, at 2^537
//               each, so that every bit they were read with shows.
// The same kind and seed give the same bytes on every platform.

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "support/random.h"

namespace {

using upright::test::Random;

void line(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputs("\r\n", stdout);
}

// A number as every digit of a double (printf's correctly rounded "%.17g" in both C libraries).
std::string digits(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A tilt in degrees, as a person or a program would type it.
std::string tilt(Random& rnd) {
  char text[64];
  switch (rnd.below(5)) {
    case 0:
      std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(rnd.below(721)) - 360);
      return text;
    case 1:
      std::snprintf(text, sizeof text, "%.1f",
                    static_cast<double>(static_cast<std::int64_t>(rnd.below(7201)) - 3600) / 10);
      return text;
    case 2:
      return digits(static_cast<double>(rnd.next() >> 11) * 0x1p-44 - 256);
    case 3:  // huge
      return digits(
          std::ldexp(static_cast<double>(rnd.next() >> 11), static_cast<int>(rnd.below(900))));
    default:  // a multiple of 90 and the doubles beside it
      return digits(std::nextafter(90.0 * static_cast<double>(rnd.below(4000) + 1),
                                   rnd.below(2) ? 1e300 : -1e300));
  }
}

void directions(Random& rnd) {
  line("lc9");
  for (int i = 0; i < 2000; ++i)
    line("ci " + std::to_string(100 * i) + " 0 10 0 360 1 " + tilt(rnd));
  line("lc1");
  for (int i = 0; i < 2000; ++i) line("ch " + std::to_string(100 * i) + " 0 1 0 \"A");
}

void circles(Random& rnd) {
  line("lc9");
  std::string records;
  for (int i = 0; i < 300; ++i) {
    const double cx = 10000.0 * i + static_cast<double>(rnd.below(1000000)) / 1e4;
    const double cy = static_cast<double>(rnd.below(1000000)) / 1e4;
    const double r = static_cast<double>(rnd.below(100000000)) / 1e5 + 1;
    line("ci " + digits(cx) + " " + digits(cy) + " " + digits(r) + " 0 360 1 " + tilt(rnd));
    for (int j = 0; j < 20; ++j) {
      const double dx = r * static_cast<double>(rnd.below(2000001)) / 2e6 - r / 2;
      double y = cy + std::sqrt(r * r - dx * dx) * (rnd.below(2) ? 1 : -1);
      for (std::uint64_t k = rnd.below(4); k-- > 0;)
        y = std::nextafter(y, rnd.below(2) ? 1e300 : -1e300);
      records += "pt " + digits(cx + dx) + " " + digits(y) + "\r\n";
    }
  }
  line("lc1");
  std::fputs(records.c_str(), stdout);
}

// A coordinate within about 40 of a centre, with up to six decimals.
std::string near(double centre, Random& rnd) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(rnd.below(7)),
                centre + static_cast<double>(rnd.below(80000001)) / 1e6 - 40);
  return text;
}

void points(Random& rnd) {
  line("lc9");
  const int regions = 300;
  std::string records;
  for (int i = 0; i < regions; ++i) {
    const double cx = 1000.0 * i, cy = static_cast<double>(rnd.below(2001)) - 1000;
    line("ci " + near(cx, rnd) + " " + near(cy, rnd) + " 100 0 360 1 " + tilt(rnd));
    for (int j = 0; j < 10; ++j) {
      const std::string x = near(cx, rnd), y = near(cy, rnd);
      switch (rnd.below(3)) {
        case 0:
          records += "pt " + x + " " + y + "\r\n";
          break;
        case 1:
          records += " " + x + " " + y + " " + near(cx, rnd) + " " + near(cy, rnd) + "\r\n";
          break;
        default:
          records += "ch " + x + " " + y + " " + near(0, rnd) + " " + near(0, rnd) + " \"x\r\n";
      }
    }
  }
  // One region that takes everything: such regions are asked about every record, by a way of
  // their own.
  line("ci " + near(0, rnd) + " " + near(0, rnd) + " inf 0 360 1 " + tilt(rnd));
  line("lc1");
  std::fputs(records.c_str(), stdout);
}

std::string coordinate(Random& rnd) {
  switch (rnd.below(40)) {
    case 0:
      return rnd.below(2) ? "nan" : "-nan";
    case 1:
      return rnd.below(2) ? "inf" : "-1e308";
    default:
      return digits(static_cast<double>(rnd.below(2000000000)) / 1e6 - 500);
  }
}

void random_drawing(Random& rnd) {
  line("lc9");
  for (int i = 0; i < 40; ++i)
    line("ci " + coordinate(rnd) + " " + coordinate(rnd) + " " +
         digits(static_cast<double>(rnd.below(300000000)) / 1e6) + " 0 360 1 " + tilt(rnd));
  line("lc1");
  for (int i = 0; i < 3000; ++i) {
    const std::string a = coordinate(rnd), b = coordinate(rnd);
    switch (rnd.below(4)) {
      case 0:
        line(" " + a + " " + b + " " + coordinate(rnd) + " " + coordinate(rnd));
        break;
      case 1:
        line("ci " + a + " " + b + " 5 0 360 1 " + tilt(rnd));
        break;
      case 2:
        line("ch " + a + " " + b + " " + coordinate(rnd) + " " + coordinate(rnd) + " \"x");
        break;
      default:
        line("pt " + a + " " + b);
    }
  }
}

// A value for a field that a region moves: a NaN of either sign, an infinity or a number.
std::string odd_value(Random& rnd) {
  static const char* const values[] = {"nan", "-nan", "inf", "-inf", "1.5", "-0"};
  return values[rnd.below(std::size(values))];
}

void nans(Random& rnd) {
  line("lc9");
  const int regions = 40;
  for (int i = 0; i < regions; ++i)
    line("ci " + std::to_string(100 * i) + " 0 10 0 360 1 " + odd_value(rnd));
  line("lc1");
  for (int j = 0; j < 3000; ++j) {
    const std::string x = std::to_string(100 * static_cast<int>(rnd.below(regions)) +
                                         static_cast<int>(rnd.below(7)) - 3);
    const std::string y = std::to_string(static_cast<int>(rnd.below(7)) - 3);
    switch (rnd.below(4)) {
      case 0:
        line("ci " + x + " " + y + " " + odd_value(rnd) + " 0 360 1 " + odd_value(rnd));
        break;
      case 1:
        line("ch " + x + " " + y + " " + odd_value(rnd) + " " + odd_value(rnd) + " \"x");
        break;
      case 2:
        line(" " + x + " " + y + " " + x + " " + y);
        break;
      default:
        line("pt " + x + " " + y);
    }
  }
}

// A number at the small end of the range that is read, as hexadecimal or decimal text.
std::string tiny_number(Random& rnd) {
  static const char* const near_normal[] = {"0x1.fffffffffffff8p-1023", "0x1.fffffffffffff9p-1023",
                                            "0x1.fffffffffffff8000000000000001p-1023",
                                            "2.2250738585072014e-308", "2.2250738585072013e-308"};
  const double subnormal = std::bit_cast<double>(rnd.below(std::uint64_t{1} << 52));
  char text[1100];
  switch (rnd.below(3)) {
    case 0:
      return near_normal[rnd.below(std::size(near_normal))];
    case 1:
      std::snprintf(text, sizeof text, "%a", subnormal);
      return text;
    default:  // every digit: the exact value
      std::snprintf(text, sizeof text, "%.770e", subnormal);
      return text;
  }
}

void tiny(Random& rnd) {
  line("lc9");
  line("ci 0 0 1e-300 0 360 1 0");
  line("ci 0 0 1e300 0 360 1 0");
  line("lc1");
  for (int i = 0; i < 300; ++i) line("pt " + tiny_number(rnd) + " " + tiny_number(rnd));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[1] : "";
  if (kind != "directions" && kind != "circles" && kind != "points" && kind != "random" &&
      kind != "nans" && kind != "tiny") {
    std::fputs("usage: drawings directions|circles|points|random|nans|tiny SEED > jwc_temp.txt\n",
               stderr);
    return 2;
  }
  Random rnd(std::strtoull(argv[2], nullptr, 10));
  if (kind == "directions") directions(rnd);
  if (kind == "circles") circles(rnd);
  if (kind == "points") points(rnd);
  if (kind == "random") random_drawing(rnd);
  if (kind == "nans") nans(rnd);
  if (kind == "tiny") tiny(rnd);
  return 0;
}
