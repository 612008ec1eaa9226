// Numbers written as "%f" writes them: fixed notation, six decimals, correctly rounded with
// ties to even, from exact integer arithmetic on the double's bits. The digits are written a
// pair at a time, or, where the processor has SSE4.1 and the magnitude is below 2^26, those of
// the whole part and the decimals all at once (number_paths.h).

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "tokens/number_paths.h"
#include "tokens/out_of_line.h"
#include "tokens/tokens.h"
#include "tokens/word_bytes.h"

#if UPRIGHT_SSE41_PATH
#include <immintrin.h>
#endif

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

// Writes value as "%f" does when it is an infinity, a NaN or at least 2^53.
UPRIGHT_OUT_OF_LINE char* write_large(char* out, double value, std::uint64_t bits) {
  if (((bits >> fraction_bits_count) & exponent_mask) == exponent_mask)
    return write_non_finite(out, bits);
  return write_with_snprintf(out, value);
}

// From 2^53 on the C library writes the text; infinities and NaN are written here, alike in
// every build.
constexpr std::uint64_t large_magnitude = std::uint64_t{exponent_bias + fraction_bits_count + 1}
                                          << fraction_bits_count;

// write_number's work, inlined where several numbers are written in a row.
[[gnu::always_inline]] inline char* write_one(char* out, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & ~(std::uint64_t{1} << 63)) >= large_magnitude) return write_large(out, value, bits);
  if (bits >> 63) *out++ = '-';
  return write_fixed(out, to_millionths(bits));
}

// The numbers' texts a pair of digits at a time: write_spaced_numbers' plain way.
char* write_spaced_words(char* out, std::span<const double> values) {
  for (const double value : values) {
    *out++ = ' ';
    out = write_one(out, value);
  }
  return out;
}

#if UPRIGHT_SSE41_PATH

// write_one out of line, for the numbers that the SSE4.1 way does not take.
UPRIGHT_OUT_OF_LINE char* write_one_words(char* out, double value) {
  return write_one(out, value);
}

// Byte shuffles that put the whole part's 8 digits, less `zeros` leading zeros, then the point
// from byte 9 and the six decimals from bytes 10 to 15 one after another: entry [zeros].
struct FixedLanes {
  alignas(16) unsigned char lanes[8][16];
};

constexpr FixedLanes make_fixed_lanes() {
  FixedLanes f{};
  for (int zeros = 0; zeros < 8; ++zeros) {
    const int point = 8 - zeros;
    for (int lane = 0; lane < 16; ++lane)
      f.lanes[zeros][lane] = static_cast<unsigned char>(lane < point        ? lane + zeros
                                                        : lane == point     ? 9
                                                        : lane < 15 - zeros ? lane + zeros + 1
                                                                            : 0x80);
  }
  return f;
}

constexpr FixedLanes fixed_lanes = make_fixed_lanes();

// The decimal digits (0 to 9 a byte) of two numbers below 10^8, eight each with leading zeros,
// the one in the low half of halves first. Each step splits every number of a lane into a
// high and a low part by a multiplication with a rounded-up reciprocal, exact in its range
// (10^4 in 64-bit lanes, 100 in 32-bit and 10 in 16-bit ones), and puts the high part in the
// lower half of the lane, the low part in the upper: high + (n - high * d) * 2^k, which is
// n * 2^k + high * (1 - d * 2^k), one multiplication where the lane is narrow enough.
UPRIGHT_SSE41 [[gnu::always_inline]] inline __m128i sixteen_digits(__m128i halves) {
  const __m128i high4 = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(0x68db8bad)), 44);
  const __m128i low4 = _mm_sub_epi32(halves, _mm_mul_epu32(high4, _mm_set1_epi32(10000)));
  const __m128i fours = _mm_or_si128(high4, _mm_slli_epi64(low4, 32));
  const __m128i high2 = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi32(5243)), 3);
  const __m128i twos = _mm_add_epi32(_mm_slli_epi32(fours, 16),
                                     _mm_mullo_epi32(high2, _mm_set1_epi32(1 - 100 * 65536)));
  const __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
  // GCC makes four shifts and adds of a multiplication by this constant; hidden from it, the
  // constant stays one multiplication.
  __m128i one_less_ten_bytes = _mm_set1_epi16(static_cast<short>(1 - 10 * 256));
  asm("" : "+x"(one_less_ten_bytes));
  return _mm_add_epi16(_mm_slli_epi16(twos, 8), _mm_mullo_epi16(tens, one_less_ten_bytes));
}

