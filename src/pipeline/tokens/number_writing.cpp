// Numbers written as "%f" writes them: fixed notation, six decimals, correctly rounded with
// ties to even, from exact integer arithmetic on the double's bits.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pipeline/tokens/out_of_line.h"
#include "pipeline/tokens/tokens.h"

namespace upright {
namespace {

__extension__ typedef unsigned __int128 uint128;

// The two-digit table: "00" to "99" one after another, so that a division by 100 gives two
// digits at once, copied as a pair. A well-known trick of integer formatting (A. Alexandrescu,
// "Three Optimization Tips for C++", 2012; {fmt}'s digits2).
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t millionths_per_unit = 1000000;

// A double's bits: 52 of fraction, then 11 of exponent with this bias, then the sign.
constexpr int fraction_bits_count = 52;
constexpr std::uint64_t exponent_mask = 0x7ff;
constexpr int exponent_bias = 1023;

// From 2^-shift_to_zero down, a value is far under half a millionth: it is written as zero.
constexpr int shift_to_zero = 100;

// ceil(2^bits / divisor): the multiplier that stands for a division by divisor in the fixed
// point of write_scaled_digits.
constexpr std::uint64_t reciprocal(int bits, std::uint64_t divisor) {
  return ((std::uint64_t{1} << bits) + divisor - 1) / divisor;
}

// A magnitude below 2^53 as its whole part and the nearest count of millionths below 10^6.
struct Millionths {
  std::uint64_t whole;
  std::uint64_t millionths;
};

// significand / 2^shift for 0 < shift < 64. The part below the point as a 64-bit binary
// fraction, exactly; times 10^6 its upper word is the count of millionths and its lower word
// what is left, which rounds to nearest with ties to the even millionth (10^6 is even, so the
// parity of the whole count of millionths is the parity of the quotient).
[[gnu::always_inline]] inline Millionths round_near_shift(std::uint64_t significand, int shift) {
  const uint128 scaled = static_cast<uint128>(significand << (64 - shift)) * millionths_per_unit;
  std::uint64_t millionths = static_cast<std::uint64_t>(scaled >> 64);
  const std::uint64_t rest = static_cast<std::uint64_t>(scaled);
  const std::uint64_t half = std::uint64_t{1} << 63;
  millionths += rest > half || (rest == half && (millionths & 1) != 0);
  return {significand >> shift, millionths};
}

// significand / 2^shift for 64 <= shift < shift_to_zero: the same over a wider remainder. The value
// is below 2^-11 and has no whole part.
UPRIGHT_OUT_OF_LINE Millionths round_far_shift(std::uint64_t significand, int shift) {
  const uint128 scaled = static_cast<uint128>(significand) * millionths_per_unit;
  const uint128 quotient = scaled >> shift;
  const uint128 remainder = scaled - (quotient << shift);
  const uint128 half = static_cast<uint128>(1) << (shift - 1);
  std::uint64_t millionths = static_cast<std::uint64_t>(quotient);
  millionths += remainder > half || (remainder == half && (millionths & 1) != 0);
  return {0, millionths};
}

// The magnitude of a double below 2^53 given by its bits, rounded to millionths.
[[gnu::always_inline]] inline Millionths to_millionths(std::uint64_t bits) {
  const int biased_exponent = static_cast<int>((bits >> fraction_bits_count) & exponent_mask);
  const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << fraction_bits_count) - 1);
  // value = significand / 2^shift exactly, with shift >= 0 below 2^53. A subnormal has no
  // implicit bit and the exponent of the least normal double.
  const std::uint64_t significand = biased_exponent == 0
                                        ? fraction_bits
                                        : fraction_bits | (std::uint64_t{1} << fraction_bits_count);
  constexpr int shift_of_exponent_0 = exponent_bias + fraction_bits_count;
  const int shift =
      biased_exponent == 0 ? shift_of_exponent_0 - 1 : shift_of_exponent_0 - biased_exponent;
  if (shift == 0) return {significand, 0};
  if (shift >= shift_to_zero) return {0, 0};
  Millionths m =
      shift < 64 ? round_near_shift(significand, shift) : round_far_shift(significand, shift);
  if (m.millionths == millionths_per_unit) m = {m.whole + 1, 0};
  return m;
}

