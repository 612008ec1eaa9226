#include "regions/region_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace upright {
namespace {

// Half the side of the square about a region's centre outside which its bound turns every
// point away (a coordinate difference beyond it alone makes the squared distance too large);
// 0 for a region whose square cannot be placed on a grid.
struct Square {
  double x, y, half;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

Square bound_square(const PreparedRegion& r) {
  if (!(r.reach_squared < infinity) || !std::isfinite(r.region.x) || !std::isfinite(r.region.y))
    return {r.region.x, r.region.y, 0};
  const double half = std::sqrt(r.reach_squared) * (1 + 1e-6);
  // The square's sides are placed to within the rounding of the centre's coordinates; that
  // must stay well inside the 1e-6 margin, or the region is asked about every point.
  if (half < 1e-9 * std::max(std::fabs(r.region.x), std::fabs(r.region.y)))
    return {r.region.x, r.region.y, 0};
  return {r.region.x, r.region.y, half};
}

struct Extent {
  double x0 = infinity, x1 = -infinity, y0 = infinity, y1 = -infinity;
  std::size_t squares = 0;
};

Extent extent_of(const std::vector<Square>& squares) {
  Extent e;
  for (const Square& s : squares) {
    if (s.half == 0) continue;
    e.x0 = std::min(e.x0, s.x - s.half);
    e.x1 = std::max(e.x1, s.x + s.half);
    e.y0 = std::min(e.y0, s.y - s.half);
    e.y1 = std::max(e.y1, s.y + s.half);
    ++e.squares;
  }
  return e;
}

// The number of cells of the given side that cover the extent, at least 1 and at most `most`.
std::size_t cells_across(double extent, double side, std::size_t most) {
  const double n = std::ceil(extent / side);
  if (!(n >= 1)) return 1;
  return n < static_cast<double>(most) ? static_cast<std::size_t>(n) : most;
}

// A grid of cells of about the given side over the extent, with a cell's width of room on
// every side: a point that rounds off the grid is far from every square. No columns when the
// extent is too wide or too narrow for a grid of doubles.
GridShape grid_over(const Extent& e, double side, std::size_t most) {
  const double width = e.x1 - e.x0, height = e.y1 - e.y0;
  const std::size_t inner_x = cells_across(width, side, most);
  const std::size_t inner_y = cells_across(height, side, most);
  const double x_room = width / static_cast<double>(inner_x);
  const double y_room = height / static_cast<double>(inner_y);
  GridShape g{e.x0 - x_room, e.y0 - y_room, 0, 0, inner_x + 2, inner_y + 2};
  g.x_scale = static_cast<double>(g.columns) / ((e.x1 + x_room) - g.x0);
  g.y_scale = static_cast<double>(g.rows) / ((e.y1 + y_room) - g.y0);
  if (!(std::isfinite(g.x_scale) && g.x_scale > 0 && std::isfinite(g.y_scale) && g.y_scale > 0))
    return GridShape{};
  return g;
}

struct CellSpan {
  std::size_t first, last;  // inclusive
};

// The cells a square's side reaches, with one more on every side, so that the rounding of a
// point's cell can never put it beyond a region that might hold it. The side lies on the grid,
// so truncation rounds it down.
CellSpan cell_span(double lo, double hi, std::size_t cells) {
  const double end = static_cast<double>(cells - 1);
  return {!(lo >= 1) ? 0 : static_cast<std::size_t>(lo) - 1,
          hi < end ? static_cast<std::size_t>(hi) + 1 : cells - 1};
}

struct SquareCells {
  CellSpan x, y;
};

SquareCells cells_of(const GridShape& g, const Square& s) {
  return {
      cell_span((s.x - s.half - g.x0) * g.x_scale, (s.x + s.half - g.x0) * g.x_scale, g.columns),
      cell_span((s.y - s.half - g.y0) * g.y_scale, (s.y + s.half - g.y0) * g.y_scale, g.rows)};
}

// How many cell entries the squares make on the grid.
double entries_on(const GridShape& g, const std::vector<Square>& squares) {
  double total = 0;
  for (const Square& s : squares) {
    if (s.half == 0) continue;
    const SquareCells c = cells_of(g, s);
    total += static_cast<double>(c.x.last - c.x.first + 1) *
             static_cast<double>(c.y.last - c.y.first + 1);
  }
  return total;
}

// About four cells per region (at least 64 x 64), cells as square as the extent allows, made
// coarser until the cell lists fit the budget. Small spread regions then reach a few cells each
// and a point meets a handful of them, while the lists stay small and cheap to build (fresh
// memory costs more than asking one more bound); a grid of three by three cells always fits,
// as no square reaches more than nine cells.
GridShape choose_grid(const Extent& e, const std::vector<Square>& squares) {
  const double budget =
      std::min(std::max(4194304.0, 16.0 * static_cast<double>(squares.size())), 4294967295.0);
  const std::size_t target = std::clamp<std::size_t>(4 * e.squares, 4096, 4194304);
  double side =
      std::sqrt(e.x1 - e.x0) * std::sqrt(e.y1 - e.y0) / std::sqrt(static_cast<double>(target));
  for (;;) {
    const GridShape g = grid_over(e, side, target);
    if (g.columns == 0) return g;
    if (entries_on(g, squares) <= budget || (g.columns == 3 && g.rows == 3)) return g;
    side *= 1.5;
  }
}

// Adds one to the count of every cell a bounded square reaches.
void count_cells(const GridShape& g, const std::vector<Square>& squares,
                 std::vector<SquareCells>& spans, std::vector<std::uint32_t>& starts) {
  spans.resize(squares.size());
  for (std::size_t i = 0; i < squares.size(); ++i) {
    if (squares[i].half == 0) continue;
    const SquareCells c = spans[i] = cells_of(g, squares[i]);
    for (std::size_t y = c.y.first; y <= c.y.last; ++y)
      for (std::size_t x = c.x.first; x <= c.x.last; ++x) ++starts[y * g.columns + x + 1];
  }
}

// The cell lists: how many entries each cell gets, where each list starts, then every region's
// number in list order, so that each cell's list is ascending. Each cell's start serves as its
// cursor while the lists are filled and is moved back one cell afterwards.
void fill_cells(const GridShape& g, const std::vector<Square>& squares,
                std::vector<std::uint32_t>& starts, std::vector<std::uint32_t>& entries) {
  starts.assign(g.columns * g.rows + 1, 0);
  std::vector<SquareCells> spans;
  count_cells(g, squares, spans, starts);
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  entries.resize(starts.back());
  for (std::size_t i = 0; i < squares.size(); ++i) {
    if (squares[i].half == 0) continue;
    const SquareCells c = spans[i];
    for (std::size_t y = c.y.first; y <= c.y.last; ++y)
      for (std::size_t x = c.x.first; x <= c.x.last; ++x)
        entries[starts[y * g.columns + x]++] = static_cast<std::uint32_t>(i);
  }
  std::copy_backward(starts.begin(), starts.end() - 1, starts.end());
  starts[0] = 0;
}

}  // namespace

RegionIndex::RegionIndex(std::span<const Region> regions) : regions_(prepare_regions(regions)) {
  std::vector<Square> squares;
  squares.reserve(regions_.size());
  for (const PreparedRegion& r : regions_) squares.push_back(bound_square(r));
  const Extent extent = extent_of(squares);
  if (extent.squares != 0) grid_ = choose_grid(extent, squares);
  // Without a grid every region is asked about every point.
  if (grid_.columns == 0)
    for (Square& s : squares) s.half = 0;
  for (std::size_t i = 0; i < squares.size(); ++i)
    if (squares[i].half == 0) unbounded_.push_back(static_cast<std::uint32_t>(i));
  if (grid_.columns == 0) return;
  fill_cells(grid_, squares, starts_, entries_);
  columns_ = static_cast<double>(grid_.columns);
  rows_ = static_cast<double>(grid_.rows);
}

}  // namespace upright