// Writes whole (below 10^8), the point and the six decimals of millionths with SSE4.1: both
// as eight digits with leading zeros at once, the second zero of the decimals made the point;
// then the leading zeros of the whole part but the last, and the spare zero, shuffled out.
// Writes 16 bytes at out.
UPRIGHT_SSE41 [[gnu::always_inline]] inline char* write_fixed_sse41(char* out, std::uint64_t whole,
                                                                    std::uint64_t millionths) {
  const __m128i halves =
      _mm_set_epi64x(static_cast<long long>(millionths), static_cast<long long>(whole));
  const __m128i text =
      _mm_add_epi8(sixteen_digits(halves), _mm_setr_epi8('0', '0', '0', '0', '0', '0', '0', '0',
                                                         '0', '.', '0', '0', '0', '0', '0', '0'));
  const auto zero_marks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('0'))));
  // At most 7: the whole part keeps one digit.
  const std::size_t zeros = lowest_set_bit(~zero_marks | 0x80);
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_shuffle_epi8(text,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(fixed_lanes.lanes[zeros]))));
  return out + 15 - zeros;
}

// The count of millionths nearest to a fraction of 64 bits below the point, ties to the even
// count (as round_near_shift rounds), 10^6 when it rounds up to a unit: the product's lower
// word added to just under a half, or to a half when the count is odd, carries into the count
// exactly when it rounds up.
[[gnu::always_inline]] inline std::uint64_t nearest_millionths(std::uint64_t fraction) {
  const uint128 scaled = static_cast<uint128>(fraction) * millionths_per_unit;
  const auto millionths = static_cast<std::uint64_t>(scaled >> 64);
  unsigned long long rest;
  const bool up = __builtin_add_overflow(static_cast<std::uint64_t>(scaled),
                                         (std::uint64_t{1} << 63) - 1 + (millionths & 1), &rest);
  return millionths + up;
}

// Writes a space and value with SSE4.1 when its magnitude lies from 2^-11 up to below 2^26
// (about 6.7e7), where its whole part stays below 10^8 also when the decimals round up to a
// unit; for the rest, the space and then what write_one writes. Writes 18 bytes at out.
UPRIGHT_SSE41 [[gnu::always_inline]] inline char* write_spaced_one_sse41(char* out, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // value = significand / 2^shift exactly.
  const auto biased_exponent = static_cast<unsigned>((bits >> fraction_bits_count) & exponent_mask);
  const unsigned shift = exponent_bias + fraction_bits_count - biased_exponent;
  if (shift - 27 >= 37) {
    *out = ' ';
    return write_one_words(out + 1, value);
  }
  const std::uint64_t significand = (bits & ((std::uint64_t{1} << fraction_bits_count) - 1)) |
                                    (std::uint64_t{1} << fraction_bits_count);
  std::uint64_t whole = significand >> shift;
  std::uint64_t millionths = nearest_millionths(significand << (64 - shift));
  if (millionths == millionths_per_unit) ++whole, millionths = 0;
  std::memcpy(out, " -", 2);
  return write_fixed_sse41(out + 1 + (bits >> 63), whole, millionths);
}

// write_spaced_words' work with SSE4.1 for count numbers, unrolled; every number has room for
// 18 bytes.
template <std::size_t count>
UPRIGHT_SSE41 char* write_spaced_sse41(char* out, const double* values) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < count; ++i) out = write_spaced_one_sse41(out, values[i]);
  return out;
}

// write_spaced_words' work with SSE4.1: a record line has 2 to 4 numbers to write.
UPRIGHT_SSE41 char* write_spaced_sse41(char* out, std::span<const double> values) {
  switch (values.size()) {
    case 2:
      return write_spaced_sse41<2>(out, values.data());
    case 3:
      return write_spaced_sse41<3>(out, values.data());
    case 4:
      return write_spaced_sse41<4>(out, values.data());
  }
  for (const double value : values) out = write_spaced_one_sse41(out, value);
  return out;
}

#endif

}  // namespace

char* write_spaced_numbers_by([[maybe_unused]] NumberPath path, char* out,
                              std::span<const double> values) {
#if UPRIGHT_SSE41_PATH
  if (path == NumberPath::sse41) return write_spaced_sse41(out, values);
#endif
  return write_spaced_words(out, values);
}

char* write_number(char* out, double value) {
  return write_one(out, value);
}

char* write_spaced_numbers(char* out, std::initializer_list<double> values) {
  return write_spaced_numbers_by(chosen_number_path, out, {values.begin(), values.size()});
}

std::string format_number(double value) {
  char text[max_number_length];
  return std::string(text, write_number(text, value));
}

}  // namespace upright
