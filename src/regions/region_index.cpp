#include "regions/region_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "regions/reach.h"

namespace upright {
namespace {

// Where a region is found when the index is asked about a point.
enum class Place : std::uint8_t {
  grid,        // in the lists of the cells its bound square reaches
  everywhere,  // on the list every point walks
  nowhere,     // nowhere at all: the region holds nothing
};

// A region's bound square: its centre and half side, which only a square on the grid uses.
struct Square {
  double x, y, half;
  Place place;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// A bound square is at least this part of its centre's larger coordinate wide, so that squares
// at one place still make a box with room for cells.
constexpr double least_share = 0x1p-40;

// How the grid is sized: about cells_per_region cells per region on it, least_cells (64 x 64)
// at least and most_cells at most, made coarsening times coarser until the cell lists hold no
// more entries than entries_per_region per region (least_entries at least, and at most what the
// lists' 32-bit starts can count).
constexpr std::size_t cells_per_region = 1;
constexpr std::size_t least_cells = 4096;
constexpr std::size_t most_cells = 4194304;
constexpr double entries_per_region = 16;
constexpr double least_entries = 4194304;
constexpr double most_entries = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
constexpr double coarsening = 1.5;

// The squares that may dwarf the others: at most most_giants of them and one in giant_share of
// all regions, each taken off the grid when leaving it out (with every larger one) makes the
// box of the rest giant_stretch times smaller in area or more.
constexpr std::size_t most_giants = 16;
constexpr std::size_t giant_share = 16;
constexpr double giant_stretch = 4;

// A square that holds every point of the region that the region holds (regions/reach.h shows
// why). A point within the square is never given a cell outside it, as the point's cell and the
// square's sides are worked out by the same operations and rounding keeps order. A region that
// holds nothing (a negative or NaN radius) is placed nowhere; an infinite radius reaches
// everywhere, and an infinite or NaN centre, or a square beyond the doubles, has no place on a
// grid: these go on the every-point list.
Square bound_square(const PreparedRegion& r) {
  if (!(r.radius >= 0)) return {r.x, r.y, 0, Place::nowhere};
  if (!(std::fabs(r.x) < infinity && std::fabs(r.y) < infinity && r.radius < infinity))
    return {r.x, r.y, 0, Place::everywhere};
  const double least =
      std::max(reach::least_half, least_share * std::max(std::fabs(r.x), std::fabs(r.y)));
  const double half = std::max(r.radius * (1 + reach::square_slack), least);
  const bool placeable = std::fabs(r.x) + half < infinity && std::fabs(r.y) + half < infinity;
  return {r.x, r.y, half, placeable ? Place::grid : Place::everywhere};
}

// The regions' bound squares, worked out again wherever they are asked for rather than held (a
// million regions would hold 32 MB of them while the grid is built); only where each region is
// found is held, a byte a region.
class Squares {
 public:
  explicit Squares(std::span<const PreparedRegion> regions) : regions_(regions) {
    places_.reserve(regions.size());
    for (const PreparedRegion& r : regions) places_.push_back(bound_square(r).place);
  }

  std::size_t size() const { return regions_.size(); }
  Square operator[](std::size_t i) const {
    Square s = bound_square(regions_[i]);
    s.place = places_[i];
    return s;
  }
  bool on_grid(std::size_t i) const { return places_[i] == Place::grid; }
  bool everywhere(std::size_t i) const { return places_[i] == Place::everywhere; }
  void put_everywhere(std::size_t i) { places_[i] = Place::everywhere; }

 private:
  std::span<const PreparedRegion> regions_;
  std::vector<Place> places_;
};

// The box around the squares on the grid.
struct Extent {
  double x0 = infinity, x1 = -infinity, y0 = infinity, y1 = -infinity;
  std::size_t squares = 0;

