// Writes a realistic exchange file to standard output: gen SEED LINES [REGIONS].
// The same seed and line count always give the same bytes, on every platform: the generator
// draws from its own integer sequence and writes every number from integers.

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // 0 <= result < n
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // A whole number of millionths in [lo, hi] millionths: the drawing's own grid.
  std::int64_t micro(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

 private:
  std::uint64_t state_;
};

constexpr std::int64_t unit = 1000000;  // millionths of a drawing unit

struct Circle {
  std::int64_t x, y, r;  // millionths
  const char* tilt;
};

// A coordinate as drawing programs write it: whole, a few decimals, or every digit the value
// has. The text is made from the integer so it is the same everywhere.
std::string number(Random& rnd, std::int64_t micros) {
  bool negative = micros < 0;
  const std::uint64_t m = static_cast<std::uint64_t>(micros < 0 ? -micros : micros);
  const std::uint64_t whole = m / unit;
  const std::uint64_t frac = m % unit;
  char buf[64];
  const std::uint64_t style = rnd.below(10);
  if (style < 2) {
    std::snprintf(buf, sizeof buf, "%" PRIu64, whole);
  } else if (style < 3) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%01" PRIu64, whole, frac / 100000);
  } else if (style < 7) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%04" PRIu64, whole, frac / 100);
  } else {
    // Every digit a double holds, as a computed value prints: about 16 significant digits.
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64 "%05" PRIu64, whole, frac,
                  rnd.below(100000));
  }
  std::string text(buf);
  if (negative && text.find_first_not_of("0.") != std::string::npos) text.insert(0, 1, '-');
  return text;
}

// Shift-JIS words for text records; some have 0x5C or 0x7C as their second byte.
constexpr std::array<const char*, 8> words = {
    "\x83\x65\x83\x58\x83\x67",           // テスト
    "\x95\x94\x89\xae",                   // 部屋
    "\x95\x5c\x8e\xa6",                   // 表示
    "\x8f\x5c\x8e\x9a\x98\x48",           // 十字路
    "\x83\x5c\x83\x74\x83\x67",           // ソフト
    "\x8b\x43\x8f\xdb \x8a\xcf\x91\xaa",  // 気象 観測
    "Room 101",
    "\x8a\x4b\x92\x69 2F",  // 階段 2F
};

// Joins the pieces in order; a braced list is evaluated left to right, so the draws happen in
// the same order with every compiler.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// Regions on a grid of cells over a 60 000 x 40 000 sheet, each inside its own cell, none
// touching another. 24 regions make a 6 x 4 grid of 10 000-unit cells; more regions make more,
// smaller cells and circles shrunk so that together they cover the same share of the sheet.
std::vector<Circle> make_regions(Random& rnd, std::int64_t count) {
  constexpr std::array<const char*, 8> tilts = {"15", "30", "33.3", "45", "90", "-20", "60", "0"};
  const auto columns = static_cast<std::int64_t>(std::llround(std::sqrt(1.5 * count)));
  const std::int64_t rows = (count + columns - 1) / columns;
  const std::int64_t width = 60000 * unit / columns, height = 40000 * unit / rows;
  const double shrink = std::sqrt(24.0 / static_cast<double>(count));
  const std::int64_t jitter = std::min(width, height) / 10;
  const std::int64_t r0 = std::llround(3200 * unit * shrink),
                     r1 = std::llround(3900 * unit * shrink);
  const std::int64_t most = std::min(width, height) / 2 - jitter;
  std::vector<Circle> regions;
  for (std::int64_t row = 0; row < rows; ++row)
    for (std::int64_t col = 0; col < columns && std::ssize(regions) < count; ++col) {
      const std::int64_t cx = col * width + width / 2 + rnd.micro(-jitter, jitter);
      const std::int64_t cy = row * height + height / 2 + rnd.micro(-jitter, jitter);
      const std::int64_t r = std::min(rnd.micro(r0, r1), most);
      regions.push_back({cx, cy, r, tilts[rnd.below(tilts.size())]});
    }
  return regions;
}

// Whether a point lies within margin of a region; only the regions of the point's cell and
// the cells around it can be that near.
class RegionLookup {
 public:
  RegionLookup(const std::vector<Circle>& regions, std::int64_t count) : regions_(regions) {
    columns_ = static_cast<std::int64_t>(std::llround(std::sqrt(1.5 * count)));
    rows_ = (count + columns_ - 1) / columns_;
    width_ = static_cast<double>(60000 * unit / columns_);
    height_ = static_cast<double>(40000 * unit / rows_);
  }
  bool near(double x, double y, double margin) const {
    const std::int64_t col = cell(x, width_, columns_), row = cell(y, height_, rows_);
    for (std::int64_t r = std::max<std::int64_t>(row - 1, 0); r <= std::min(row + 1, rows_ - 1);
         ++r)
      for (std::int64_t c = std::max<std::int64_t>(col - 1, 0);
           c <= std::min(col + 1, columns_ - 1); ++c) {
        const std::size_t i = static_cast<std::size_t>(r * columns_ + c);
        if (i >= regions_.size()) continue;
        const Circle& k = regions_[i];
        const double dx = x - static_cast<double>(k.x), dy = y - static_cast<double>(k.y);
        if (std::hypot(dx, dy) <= static_cast<double>(k.r) + margin) return true;
      }
    return false;
  }

