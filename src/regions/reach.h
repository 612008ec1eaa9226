#pragma once
// How far a region can reach: the bounds that turn a point away, or take it, without the exact
// test, side by side, since one argument ties them. The region index keeps a region off the cells
// beyond its bound square (bound_square, region_index.cpp); a prepared region turns away a point
// beyond its squared reach before the exact test (prepare_region, transform.cpp).
//
// The exact test: a region holds p when radius >= sqrt((py - cy)^2 + (px - cx)^2), the squares
// as products and the root correctly rounded. The two bounds below were argued for powers that
// are only within a few units in the last place; products and a correctly rounded root are
// closer still, so the argument holds the more.
// No distance is negative, so a negative or NaN radius holds nothing.
//
// The bound square. A finite centre with a finite radius r >= 0 (or -0) holds nothing beyond
// half = max(r (1 + square_slack), least_half) in x or in y: if |px - cx| > half, the rounded
// difference d keeps all but 2^-53 of it, so d^2 lies in the normal range (or overflows to
// infinity); the square, a product, and the root are within half a unit in the last place of
// the true values there, the rounded sum is at least the square of d, and so the
// distance exceeds half (1 - 3e-7) > r. Below least_half squares underflow and a radius of 0
// can hold points beside its centre: the square covers them. The index may widen a square
// further; a wider one holds the region all the same.
//
// The square's cells. The index lists a region in the cells from the one holding its square's
// low sides to the one holding its high sides, each side put through the very operations a
// point goes through ((side - x0) * x_scale, rounded down), and in no other. A point the region
// holds lies within half of the centre in x and in y, so px is at least the rounded low side
// cx - half (rounding keeps order, and px, a double, rounds to itself) and at most the rounded
// high side; the subtraction of x0, the product with a positive scale and the truncation keep
// that order, so the point's cell lies between the sides' cells. The grid has a cell of margin
// beyond the box of every square on it, so no such point falls off the grid.
//
// The squared reach. For least_radius <= r <= most_radius, a point whose differences, squared
// and summed by plain products, exceed r^2 (1 + squared_slack) is outside by any reckoning:
// each product and sum is within half a unit in the last place of its true value. Within
// these radii no square overflows, and one that underflows only comes out smaller, which turns no
// point away that the exact test takes. A smaller radius, 0 among them, holds no point more than
// its bound square's half away in x or in y, and that half is at most speck; rounding keeps order,
// so it holds no point whose differences square and sum to more than 2 speck^2. Other radii (NaN,
// negative, infinite, huge) keep the exact test.

namespace upright::reach {

// The bound square's half side: max(r (1 + square_slack), least_half).
inline constexpr double square_slack = 1e-6;
inline constexpr double least_half = 1e-150;

// The squared reach: r^2 (1 + squared_slack) for radii in [least_radius, most_radius], and
// 2 speck^2 below them.
inline constexpr double least_radius = 1e-140;
inline constexpr double most_radius = 1e140;
inline constexpr double squared_slack = 1e-8;
inline constexpr double speck = 1.1e-140;

// The held square: r^2 (1 - held_slack) for radii in [least_radius, most_radius]; none for
// others. (1 + u)^3 (1 - held_slack) < 1 whenever held_slack exceeds 3.01 u.
inline constexpr double held_slack = 1e-8;
static_assert(held_slack > 3.01 * 0x1p-53);

// Every radius below least_radius has a bound square whose half is at most speck.
static_assert(least_radius * (1 + square_slack) <= speck && least_half <= speck);

}  // namespace upright::reach