  void add(const Square& s) {
    x0 = std::min(x0, s.x - s.half);
    x1 = std::max(x1, s.x + s.half);
    y0 = std::min(y0, s.y - s.half);
    y1 = std::max(y1, s.y + s.half);
    ++squares;
  }
  // The area of the box as a product of ratios, so that neither overflows: how many times
  // this box's area holds the other's (infinite when the other is a point or a line).
  double times(const Extent& other) const {
    return ((x1 - x0) / (other.x1 - other.x0)) * ((y1 - y0) / (other.y1 - other.y0));
  }
};

// The box around the squares on the grid but those numbered in left_out.
Extent extent_besides(const Squares& squares, std::vector<std::uint32_t> left_out) {
  std::sort(left_out.begin(), left_out.end());
  auto next = left_out.begin();
  Extent e;
  for (std::uint32_t i = 0; i < squares.size(); ++i) {
    if (next != left_out.end() && *next == i) {
      ++next;
      continue;
    }
    if (squares.on_grid(i)) e.add(squares[i]);
  }
  return e;
}

// The squares on the grid that may dwarf the others: the largest, largest first. Found in one
// pass: a square larger than the last kept is rare.
std::vector<std::uint32_t> largest(const Squares& squares) {
  std::vector<std::uint32_t> top;
  const std::size_t most = std::min(most_giants, squares.size() / giant_share);
  if (most == 0) return top;
  const auto larger = [&](std::uint32_t a, std::uint32_t b) {
    return squares[a].half > squares[b].half;
  };
  double least = 0;  // what a square must exceed to be kept
  for (std::uint32_t i = 0; i < squares.size(); ++i) {
    if (!squares.on_grid(i) || !(squares[i].half > least)) continue;
    top.insert(std::upper_bound(top.begin(), top.end(), i, larger), i);
    if (top.size() > most) top.pop_back();
    if (top.size() == most) least = squares[top.back()].half;
  }
  return top;
}

// Takes off the grid the few largest squares that stretch it, and returns the box of the rest:
// the largest k squares such that leaving out the k-th of them (with every larger one) shrinks
// the box of the rest giant_stretch times or more. Their regions go on the every-point list,
// which stays short, and the grid is fitted to the many.
Extent fit_to_the_many(Squares& squares) {
  const std::vector<std::uint32_t> top = largest(squares);
  std::vector<Extent> without(top.size() + 1);  // without[k]: the box without top[0 .. k)
  without[top.size()] = extent_besides(squares, top);
  for (std::size_t k = top.size(); k-- > 0;) {
    without[k] = without[k + 1];
    without[k].add(squares[top[k]]);
  }
  std::size_t giants = 0;
  for (std::size_t k = 1; k <= top.size(); ++k)
    if (without[k].squares != 0 && without[k - 1].times(without[k]) >= giant_stretch) giants = k;
  for (std::size_t k = 0; k < giants; ++k) squares.put_everywhere(top[k]);
  return without[giants];
}

// The number of cells of the given side that cover the extent, at least 1 and at most `most`.
std::size_t cells_across(double extent, double side, std::size_t most) {
  const double n = std::ceil(extent / side);
  if (!(n >= 1)) return 1;
  return n < static_cast<double>(most) ? static_cast<std::size_t>(n) : most;
}

// A grid of cells of about the given side over the extent, with a cell's width of margin on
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

// The cells from the one holding lo to the one holding hi, where lo and hi are a square's sides
// in cells, worked out as a point's cell is: every point the square holds lies in them, with no
// cell to spare (regions/reach.h shows why). The sides lie on the grid, so truncation rounds
// them down; the clamps only guard the grid's edges.
CellSpan cell_span(double lo, double hi, std::size_t cells) {
  return {!(lo >= 0) ? 0 : static_cast<std::size_t>(lo),
          hi < static_cast<double>(cells) ? static_cast<std::size_t>(hi) : cells - 1};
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
double entries_on(const GridShape& g, const Squares& squares) {
  double total = 0;
  for (std::size_t i = 0; i < squares.size(); ++i) {
    if (!squares.on_grid(i)) continue;
    const SquareCells c = cells_of(g, squares[i]);
    total += static_cast<double>(c.x.last - c.x.first + 1) *
             static_cast<double>(c.y.last - c.y.first + 1);
  }
  return total;
}

// About cells_per_region cells per region, cells as square as the extent allows, made coarser
// until the cell lists fit the budget. Small spread regions then reach one to four cells each
// and a point's cell lists one or two of them, while the cell lists stay small, cheap to build
// and in the cache (fresh memory and a wait on memory cost more than asking one more bound); a
// grid of three by three cells always fits, as no square reaches more than nine cells.
GridShape choose_grid(const Extent& e, const Squares& squares) {
  const double budget =
      std::min(std::max(least_entries, entries_per_region * static_cast<double>(squares.size())),
               most_entries);
  const std::size_t target =
      std::clamp<std::size_t>(cells_per_region * e.squares, least_cells, most_cells);
  double side =
      std::sqrt(e.x1 - e.x0) * std::sqrt(e.y1 - e.y0) / std::sqrt(static_cast<double>(target));
  for (;;) {
    const GridShape g = grid_over(e, side, target);
    if (g.columns == 0) return g;
    if (entries_on(g, squares) <= budget || (g.columns == 3 && g.rows == 3)) return g;
    side *= coarsening;
  }
}

// Calls add(at) for every cell `at` that each square on the grid reaches, square by square in
// list order.
template <class Add>
void each_cell(const GridShape& g, const Squares& squares, Add add) {
  for (std::size_t i = 0; i < squares.size(); ++i) {
    if (!squares.on_grid(i)) continue;
    const SquareCells c = cells_of(g, squares[i]);
    for (std::size_t y = c.y.first; y <= c.y.last; ++y)
      for (std::size_t x = c.x.first; x <= c.x.last; ++x) add(y * g.columns + x, i);
  }
}

// The cell lists: how many entries each cell gets, where each list starts, then every region's
// number in list order, so that each cell's list is ascending. Each cell's start serves as its
// cursor while the lists are filled and is moved back one cell afterwards. The squares' cells
// are worked out twice rather than held between the two walks.
void fill_cells(const GridShape& g, const Squares& squares, std::vector<std::uint32_t>& starts,
                std::vector<std::uint32_t>& entries) {
  starts.assign(g.columns * g.rows + 1, 0);
  each_cell(g, squares, [&](std::size_t at, std::size_t) { ++starts[at + 1]; });
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  entries.resize(starts.back());
  each_cell(g, squares, [&](std::size_t at, std::size_t i) {
    entries[starts[at]++] = static_cast<std::uint32_t>(i);
  });
  std::copy_backward(starts.begin(), starts.end() - 1, starts.end());
  starts[0] = 0;
}

}  // namespace

RegionIndex::RegionIndex(RegionList&& prepared) : regions_(std::move(prepared)) {
  Squares squares(regions_);
  const Extent extent = fit_to_the_many(squares);
  if (extent.squares != 0) grid_ = choose_grid(extent, squares);
  // Without a grid every region that holds anything is asked about every point.
  for (std::size_t i = 0; i < squares.size(); ++i) {
    if (grid_.columns == 0 && squares.on_grid(i)) squares.put_everywhere(i);
    if (squares.everywhere(i)) everywhere_.push_back(static_cast<std::uint32_t>(i));
  }
  if (grid_.columns == 0) return;
  fill_cells(grid_, squares, starts_, entries_);
  columns_ = static_cast<double>(grid_.columns);
  rows_ = static_cast<double>(grid_.rows);
}

}  // namespace upright