 private:
  static std::int64_t cell(double v, double size, std::int64_t cells) {
    const double c = std::floor(v / size);
    return c < 0 ? 0 : c >= static_cast<double>(cells) ? cells - 1 : static_cast<std::int64_t>(c);
  }
  const std::vector<Circle>& regions_;
  std::int64_t columns_, rows_;
  double width_, height_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: gen SEED LINES [REGIONS] > jwc_temp.txt\n", stderr);
    return 2;
  }
  Random rnd(std::strtoull(argv[1], nullptr, 10));
  const long long lines = std::atoll(argv[2]);
  const std::int64_t count = argc == 4 ? std::atoll(argv[3]) : 24;
  if (count < 1) {
    std::fputs("gen: REGIONS must be at least 1\n", stderr);
    return 2;
  }

  const std::vector<Circle> regions = make_regions(rnd, count);
  const RegionLookup lookup(regions, count);
  // Outside points keep this far from every region: 600 units among 24 regions, less among
  // smaller ones.
  const double margin = 600.0 * unit * std::sqrt(24.0 / static_cast<double>(count));
  auto inside_any = [&](double x, double y) { return lookup.near(x, y, margin); };
  // A point a record is drawn from: inside a region (about 60 % of records) or outside all.
  auto anchor = [&](bool inside, std::int64_t& x, std::int64_t& y, std::int64_t& room) {
    if (inside) {
      // Both ends of a segment drawn from here stay inside: 0.55 r * sqrt(2) + 0.15 r < r.
      const Circle& c = regions[rnd.below(regions.size())];
      const std::int64_t half = c.r * 55 / 100;
      x = c.x + rnd.micro(-half, half);
      y = c.y + rnd.micro(-half, half);
      room = c.r * 15 / 100;
      return;
    }
    for (;;) {
      x = rnd.micro(-2000 * unit, 62000 * unit);
      y = rnd.micro(-2000 * unit, 42000 * unit);
      if (!inside_any(static_cast<double>(x), static_cast<double>(y))) break;
    }
    room = 400 * unit;
  };

  std::string out;
  out.reserve(1 << 20);
  auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  long long written = 0;
  auto line = [&](const std::string& text) {
    if (written >= lines) return;
    out += text;
    out += "\r\n";
    ++written;
    if (out.size() > (1 << 20) - 4096) flush();
  };

  line("hq");
  line("lg0");
  line("ly0");
  // The region block: every circle under lc9 is a region; lc1 ends it.
  line("lc9");
  line("lt1");
  for (const Circle& c : regions) {
    line(cat({"ci ", number(rnd, c.x), " ", number(rnd, c.y), " ", number(rnd, c.r), " 0 360 1 ",
              c.tilt}));
  }
  line("lc1");

  constexpr std::array<const char*, 10> attributes = {"lc1", "lc2", "lc3", "lt1", "lt2",
                                                      "lw1", "lw3", "ly1", "lg2", "lc5"};
  while (written < lines) {
    const std::uint64_t kind = rnd.below(100);
    std::int64_t x, y, room;
    anchor(rnd.chance(60), x, y, room);
    if (kind < 58) {
      const std::int64_t x2 = x + rnd.micro(-room, room), y2 = y + rnd.micro(-room, room);
      line(cat(
          {" ", number(rnd, x), " ", number(rnd, y), " ", number(rnd, x2), " ", number(rnd, y2)}));
    } else if (kind < 66) {
      const std::string r = number(rnd, rnd.micro(unit / 10, room));
      if (rnd.chance(50)) {
        line(cat({"ci ", number(rnd, x), " ", number(rnd, y), " ", r}));
      } else {
        line(cat({"ci ", number(rnd, x), " ", number(rnd, y), " ", r, " ",
                  number(rnd, rnd.micro(0, 360 * unit)), " ", number(rnd, rnd.micro(0, 360 * unit)),
                  " ", number(rnd, rnd.micro(unit / 2, 2 * unit)), " ",
                  number(rnd, rnd.micro(-90 * unit, 90 * unit))}));
      }
    } else if (kind < 72) {
      static constexpr std::array<const char*, 4> tags = {"ch", "cv", "cs", "ch"};
      line(cat({tags[rnd.below(tags.size())], " ", number(rnd, x), " ", number(rnd, y), " ",
                number(rnd, rnd.micro(-2 * unit, 2 * unit)), " ",
                number(rnd, rnd.micro(-2 * unit, 2 * unit)), " \"",
                words[rnd.below(words.size())]}));
    } else if (kind < 77) {
      line(cat({"pt ", number(rnd, x), " ", number(rnd, y)}));
    } else if (kind < 97) {
      line(attributes[rnd.below(attributes.size())]);
    } else if (kind < 99) {
      line("hq");
    } else {
      line("");
    }
  }
  flush();
  return 0;
}