// Writes the decimal digits of value, at least one.
UPRIGHT_OUT_OF_LINE char* write_integer(char* out, std::uint64_t value) {
  int length = 1;
  for (std::uint64_t bound = 10; length < 20 && value >= bound; bound *= 10) ++length;
  char* p = out + length;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(p - 2, digit_pairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return out + length;
}

// Writes the digits of y's whole part above bit `bits` (below 100, without a leading zero)
// and then `pairs` more pairs of digits: y holds a number scaled by 2^bits over a power of 100,
// close enough that every multiplication of the fraction by 100 brings the next pair above
// bit `bits`. This is James Anhalt's integer-to-text method (jeaiii's itoa): one
// multiplication in place of a division per pair. A lone first digit is written as the second
// byte of its pair, one byte early; the next pair overwrites the byte after it.
template <int bits, int pairs>
[[gnu::always_inline]] inline char* write_scaled_digits(char* out, std::uint64_t y) {
  constexpr std::uint64_t fraction = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t top = y >> bits;
  const bool one_digit = top < 10;
  std::memcpy(out, digit_pairs + 2 * top + one_digit, 2);
  out += 2 - one_digit;
  for (int i = 0; i < pairs; ++i) {
    y = (y & fraction) * 100;
    std::memcpy(out, digit_pairs + 2 * (y >> bits), 2);
    out += 2;
  }
  return out;
}

// Writes value < 10^8 without leading zeros. Each multiplier is 2^bits over the power of 100
// rounded up, exact for every value of its range.
[[gnu::always_inline]] inline char* write_whole(char* out, std::uint32_t value) {
  const std::uint64_t v = value;
  if (v < 100) return write_scaled_digits<32, 0>(out, v << 32);
  if (v < 10000) return write_scaled_digits<32, 1>(out, v * reciprocal(32, 100));
  if (v < 1000000) return write_scaled_digits<32, 2>(out, v * reciprocal(32, 10000));
  return write_scaled_digits<48, 3>(out, v * reciprocal(48, 1000000));
}

// Writes the six digits of value < 10^6 at out, with leading zeros: the same scheme with
// ceil(2^32 / 10^4) and a 32-bit fraction, exact for every value below 10^6.
[[gnu::always_inline]] inline void write_six_digits(char* out, std::uint32_t value) {
  std::uint64_t y = std::uint64_t{value} * reciprocal(32, 10000);
  std::memcpy(out, digit_pairs + 2 * (y >> 32), 2);
  y = static_cast<std::uint32_t>(y) * std::uint64_t{100};
  std::memcpy(out + 2, digit_pairs + 2 * (y >> 32), 2);
  y = static_cast<std::uint32_t>(y) * std::uint64_t{100};
  std::memcpy(out + 4, digit_pairs + 2 * (y >> 32), 2);
}

// Writes the whole part, the point and six decimals at out and returns the end.
[[gnu::always_inline]] inline char* write_fixed(char* out, Millionths m) {
  out = m.whole < 100000000 ? write_whole(out, static_cast<std::uint32_t>(m.whole))
                            : write_integer(out, m.whole);
  *out = '.';
  write_six_digits(out + 1, static_cast<std::uint32_t>(m.millionths));
  return out + 7;
}

// Writes value as snprintf's "%f" writes it.
UPRIGHT_OUT_OF_LINE char* write_with_snprintf(char* out, double value) {
  char text[max_number_length + 1];
  const int length = std::snprintf(text, sizeof text, "%f", value);
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return out + length;
}

// An infinity or NaN as glibc writes it, by sign, so that every build writes the same text
// (MinGW-w64's printf writes every NaN as "nan").
UPRIGHT_OUT_OF_LINE char* write_non_finite(char* out, std::uint64_t bits) {
  const bool nan = (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
  if (bits >> 63) *out++ = '-';
  std::memcpy(out, nan ? "nan" : "inf", 3);
  return out + 3;
}

// write_number's work, inlined where several numbers are written in a row.
[[gnu::always_inline]] inline char* write_one(char* out, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // From 2^53 on the C library writes the text; infinities and NaN are written here, alike in
  // every build.
  const int exponent = static_cast<int>((bits >> fraction_bits_count) & exponent_mask);
  if (exponent >= exponent_bias + fraction_bits_count + 1) {
    if (exponent == exponent_mask) return write_non_finite(out, bits);
    return write_with_snprintf(out, value);
  }
  if (bits >> 63) *out++ = '-';
  return write_fixed(out, to_millionths(bits));
}

}  // namespace

char* write_number(char* out, double value) {
  return write_one(out, value);
}

char* write_spaced_numbers(char* out, std::initializer_list<double> values) {
  for (const double value : values) {
    *out++ = ' ';
    out = write_one(out, value);
  }
  return out;
}

std::string format_number(double value) {
  char text[max_number_length];
  return std::string(text, write_number(text, value));
}

}  // namespace upright
