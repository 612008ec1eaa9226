// Correctly rounded sine and cosine.
//
// Why the result is the correctly rounded one. For a double x other than 0, sin x and cos x are
// transcendental (Lindemann-Weierstrass: e^(ix) is transcendental for every algebraic x other
// than 0), so neither is a double nor the midpoint between two doubles: each lies strictly
// inside the rounding interval of exactly one double. An estimate v with |v - true| <= E
// decides that double whenever every value within E of v rounds alike. Both ways below return
// only after that test has passed with a bound E that holds for every argument:
// 1. Here, in double-double arithmetic: x less its nearest multiple of pi/2 (by Cody and Waite
//    up to 2^20, by Payne and Hanek beyond), then a table and short series, each step's error
//    bounded (the comments give the bounds, with room to spare). The bound is near 2^-74 of
//    the value, so all but about one argument in a million are decided here.
// 2. Otherwise, in trig_exact.cpp, in fixed point with as many bits as it takes: pi is worked
//    out to that many bits (Machin), and the precision doubles until the test passes, which it
//    does at some precision because the true value is no midpoint.
// Below 2^-27 the answers are x and 1 (shown in sine_cosine). Only +, -, * and / on doubles,
// each rounded to nearest as written (no fused multiply-add), and integer operations are used:
// no function of the C library decides a bit.

