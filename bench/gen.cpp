// Writes a realistic exchange file to standard output: gen SEED LINES [REGIONS [KIND]].
// The same seed and line count always give the same bytes, on every platform: the generator
// draws from its own integer sequence and writes every number from integers. KIND changes the
// region block only, the records stay where the ordinary regions would have them:
//   zero   every region's radius written as 0 (it holds its centre alone)
//   tiny   radius 1e-7 at the same centres (far below their coordinates' precision)
//   void   radius -1 and nan in turn (regions that hold nothing)
//   dwarf  the ordinary regions and then one of radius 1e6 about the sheet's middle
//   tilts  every region a tilt of its own, with six decimals (a sine and cosine of its own)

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

#include "support/random.h"

namespace {

class Random : public upright::test::Random {
 public:
  using upright::test::Random::Random;
  // A whole number of millionths in [lo, hi] millionths: the drawing's own grid.
  std::int64_t micro(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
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

// Lines with CR LF written to standard output through a 1 MiB buffer, no more than `limit`.
class Output {
 public:
  explicit Output(long long limit) : limit_(limit) { out_.reserve(1 << 20); }
  ~Output() { flush(); }
  bool full() const { return written_ >= limit_; }
  void line(const std::string& text) {
    if (full()) return;
    out_ += text;
    out_ += "\r\n";
    ++written_;
    if (out_.size() > (1 << 20) - 4096) flush();
  }

 private:
  void flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }
  long long limit_, written_ = 0;
  std::string out_;
};

// A point a record is drawn from, and how far its other points may lie from it.
struct Anchor {
  std::int64_t x, y, room;
};

// Inside a region (about 60 % of records) or at least margin away from all.
Anchor anchor(Random& rnd, bool inside, const std::vector<Circle>& regions,
              const RegionLookup& lookup, double margin) {
  if (inside) {
    // Both ends of a segment drawn from here stay inside: 0.55 r * sqrt(2) + 0.15 r < r.
    const Circle& c = regions[rnd.below(regions.size())];
    const std::int64_t half = c.r * 55 / 100;
    const std::int64_t x = c.x + rnd.micro(-half, half);
    const std::int64_t y = c.y + rnd.micro(-half, half);
    return {x, y, c.r * 15 / 100};
  }
  for (;;) {
    const std::int64_t x = rnd.micro(-2000 * unit, 62000 * unit);
    const std::int64_t y = rnd.micro(-2000 * unit, 42000 * unit);
    if (!lookup.near(static_cast<double>(x), static_cast<double>(y), margin))
      return {x, y, 400 * unit};
  }
}

// The radius text a region of the given kind gets in place of the ordinary one.
std::string radius_text(std::string_view kind, std::size_t i, std::string ordinary) {
  if (kind == "zero") return "0";
  if (kind == "tiny") return "1e-7";
  if (kind == "void") return i % 2 ? "nan" : "-1";
  return ordinary;
}

// The tilt text a region of the given kind gets: for `tilts` one of its own, from -180 to 180
// degrees in millionths (9973 is prime to 360 000 000, so no two of the first 360 million meet).
std::string tilt_text(std::string_view kind, std::size_t i, const char* ordinary) {
  if (kind != "tilts") return ordinary;
  const auto millionths = static_cast<std::int64_t>((i * 9973) % 360000000) - 180000000;
  const std::uint64_t magnitude =
      static_cast<std::uint64_t>(millionths < 0 ? -millionths : millionths);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%06" PRIu64, millionths < 0 ? "-" : "",
                magnitude / 1000000, magnitude % 1000000);
  return buf;
}

// The header and the region block: every circle under lc9 is a region; lc1 ends it.
void write_regions(Output& out, Random& rnd, const std::vector<Circle>& regions,
                   std::string_view kind) {
  for (const char* text : {"hq", "lg0", "ly0", "lc9", "lt1"}) out.line(text);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Circle& c = regions[i];
    const std::string x = number(rnd, c.x), y = number(rnd, c.y);
    out.line(cat({"ci ", x, " ", y, " ", radius_text(kind, i, number(rnd, c.r)), " 0 360 1 ",
                  tilt_text(kind, i, c.tilt)}));
  }
  if (kind == "dwarf") out.line("ci 30000 20000 1000000");
  out.line("lc1");
}

