// Micro-benchmarks of the per-line work: fields, number text both ways (each by the word way
// and the SSE4.1 way, side by side), whole lines, the region index by region count, and a
// piece's fingerprint.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/passes/content_hash.h"
#include "pipeline/passes/dispatch.h"
#include "regions/region.h"
#include "regions/region_index.h"
#include "support/fields.h"
#include "support/regions.h"
#include "tokens/codepage.h"
#include "tokens/number_paths.h"
#include "tokens/tokens.h"

namespace {

using namespace upright;

const CodePage shift_jis = *code_page_numbered(default_code_page);

const std::vector<std::string> lines = {
    " 53450 23086 53887.3 22042",
    " 16620.54957353053374 6545.4982 16276.6290 6601.9",
    "ci 33061.0395657503 21417.7097 88.3107970043 352.9887 17.2634 1.38592809794679 28.3",
    "ch 44911.5704 24736.3871 0.5 -1.25 \"\x83\x65\x83\x58\x83\x67",
    "pt 5884.78930801950237 9856.9236",
};

void BM_split(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& line : lines) {
      std::string_view fields[8];
      benchmark::DoNotOptimize(split_into(line, fields, shift_jis));
    }
}
BENCHMARK(BM_split);

void BM_split_list(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& line : lines) benchmark::DoNotOptimize(split(line, " ", shift_jis));
}
BENCHMARK(BM_split_list);

void BM_parse_number(benchmark::State& state) {
  const std::vector<std::string> fields = {"53450", "53887.3",           "6545.4982",
                                           "-1.25", "16620.54957353053", "0"};
  for (auto _ : state)
    for (const std::string& f : fields) benchmark::DoNotOptimize(parse_number(f));
}
BENCHMARK(BM_parse_number);

void BM_format_number(benchmark::State& state) {
  const double values[] = {53450, 53887.3, 6545.498212345, -1.25, 16620.549573530533, 0};
  for (auto _ : state)
    for (double v : values) {
      char text[max_number_length];
      benchmark::DoNotOptimize(write_number(text, v));
    }
}
BENCHMARK(BM_format_number);

// Record lines of the bench drawing (bench/gen.cpp): numbers whole, with 1 or 4 decimals, or
// with every digit of a computed value, 16 of them in 17 bytes.
const std::vector<std::string> number_lines = {
    " 56505 22518.7 56296 22005",
    " 50687.10186088953 40560.13275839742 50568.9011 40521.76120294731",
    " 15418.5 5817.6285 15314.13137305984 6107.15487153374",
    " 44736.0759 25133.6069 44792.59973428733 25244.7992",
    " 34200.75813467283 16332 34199.47286205650 16525",
    " 24720.75958327141 14182.8705 24881.8353 14099.7546",
    " 13993.5487 4991.95519567286 13874.05683802785 5369.9147",
    " 26087.6779 -933.5772 25821.12648006446 -852",
};
constexpr std::size_t numbers_a_line = 4;

// The way an Arg names (0: words, 1: SSE4.1); false, with the benchmark skipped, where this
// processor lacks it.
bool take_path(benchmark::State& state, NumberPath& path) {
  path = state.range(0) == 0 ? NumberPath::words : NumberPath::sse41;
  if (number_path_available(path)) return true;
  state.SkipWithError("this processor lacks SSE4.1");
  return false;
}

// A record line's numbers read in one pass (read_number_fields) by each way; items are numbers.
void BM_read_number_fields(benchmark::State& state) {
  NumberPath path;
  if (!take_path(state, path)) return;
  double values[numbers_a_line];
  for (auto _ : state)
    for (const std::string& line : number_lines) {
      benchmark::DoNotOptimize(
          read_number_fields_by(path, line, line.data() + 1, values, shift_jis));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * number_lines.size() * numbers_a_line));
}
BENCHMARK(BM_read_number_fields)->ArgName("sse41")->Arg(0)->Arg(1);