#include "regions/trig.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace upright {
namespace {

// hi + lo, |lo| at most half a unit in the last place of hi after every operation below.
struct DoubleDouble {
  double hi;
  double lo;
};

// a + b exactly (Knuth).
DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// a + b exactly when |a| >= |b| or a is 0 (Dekker).
DoubleDouble fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a * b exactly for |a|, |b| below 2^996 (Dekker's split into halves of 26 bits, whose
// products are exact).
DoubleDouble two_product(double a, double b) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, cb = split * b;
  const double a_hi = ca - (ca - a), b_hi = cb - (cb - b);
  const double a_lo = a - a_hi, b_lo = b - b_hi;
  const double p = a * b;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

// x * y within a relative 2^-104 (the product of the low parts, below 2^-106, is left out).
DoubleDouble multiply(DoubleDouble x, DoubleDouble y) {
  const DoubleDouble p = two_product(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

// x + y within 2^-105 of |x| + |y|.
DoubleDouble add(DoubleDouble x, DoubleDouble y) {
  const DoubleDouble s = two_sum(x.hi, y.hi);
  return fast_two_sum(s.hi, s.lo + (x.lo + y.lo));
}

DoubleDouble negate(DoubleDouble x) {
  return {-x.hi, -x.lo};
}

// sin(i/64) and cos(i/64) for i = 0 to 50, each as the nearest double and the nearest double to
// what that leaves (so within a relative 2^-106), from a 400-bit evaluation.
struct TableRow {
  DoubleDouble sin, cos;
};
constexpr TableRow table[] = {
    {{0.0, 0.0}, {0x1.0000000000000p+0, 0.0}},
    {{0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63}, {0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55}},
    {{0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60},
     {0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55}},
    {{0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59},
     {0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56}},
    {{0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59}, {0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55}},
    {{0x1.3facb12d1755bp-4, -0x1.921915299468bp-58},
     {0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57}},
    {{0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60}, {0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55}},
    {{0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58}, {0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57}},
    {{0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59}, {0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55}},
    {{0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57},
     {0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58}},
    {{0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57}, {0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55}},
    {{0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57},
     {0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55}},
    {{0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59}, {0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55}},
    {{0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58}, {0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57}},
    {{0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57}, {0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57}},
    {{0x1.db9e15fb5a5d0p-3, -0x1.32e20d6cc6fc2p-57}, {0x1.f20073086649fp-1, 0x1.b940416c1984bp-56}},
    {{0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57}, {0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55}},
    {{0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56},
     {0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59}},
    {{0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56}, {0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55}},
    {{0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57}, {0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55}},
    {{0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63}, {0x1.e733ea0193d40p-1, -0x1.6428b3546ce13p-55}},
    {{0x1.4a00c9b0f3d20p-2, 0x1.823ba6bb08eadp-56}, {0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55}},
    {{0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57}, {0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58}},
    {{0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56},
     {0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55}},
    {{0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57}, {0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58}},
    {{0x1.85e7a12826949p-2, 0x1.8a40e9b5face0p-56}, {0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55}},
    {{0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56},
     {0x1.d653f073e4040p-1, -0x1.76236434bec37p-55}},
    {{0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58}, {0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56}},
    {{0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56}, {0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55}},
    {{0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57}, {0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57}},
    {{0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57}, {0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56}},
    {{0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56}, {0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa880p-57}},
    {{0x1.eaee8744b05f0p-2, -0x1.789b43c9b027dp-58},
     {0x1.c1528065b7d50p-1, -0x1.892111312e828p-55}},
    {{0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58}, {0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56}},
    {{0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55}, {0x1.b96eeef58840ep-1, 0x1.45a3cc78fade0p-58}},
    {{0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55}, {0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58}},
    {{0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55}, {0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56}},
    {{0x1.17c8e5f2eedb0p-1, 0x1.35e57102e2488p-57}, {0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55}},
    {{0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56}, {0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57}},
    {{0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56}, {0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55}},
    {{0x1.2b91dea88421ep-1, -0x1.fa371db216ab0p-55},
     {0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55}},
    {{0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55}, {0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55}},
    {{0x1.386597456282bp-1, -0x1.10fada93b07a8p-56},
     {0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55}},
    {{0x1.3eb25d36cd53ap-1, -0x1.be570e1570fc0p-58},
     {0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56}},
    {{0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55}, {0x1.8bb105a5dc900p-1, 0x1.863e03e9474c1p-55}},
    {{0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61}, {0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56}},
    {{0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55},
     {0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57}},
    {{0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58}, {0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57}},
    {{0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55}, {0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57}},
    {{0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55}, {0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55}},
    {{0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55}, {0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56}},
};

// pi/2 as P1 + P2 + P3 within 2^-122.9: P1 and P2 have 33 significant bits, so that k * P1 and
// k * P2 are exact for |k| < 2^20.
constexpr double pi_half_1 = 0x1.921fb544p+0;
constexpr double pi_half_2 = 0x1.0b4611a6p-34;
constexpr double pi_half_3 = 0x1.3198a2e037073p-69;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
// Arguments up to this go the double-double way: |x * 2/pi| < 2^20.
constexpr double reducible = 0x1p20;

// x = quadrant * pi/2 + r + e with |e| <= error, |r| <= pi/4 (1 + 2^-50).
struct Reduced {
  DoubleDouble r;
  int quadrant;
  double error;
};

// Cody and Waite's reduction for |x| <= reducible.
Reduced reduce(double x) {
  // Adding and taking off 1.5 * 2^52 rounds to the nearest integer.
  const double k = (x * two_over_pi + 0x1.8p52) - 0x1.8p52;
  // Exact: k * pi_half_1 is, and for k other than 0 both it and x are at least 1/2 (so both are
  // multiples of 2^-53) while their difference is below 1.
  const double a = x - k * pi_half_1;
  const DoubleDouble s = two_sum(a, -(k * pi_half_2));
  const double c = k * pi_half_3;
  const double t = s.lo - c;
  // Lost: k times pi/2's tail beyond P3 (below 2^-122.9 |k|), and the rounding of c and t (half
  // a unit each); each bound doubled so that its own rounding cannot make it too small.
  const double error = std::fabs(k) * 0x1p-121 + (std::fabs(c) + std::fabs(t)) * 0x1p-52;
  return {two_sum(s.hi, t), static_cast<int>(static_cast<std::int64_t>(k) & 3), error};
}

__extension__ typedef unsigned __int128 uint128;

// The first 1216 bits of 2/pi after the point, most significant first, from a 1600-bit
// evaluation: enough for every double's quarter turns.
constexpr std::uint64_t two_over_pi_bits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561,
    0xb7246e3a424dd2e0, 0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484,
    0xe99c7026b45f7e41, 0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
    0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d, 0x7527bac7ebe5f17b,
    0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab};
constexpr DoubleDouble pi_half = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// 192 bits of 2/pi from bit `first` on (counted from 1 after the point), most significant word
// first.
void window_of_two_over_pi(int first, std::uint64_t (&window)[3]) {
  const int word = (first - 1) / 64, shift = (first - 1) % 64;
  for (int j = 0; j < 3; ++j) {
    const std::uint64_t high = two_over_pi_bits[word + j];
    window[j] =
        shift == 0 ? high : (high << shift) | (two_over_pi_bits[word + j + 1] >> (64 - shift));
  }
}

// m * window as four words, least significant first.
void times_window(std::uint64_t m, const std::uint64_t (&window)[3], std::uint64_t (&product)[4]) {
  uint128 carry = 0;
  for (int j = 2; j >= 0; --j) {
    carry += static_cast<uint128>(m) * window[j];
    product[2 - j] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  product[3] = static_cast<std::uint64_t>(carry);
}

// The bits of p from `low` up (64 of them, fewer at the top).
std::uint64_t bits_from(const std::uint64_t (&p)[4], int low) {
  const int word = low / 64, shift = low % 64;
  const std::uint64_t next = word + 1 < 4 ? p[word + 1] : 0;
  return shift == 0 ? p[word] : (p[word] >> shift) | (next << (64 - shift));
}

// 2^exponent for -1022 <= exponent <= 1023.
double power_of_two(int exponent) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// The fraction p / 2^point (p's bits below `point`) cut to its leading 106 bits, a relative
// 2^-105 lost; false when its leading bit is below bit 106 (a fraction below 2^-84, which no
// double comes near), which is left to the slow way.
bool leading_bits(const std::uint64_t (&p)[4], int point, DoubleDouble& fraction) {
  int top = point - 1;
  while (top > 105 && ((bits_from(p, top) & 1) == 0)) --top;
  if (top <= 105) return false;
  const std::uint64_t hi = bits_from(p, top - 52) & ((std::uint64_t{1} << 53) - 1);
  const std::uint64_t lo = bits_from(p, top - 105) & ((std::uint64_t{1} << 53) - 1);
  const double scale = power_of_two(top - 52 - point);
  fraction =
      fast_two_sum(static_cast<double>(hi) * scale, static_cast<double>(lo) * (scale * 0x1p-53));
  return true;
}

// Payne and Hanek's reduction for |x| > reducible: |x| = m 2^e times 2/pi, where the bits of 2/pi
// before bit e - 1 give multiples of 4 quarter turns and are left out, and 192 bits from there
// on leave out less than m 2^-190 < 2^-137 quarter turns. The product is exact; its fraction,
// taken to the nearest quarter turn and cut to 106 bits (a relative 2^-105 lost), times pi/2 in
// double-double (2^-103 more) is r. An error of infinity leaves x to the slow way.
Reduced reduce_huge(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int first = e >= 2 ? e - 1 : 1;
  const int point = first + 191 - e;  // bits of the product after the point: 190 to 224
  std::uint64_t window[3], p[4];
  window_of_two_over_pi(first, window);
  times_window(m, window, p);
  std::uint64_t quadrant = bits_from(p, point) & 3;
  // The fraction, as the two's complement of the distance to the next quarter turn when that
  // is nearer: p's bits below `point` are then negated (the bit above them is dropped anyway).
  const bool upper_half = (bits_from(p, point - 1) & 1) != 0;
  if (upper_half) {
    ++quadrant;
    std::uint64_t borrow = 1;
    for (std::uint64_t& w : p) {
      w = ~w + borrow;
      borrow = borrow && w == 0;
    }
  }
  DoubleDouble fraction;
  if (!leading_bits(p, point, fraction))
    return {{0, 0}, 0, std::numeric_limits<double>::infinity()};
  DoubleDouble r = multiply(fraction, pi_half);
  // -x = -quadrant pi/2 - r.
  if (upper_half != (x < 0)) r = negate(r);
  if (x < 0) quadrant = 4 - quadrant;
  // Lost: the bits of 2/pi left out (below 2^-136 radians) and a relative 2^-103 in all.
  const double error = std::fabs(r.hi) * 0x1p-101 + 0x1p-135;
  return {r, static_cast<int>(quadrant & 3), error};
}

struct SinCosPair {
  DoubleDouble sin, cos;
};

// sin t and cos t - 1 for |t| <= 2^-7, within 2^-85 |t| and 2^-84. sin t = t + t^3 S and
// cos t - 1 = t^2 C, with S = -1/6 + t^2/120 - ... and C = -1/2 + t^2/24 - ... cut after the terms
// of t^11 and t^10 (the first left out is below 2^-116 |t| and 2^-112). Past their first terms S
// and C are sums below 2^-20 and 2^-18 in doubles, so within 2^-72 and 2^-70; the products in
// double-double lose a relative 2^-103 more.
SinCosPair near_zero(DoubleDouble t) {
  const DoubleDouble t2 = multiply(t, t);
  const double h = t2.hi;
  const double s_rest =
      h * (0x1.1111111111111p-7 -
           h * (0x1.a01a01a01a01ap-13 - h * (0x1.71de3a556c734p-19 - h * 0x1.ae64567f544e4p-26)));
  const double c_rest =
      h * (0x1.5555555555555p-5 -
           h * (0x1.6c16c16c16c17p-10 - h * (0x1.a01a01a01a01ap-16 - h * 0x1.27e4fb7789f5cp-22)));
  const DoubleDouble s_poly = add({-0x1.5555555555555p-3, -0x1.5555555555555p-57}, {s_rest, 0});
  const DoubleDouble c_poly = add({-0.5, 0}, {c_rest, 0});
  return {add(t, multiply(multiply(t, t2), s_poly)), multiply(t2, c_poly)};
}

// sin r and cos r for |r| <= pi/4 (1 + 2^-50), each within 2^-75 of its own magnitude: for
// i = 0 they are sin t and 1 + (cos t - 1); otherwise both are above 2^-7.1 and the sums and
// products of the table's values (within a relative 2^-106) add below 2^-100 to near_zero's
// errors.
SinCosPair sin_cos_reduced(DoubleDouble r) {
  const bool negative = r.hi < 0;
  if (negative) r = negate(r);
  // i/64 nearest r.hi: floor(128 r) is exact, and |t| <= 1/128 with t = r.hi - i/64 exact (a
  // multiple of r.hi's unit in the last place, no larger than r.hi when i > 0).
  const std::int64_t i = (static_cast<std::int64_t>(r.hi * 128) + 1) >> 1;
  const DoubleDouble t = two_sum(r.hi - static_cast<double>(i) * 0x1p-6, r.lo);
  const SinCosPair near = near_zero(t);  // near.cos is cos t - 1
  const TableRow& a = table[i];
  // sin(a + t) = sin a + (sin a (cos t - 1) + cos a sin t), and likewise for the cosine.
  DoubleDouble s = add(a.sin, add(multiply(a.sin, near.cos), multiply(a.cos, near.sin)));
  const DoubleDouble c =
      add(a.cos, add(multiply(a.cos, near.cos), negate(multiply(a.sin, near.sin))));
  if (negative) s = negate(s);
  return {s, c};
}

// Whether every value within error of v rounds to v.hi: |v.lo| + error below half the gap beside
// v.hi on v.lo's side. The sum is rounded, but rounding keeps order and the half gap is a double,
// so the rounded sum is below it only if the exact one is.
bool decided(DoubleDouble v, double error) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v.hi);
  const std::uint64_t exponent = (bits >> 52) & 0x7ff;
  if (exponent < 100) return false;  // far below any value here; left to the slow way
  // Half a unit in the last place; a quarter below a power of two, where the gap is half.
  const bool power_of_two = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
  const bool below = (v.lo < 0) != (v.hi < 0);
  const std::uint64_t half_gap_exponent = exponent - (power_of_two && below ? 54 : 53);
  return std::fabs(v.lo) + error < std::bit_cast<double>(half_gap_exponent << 52);
}

}  // namespace

SineCosine sine_cosine(double x) {
  const double magnitude = std::fabs(x);
  if (!(magnitude <= 0x1.fffffffffffffp+1023)) return {not_finite_turn(x), not_finite_turn(x)};
  // |x| < 2^-27: sin x lies between x - x^3/6 and x, closer to x than a 2^-54 part of |x|,
  // which is half the gap between x and either neighbour; cos x lies between 1 - x^2/2 and 1,
  // within 2^-55 of 1, where the gap below is 2^-53. Subnormal x alike; sin(-0) is -0.
  if (magnitude < 0x1p-27) return {x, 1};
  {
    const Reduced reduced = magnitude <= reducible ? reduce(x) : reduce_huge(x);
    const SinCosPair v = sin_cos_reduced(reduced.r);
    // Each value within 2^-75 of its own magnitude, plus what the reduction lost (sine and
    // cosine change by no more than their argument does); 2^-74 so the sum cannot round low.
    const double sin_error = std::fabs(v.sin.hi) * 0x1p-74 + reduced.error;
    const double cos_error = std::fabs(v.cos.hi) * 0x1p-74 + reduced.error;
    if (decided(v.sin, sin_error) && decided(v.cos, cos_error))
      return by_quadrant(reduced.quadrant, v.sin.hi, v.cos.hi);
  }
  return sine_cosine_exact(x);
}

}  // namespace upright