// A circle record about the anchor, in the short form or the long one.
std::string circle_record(Random& rnd, const Anchor& a) {
  const std::string r = number(rnd, rnd.micro(unit / 10, a.room));
  if (rnd.chance(50)) return cat({"ci ", number(rnd, a.x), " ", number(rnd, a.y), " ", r});
  return cat({"ci ", number(rnd, a.x), " ", number(rnd, a.y), " ", r, " ",
              number(rnd, rnd.micro(0, 360 * unit)), " ", number(rnd, rnd.micro(0, 360 * unit)),
              " ", number(rnd, rnd.micro(unit / 2, 2 * unit)), " ",
              number(rnd, rnd.micro(-90 * unit, 90 * unit))});
}

// One line of the drawing's body: kind < 58 a segment, then circles, texts, points, attribute
// lines, "hq" and empty lines.
std::string body_line(Random& rnd, std::uint64_t kind, const Anchor& a) {
  constexpr std::array<const char*, 10> attributes = {"lc1", "lc2", "lc3", "lt1", "lt2",
                                                      "lw1", "lw3", "ly1", "lg2", "lc5"};
  if (kind < 58) {
    const std::int64_t x2 = a.x + rnd.micro(-a.room, a.room);
    const std::int64_t y2 = a.y + rnd.micro(-a.room, a.room);
    return cat(
        {" ", number(rnd, a.x), " ", number(rnd, a.y), " ", number(rnd, x2), " ", number(rnd, y2)});
  }
  if (kind < 66) return circle_record(rnd, a);
  if (kind < 72) {
    static constexpr std::array<const char*, 4> tags = {"ch", "cv", "cs", "ch"};
    return cat({tags[rnd.below(tags.size())], " ", number(rnd, a.x), " ", number(rnd, a.y), " ",
                number(rnd, rnd.micro(-2 * unit, 2 * unit)), " ",
                number(rnd, rnd.micro(-2 * unit, 2 * unit)), " \"",
                words[rnd.below(words.size())]});
  }
  if (kind < 77) return cat({"pt ", number(rnd, a.x), " ", number(rnd, a.y)});
  if (kind < 97) return attributes[rnd.below(attributes.size())];
  return kind < 99 ? "hq" : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fputs("usage: gen SEED LINES [REGIONS [zero|tiny|void|dwarf|tilts]] > jwc_temp.txt\n",
               stderr);
    return 2;
  }
  const std::string_view kind = argc == 5 ? argv[4] : "";
  if (argc == 5 && kind != "zero" && kind != "tiny" && kind != "void" && kind != "dwarf" &&
      kind != "tilts") {
    std::fputs("gen: KIND must be zero, tiny, void, dwarf or tilts\n", stderr);
    return 2;
  }
  Random rnd(std::strtoull(argv[1], nullptr, 10));
  const long long lines = std::atoll(argv[2]);
  const std::int64_t count = argc >= 4 ? std::atoll(argv[3]) : 24;
  if (count < 1) {
    std::fputs("gen: REGIONS must be at least 1\n", stderr);
    return 2;
  }
  const std::vector<Circle> regions = make_regions(rnd, count);
  const RegionLookup lookup(regions, count);
  // Outside points keep this far from every region: 600 units among 24 regions, less among
  // smaller ones.
  const double margin = 600.0 * unit * std::sqrt(24.0 / static_cast<double>(count));
  Output out(lines);
  write_regions(out, rnd, regions, kind);
  while (!out.full()) {
    const std::uint64_t kind = rnd.below(100);
    const bool inside = rnd.chance(60);
    const Anchor a = anchor(rnd, inside, regions, lookup, margin);
    out.line(body_line(rnd, kind, a));
  }
  return 0;
}