// The numbers of those lines as a rewrite leaves them (moved, every digit a double has), written
// as a rebuilt line's pieces (write_spaced_numbers) by each way; items are numbers.
void BM_write_spaced_numbers(benchmark::State& state) {
  NumberPath path;
  if (!take_path(state, path)) return;
  std::vector<double> values;
  for (const std::string& line : number_lines) {
    double read[numbers_a_line];
    read_number_fields_by(NumberPath::words, line, line.data() + 1, read, shift_jis);
    for (const double v : read) values.push_back(v * 1.7320508075688772 - 1234.5);
  }
  char text[numbers_a_line * (max_number_length + 1)];
  for (auto _ : state)
    for (std::size_t i = 0; i < values.size(); i += numbers_a_line) {
      benchmark::DoNotOptimize(
          write_spaced_numbers_by(path, text, std::span(values).subspan(i, numbers_a_line)));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_write_spaced_numbers)->ArgName("sse41")->Arg(0)->Arg(1);

void BM_rewrite_line(benchmark::State& state) {
  std::vector<Region> regions;
  for (int i = 0; i < 24; ++i)
    regions.push_back({5000.0 + 10000 * (i % 6), 5000.0 + 10000 * (i / 6), 3500, 0.5});
  regions[14] = {44911, 24736, 3000, 0.25};
  const RegionIndex index = index_of(regions);
  const RewriteContext context{index, 2, shift_jis};
  Output out;
  for (auto _ : state) {
    out.clear();
    for (const std::string& line : lines) {
      LineOutput line_out(out, line.data());
      rewrite_line_into(line_out, line, context);
      line_out.copy_to(line.data() + line.size());
    }
    benchmark::DoNotOptimize(out.view().data());
  }
}
BENCHMARK(BM_rewrite_line);

// Regions of equal size on a grid over a 60000 x 40000 sheet, covering the same share of it
// whatever their number, as bench/gen.cpp lays them out.
std::vector<Region> spread_regions(std::size_t count) {
  const auto columns = static_cast<std::size_t>(std::llround(std::sqrt(1.5 * count)));
  const std::size_t rows = (count + columns - 1) / columns;
  const double width = 60000.0 / columns, height = 40000.0 / rows;
  const double r = 3500 * std::sqrt(24.0 / static_cast<double>(count));
  std::vector<Region> regions;
  for (std::size_t i = 0; i < count; ++i)
    regions.push_back({width * (i % columns + 0.5), height * (i / columns + 0.5), r, 0.5});
  return regions;
}

// Points spread over the sheet.
std::vector<Vector> spread_points() {
  std::vector<Vector> points;
  for (std::uint32_t i = 0; i < 4096; ++i)
    points.push_back({(i * 2654435761u % 60000u) + 0.5, (i * 40503u % 40000u) + 0.25});
  return points;
}

// Each point's walk over the index, as a point record takes it.
void walk_points(benchmark::State& state, const RegionIndex& index,
                 const std::vector<Vector>& points) {
  for (auto _ : state)
    for (const Vector& start : points) {
      Vector p = start;
      benchmark::DoNotOptimize(index.walk(
          [&] { return p; }, [&](const PreparedRegion& r) { return r.contains(p.x, p.y); },
          [&](const PreparedRegion& r) { p = r.move_point(p.x, p.y, 2); }));
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}

// One point record's walk over the index, points spread over the sheet: the per-record cost
// should not grow with the number of regions.
void BM_region_walk(benchmark::State& state) {
  const RegionIndex index = index_of(spread_regions(static_cast<std::size_t>(state.range(0))));
  walk_points(state, index, spread_points());
}
BENCHMARK(BM_region_walk)->Arg(24)->Arg(1000)->Arg(10000)->Arg(100000);

// The same walk over 5,000 regions that hold only their centre (kind 0: radius 0), a speck far
// below their coordinates' precision (1: 1e-7), or nothing (2: -1, 3: NaN): about what 5,000
// ordinary regions cost (BM_region_walk/5000 beside it).
void BM_region_walk_specks(benchmark::State& state) {
  static constexpr double radii[] = {0, 1e-7, -1, NAN};
  std::vector<Region> regions = spread_regions(5000);
  for (Region& r : regions) r.radius = radii[state.range(0)];
  // Points at the centres too, where a radius of 0 holds them.
  std::vector<Vector> points = spread_points();
  for (std::size_t i = 0; i < regions.size(); i += 5)
    points.push_back({regions[i].x, regions[i].y});
  walk_points(state, index_of(regions), points);
}
BENCHMARK(BM_region_walk)->Arg(5000)->Arg(20000);
BENCHMARK(BM_region_walk_specks)->ArgName("kind")->DenseRange(0, 3);

// Regions of radius 5 spread over 4,000 x 4,000 units and, with Arg(1), one of radius 1e6 about
// them last in the list: the large one must not stretch the grid over the small ones (at most
// 1.5 x the time without it; every point is in it, so each walk asks it once more).
void BM_region_walk_dwarf(benchmark::State& state) {
  std::vector<Region> regions;
  for (std::uint32_t i = 0; i < 20000; ++i)
    regions.push_back({static_cast<double>(i * 2654435761u % 4000u),
                       static_cast<double>(i * 40503u % 4000u), 5, 0.5});
  if (state.range(0) == 1) regions.push_back({2000, 2000, 1e6, 0});
  std::vector<Vector> points;
  for (const Vector& p : spread_points()) points.push_back({p.x / 15, p.y / 10});
  walk_points(state, index_of(regions), points);
}
BENCHMARK(BM_region_walk_dwarf)->ArgName("huge one")->Arg(0)->Arg(1);

// Building the index once per run.
void BM_region_index_build(benchmark::State& state) {
  const std::vector<Region> regions = spread_regions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(index_of(regions).regions().data());
}
BENCHMARK(BM_region_index_build)->Arg(24)->Arg(1000)->Arg(10000)->Arg(100000);

// A piece's fingerprint, taken once in each reading of it: a piece of 256 KiB of drawing lines.
void BM_content_hash(benchmark::State& state) {
  std::string piece;
  for (std::size_t i = 0; piece.size() < (std::size_t{256} << 10); ++i)
    piece.append(lines[i % lines.size()]).append("\r\n");
  for (auto _ : state) benchmark::DoNotOptimize(content_hash(piece));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * piece.size()));
}
BENCHMARK(BM_content_hash);

}  // namespace

BENCHMARK_MAIN();
