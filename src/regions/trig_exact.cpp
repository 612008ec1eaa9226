// sine_cosine_exact: the sine and cosine in fixed point with as many bits as it takes to decide
// the rounding. Numbers are non-negative integers in 32-bit words (least significant first),
// read as that integer times 2^-(32 * fraction_words); every operation truncates, and each
// function says how many units of the last word it may lose. Why the answer is the correctly
// rounded one: see trig.cpp.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "regions/trig.h"

namespace upright {
namespace {

using Words = std::vector<std::uint32_t>;

void add_to(Words& a, const Words& b) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    carry += std::uint64_t{a[i]} + b[i];
    a[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
}

// a -= b for a >= b.
void subtract_from(Words& a, const Words& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
    a[i] = static_cast<std::uint32_t>(d);
    borrow = d >> 63;
  }
}

bool less(const Words& a, const Words& b) {
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

bool is_zero(const Words& a) {
  for (const std::uint32_t w : a)
    if (w != 0) return false;
  return true;
}

// a = floor(a / d), losing less than one unit.
void divide(Words& a, std::uint32_t d) {
  std::uint64_t rest = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    const std::uint64_t current = (rest << 32) | a[i];
    a[i] = static_cast<std::uint32_t>(current / d);
    rest = current % d;
  }
}

void multiply_small(Words& a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (std::uint32_t& w : a) {
    carry += std::uint64_t{w} * m;
    w = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
}

// a * b in fixed point with `fraction` fraction words, losing less than one unit.
Words multiply(const Words& a, const Words& b, std::size_t fraction) {
  Words full(a.size() + b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      carry += std::uint64_t{a[i]} * b[j] + full[i + j];
      full[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    full[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  return Words(full.begin() + static_cast<std::ptrdiff_t>(fraction),
               full.begin() + static_cast<std::ptrdiff_t>(fraction + a.size()));
}

void shift_left(Words& a) {
  std::uint32_t carry = 0;
  for (std::uint32_t& w : a) {
    const std::uint32_t next = w >> 31;
    w = (w << 1) | carry;
    carry = next;
  }
}

Words power_of_two(std::size_t words, std::size_t bit) {
  Words a(words, 0);
  a[bit / 32] = std::uint32_t{1} << (bit % 32);
  return a;
}

// A value and the units it may be off by.
struct Approximation {
  Words value;
  std::uint64_t error;
};

// atan(1/m) = 1/m - 1/(3 m^3) + 1/(5 m^5) - ...: the powers lose at most 1/(1 - 1/m^2) units,
// each term at most one more and that, the terms left out less than the last power's two.
Approximation arctan_of_inverse(std::uint32_t m, std::size_t words, std::size_t fraction) {
  Words power = power_of_two(words, 32 * fraction);
  divide(power, m);
  Words sum = power;
  std::uint64_t terms = 0;
  for (std::uint32_t j = 1;; ++j) {
    divide(power, m * m);
    if (is_zero(power)) break;
    Words term = power;
    divide(term, 2 * j + 1);
    // Every partial sum is positive: the terms shrink and alternate in sign.
    if (j % 2 == 1) {
      subtract_from(sum, term);
    } else {
      add_to(sum, term);
    }
    ++terms;
  }
  return {sum, 3 * terms + 6};
}

// pi/2 = 8 atan(1/5) - 2 atan(1/239) (Machin).
Approximation half_pi(std::size_t words, std::size_t fraction) {
  Approximation a = arctan_of_inverse(5, words, fraction);
  const Approximation b = arctan_of_inverse(239, words, fraction);
  multiply_small(a.value, 8);
  Words twice_b = b.value;
  multiply_small(twice_b, 2);
  subtract_from(a.value, twice_b);
  return {a.value, 8 * a.error + 2 * b.error};
}

// |x| = k pi/2 + r, with |r| <= pi/4 up to what the reduction loses.
struct Reduction {
  Words r;            // |r| in fixed point
  bool negative;      // r < 0
  unsigned quadrant;  // k mod 4
};

// |x| = m 2^e less k times q, the fixed-point pi/2: long division bit by bit (each step doubles
// the remainder, adds the next bit of m and takes q off while it can), then r = q - rest where
// that is smaller. The result differs from |x| - k pi/2 by at most (k + 1) times q's error.
Reduction reduce(std::uint64_t m, int e, const Words& q, std::size_t fraction) {
  const std::size_t words = q.size();
  const Words unit = power_of_two(
      words, static_cast<std::size_t>(32 * static_cast<int>(fraction) + (e < 0 ? e : 0)));
  Words rest(words, 0);
  unsigned k = 0;
  const int steps = 53 + (e > 0 ? e : 0);
  for (int step = 0; step < steps; ++step) {
    shift_left(rest);
    k *= 2;
    if (step < 53 && (m >> (52 - step)) & 1) add_to(rest, unit);
    for (; !less(rest, q); ++k) subtract_from(rest, q);
  }
  Words twice = rest;
  shift_left(twice);
  if (!less(q, twice)) return {rest, false, k & 3};
  Words r = q;
  subtract_from(r, rest);
  return {r, true, (k + 1) & 3};
}

struct Series {
  Approximation sin, cos;
};

// sin r and cos r for 0 <= r <= pi/4 (1 + 2^-40) from r^n / n!, each term from the one before by
// a product and a division. A term is then off by at most r/n times the last one's error plus
// two units: below 4 units; the terms left out are less than the last term's error.
Series series(const Words& r, std::size_t fraction) {
  Words sin = r, cos = power_of_two(r.size(), 32 * fraction);
  Words term = r;
  std::uint64_t terms = 0;
  for (std::uint32_t n = 2;; ++n) {
    term = multiply(term, r, fraction);
    divide(term, n);
    if (is_zero(term)) break;
    ++terms;
    // Partial sums stay positive: the terms shrink and alternate in sign.
    Words& sum = n % 2 == 0 ? cos : sin;
    if (n % 4 < 2) {
      add_to(sum, term);
    } else {
      subtract_from(sum, term);
    }
  }
  return {{sin, 4 * terms + 8}, {cos, 4 * terms + 8}};
}

int top_bit(const Words& a) {
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != 0) return static_cast<int>(32 * i) + 31 - std::countl_zero(a[i]);
  return -1;
}

bool bit_at(const Words& a, int bit) {
  return (a[static_cast<std::size_t>(bit) / 32] >> (bit % 32)) & 1;
}

// The bits of a from `low` up to (not with) `high`, high - low <= 64.
std::uint64_t bits_of(const Words& a, int low, int high) {
  std::uint64_t v = 0;
  for (int b = high; b-- > low;) v = (v << 1) | static_cast<std::uint64_t>(bit_at(a, b));
  return v;
}

// The double nearest to v times 2^-(32 fraction), where v is within 2^error_bits units of the
// true value, if every value that close rounds alike; nothing otherwise. Past the unit in the
// last place (bit p), v - 2^(p-1) must be further from 0 than 2^error_bits, and 2^error_bits
// below an eighth of the unit, so that no other midpoint, even below a power of two, is near.
bool round_to_double(const Words& v, int error_bits, std::size_t fraction, double& result) {
  const int frac_bits = 32 * static_cast<int>(fraction);
  const int top = top_bit(v);
  const int p = top - 52 > frac_bits - 1074 ? top - 52 : frac_bits - 1074;
  if (top < 0 || p < error_bits + 3) return false;
  Words low = v;
  for (std::size_t i = 0; i < low.size(); ++i) {
    const int base = static_cast<int>(32 * i);
    if (base >= p)
      low[i] = 0;
    else if (base + 32 > p)
      low[i] &= (std::uint32_t{1} << (p - base)) - 1;
  }
  Words half = power_of_two(v.size(), static_cast<std::size_t>(p - 1));
  const bool above = less(half, low);
  Words distance = above ? low : half;
  subtract_from(distance, above ? half : low);
  if (!less(power_of_two(v.size(), static_cast<std::size_t>(error_bits)), distance)) return false;
  const std::uint64_t mantissa = bits_of(v, p, top + 1) + (above ? 1 : 0);
  // mantissa 2^(p - frac_bits): the exponent field takes the carry of a mantissa of 2^53 or of a
  // subnormal one that reaches 2^52.
  const std::uint64_t bits = (static_cast<std::uint64_t>(p - frac_bits + 1074) << 52) + mantissa;
  result = std::bit_cast<double>(bits);
  return true;
}

}  // namespace

SineCosine sine_cosine_exact(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) return {not_finite_turn(x), not_finite_turn(x)};
  if (biased < 1023 - 27) return {x, 1};  // |x| < 2^-27: see sine_cosine
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // |x| = m 2^e, e >= -80
  const int extra = e > 0 ? e : 0;
  for (int precision = 128;; precision *= 2) {
    const std::size_t fraction = static_cast<std::size_t>(precision + extra + 128) / 32 + 1;
    const Approximation q = half_pi(fraction + 1, fraction);
    const Reduction reduced = reduce(m, e, q.value, fraction);
    const Series s = series(reduced.r, fraction);
    // k < 2^(extra + 53), so (k + 2) times q's error, and the series' few units, stay below
    // 2^error_bits units.
    const int error_bits = extra + 55 + static_cast<int>(std::bit_width(q.error));
    double sin_r, cos_r;
    if (round_to_double(s.sin.value, error_bits, fraction, sin_r) &&
        round_to_double(s.cos.value, error_bits, fraction, cos_r)) {
      SineCosine v =
          by_quadrant(static_cast<int>(reduced.quadrant), reduced.negative ? -sin_r : sin_r, cos_r);
      if (x < 0) v.sin = -v.sin;
      return v;
    }
  }
}

}  // namespace upright
