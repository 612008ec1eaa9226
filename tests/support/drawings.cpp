// Writes a drawing whose output shows the last bit of the sine, cosine and root, for comparing
// two builds byte for byte (tests/same_bytes.sh): drawings KIND SEED > jwc_temp.txt
//   directions  regions far apart, each of its own tilt (typed ones with a few decimals, every
//               digit, huge ones, the doubles nearest multiples of 90 degrees), with a text of
//               direction (1, 0) at its centre: at scale 2^60 its direction prints every bit of
//               the cosine and sine.
//   circles     points at the root's nearest double from a region's centre and a few units in
//               the last place nearer or further, so that the root decides whether they move.
//   random      regions and records of every kind anywhere about them, now and then a number
//               that is huge, infinite or not a number.
// The same kind and seed give the same bytes on every platform.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[1] : "";
  if (kind != "directions" && kind != "circles" && kind != "random") {
    std::fputs("usage: drawings directions|circles|random SEED > jwc_temp.txt\n", stderr);
    return 2;
  }
  Random rnd(std::strtoull(argv[2], nullptr, 10));
  if (kind == "directions") directions(rnd);
  if (kind == "circles") circles(rnd);
  if (kind == "random") random_drawing(rnd);
  return 0;
}
