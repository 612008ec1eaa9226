// Number text read as strtod reads it: quickly for plain decimals as drawings write them, by
// the C library for everything else. The paths, tried in this order, each handing on what it
// does not take:
// 1. read_short_decimal (texts of 16 bytes and more): an optional '-', fewer than eight digits
//    before an optional point and at most 19 in all, no exponent, from one 16-byte block; a
//    fraction that goes on past the block is finished by read_long_fraction.
// 2. read_plain: an optional '-', digits, an optional point and an optional exponent, when one
//    rounding of two exact doubles gives the value (clinger_fast_path), or else when from_chars
//    reads it far from a range error (read_long_number).
// 3. parse_with_strtod, for parse_number only: white space, '+', hexadecimal, inf, nan, and
//    whatever may be a range error. read_number_fields takes no third path: it leaves the line
//    to its caller's long way, which reads every field through parse_number.
// Where the processor has SSE4.1, read_number_fields first tries read_decimal_sse41 on each
// number: plain decimals of up to 16 digits, from one 16-byte window (number_paths.h); what it
// does not take goes the ways above.

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "errors/errors.h"
#include "tokens/codepage.h"
#include "tokens/number_paths.h"
#include "tokens/number_range.h"
#include "tokens/out_of_line.h"
#include "tokens/tokens.h"
#include "tokens/word_bytes.h"

#if UPRIGHT_SSE41_PATH
#include <immintrin.h>
#endif

namespace upright {
namespace {

[[noreturn]] void fail(ReadFault fault) {
  throw ReadError{fault};
}

// What strtod makes of field: the path for everything the quick ones hand on.
UPRIGHT_OUT_OF_LINE double parse_with_strtod(std::string_view field) {
  const std::string text(field);  // strtod needs the terminating NUL
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) fail(ReadFault::not_a_number);
  // Decided here, not by errno: C libraries set it differently below the normal range.
  if (beyond_range({text.c_str(), end}, value)) fail(ReadFault::out_of_range);
  return value;
}

// 10^0 to 10^22: every power of ten that a double holds exactly (5^22 < 2^53).
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t powers_of_ten[] = {1,      10,      100,      1000,     10000,
                                           100000, 1000000, 10000000, 100000000};

constexpr long largest_exact_power = static_cast<long>(std::size(exact_powers_of_ten)) - 1;
constexpr std::uint64_t largest_exact_mantissa = std::uint64_t{1} << 53;

// Any 19 decimal digits fit in 64 bits (10^19 < 2^64); more may wrap.
constexpr std::ptrdiff_t max_digits_in_64_bits = 19;

// The quick reader takes number text sixteen bytes at a time, as two 64-bit words; shorter
// texts are read the plain way.
constexpr std::size_t block_bytes = 16;

// An exponent is counted up to this and no further: far beyond every double, so the value is
// then a range error or zero whatever more digits follow, and the count cannot overflow.
constexpr long exponent_ceiling = 100000;

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The value of eight digits in a little-endian word from which '0' has been taken off every
// byte; the first byte is the most significant digit. The well-known eight-digits-at-once
// parse (SWAR, SIMD within a register) of simdjson and fast_float: one multiplication joins
// neighbouring digits into pairs, two more join the pairs into fours and the fours into eight,
// the result meeting in the word's upper half.
std::uint64_t eight_digits_swar(std::uint64_t word) {
  word = (word * 10) + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// The eight bytes of text from p on, the first in the lowest byte, with zero bytes past end;
// the text from end - 8 to end must be readable.
[[gnu::always_inline]] inline std::uint64_t load8_before(const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  if (left >= 8) return load8(p);
  if (left <= 0) return 0;
  return load8(end - 8) >> (8 * (8 - left));
}

// Reads the run of digits that starts at p and ends at end at the latest into mantissa
// (which wraps beyond 19 digits; the caller then does not use it) and returns the run's end.
// Eight bytes are looked at a time when the text from text_begin to end has eight (always so
// when text_has_8_bytes); near the end, its last eight bytes are loaded and moved down, so no
// byte outside the text is read.
template <bool text_has_8_bytes>
[[gnu::always_inline]] inline const char* read_digits(const char* text_begin, const char* p,
                                                      const char* end, std::uint64_t& mantissa) {
  if constexpr (std::endian::native == std::endian::little) {
    if (text_has_8_bytes || end - text_begin >= 8) {
      while (p != end) {
        const std::uint64_t values = load8_before(p, end) - every_byte('0');
        const std::uint64_t not_digit = non_digit_marks(values);
        if (not_digit == 0) {
          mantissa = mantissa * 100000000 + eight_digits_swar(values);
          p += 8;
          continue;
        }
        const int count = std::countr_zero(not_digit) / 8;
        if (count != 0) {
          // Zero bytes moved in below the digits stand for leading zeros.
          mantissa =
              mantissa * powers_of_ten[count] + eight_digits_swar(values << (8 * (8 - count)));
        }
        return p + count;
      }
      return p;
    }
  }
  while (p != end && is_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  return p;
}

// The number text from begin to end, too long or too large for the quick path, read as strtod
// would; false when that might be a range error.
UPRIGHT_OUT_OF_LINE bool read_long_number(const char* begin, const char* end, double& result) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return false;
  // Normal and below the largest double: strtod reports no range error and rounds alike.
  const double magnitude = std::fabs(value);
  if (!(magnitude > DBL_MIN && magnitude < DBL_MAX)) return false;
  result = value;
  return true;
}

// A plain decimal text taken apart: value = ±mantissa × 10^scale when digits <= 19.
struct DecimalText {
  std::uint64_t mantissa = 0;  // wraps when there are more than 19 digits; then unused
  std::ptrdiff_t digits = 0;
  long scale = 0;
  bool negative = false;
  bool has_exponent = false;
};

// Reads the sign, the digits and the point with its digits from p on into d; returns the end
// of that text, or nullptr for the start of a hexadecimal number.
template <bool text_has_8_bytes>
[[gnu::always_inline]] inline const char* read_mantissa(const char* text_begin, const char* p,
                                                        const char* end, DecimalText& d) {
  d.negative = p != end && *p == '-';
  if (d.negative) ++p;
  const char* const int_begin = p;
  p = read_digits<text_has_8_bytes>(text_begin, p, end, d.mantissa);
  d.digits = p - int_begin;
  if (p == end) return p;
  if (*p == '.') {
    const char* const frac_begin = ++p;
    p = read_digits<text_has_8_bytes>(text_begin, p, end, d.mantissa);
    d.digits += p - frac_begin;
    d.scale = -(p - frac_begin);
  } else if ((*p | 0x20) == 'x' && d.digits == 1 && *int_begin == '0') {
    return nullptr;
  }
  return p;
}

// Reads an exponent at p into d and returns its end; p itself when there is none, as an 'e'
// without a digit after it (and its sign) does not belong to the number.
inline const char* read_exponent(const char* p, const char* end, DecimalText& d) {
  if (p == end || (*p | 0x20) != 'e') return p;
  const char* q = p + 1;
  const bool negative = q != end && *q == '-';
  if (q != end && (*q == '-' || *q == '+')) ++q;
  if (q == end || !is_digit(*q)) return p;
  long exponent = 0;
  while (q != end && is_digit(*q)) {
    if (exponent < exponent_ceiling) exponent = exponent * 10 + (*q - '0');
    ++q;
  }
  d.scale += negative ? -exponent : exponent;
  d.has_exponent = true;
  return q;
}

// The value of d when one rounding gives it: Clinger's fast path (W. D. Clinger, "How to Read
// Floating Point Numbers Accurately", 1990). A mantissa of at most 53 bits and a power of ten
// up to 10^22 are both exact doubles, so the one rounding of their product or quotient is the
// correctly rounded value. False when it needs more.
inline bool clinger_fast_path(const DecimalText& d, double& result) {
  if (d.digits > max_digits_in_64_bits) return false;
  if (d.mantissa == 0) {
    // Zero with an exponent is left to strtod: only it knows whether that is a range error.
    if (d.has_exponent) return false;
    result = d.negative ? -0.0 : 0.0;
    return true;
  }
  if (d.mantissa > largest_exact_mantissa || d.scale < -largest_exact_power ||
      d.scale > largest_exact_power)
    return false;
  double value = static_cast<double>(d.mantissa);
  value =
      d.scale < 0 ? value / exact_powers_of_ten[-d.scale] : value * exact_powers_of_ten[d.scale];
  result = d.negative ? -value : value;
  return true;
}

// Plain decimal text as drawings write it, starting at p: an optional '-', digits with an
// optional point, an optional exponent. On success p is moved past the number. Anything else,
// and every result that could come near a range error, is left to strtod by returning false,
// so the answer is always strtod's for a field that ends where the number does.
template <bool text_has_8_bytes = false>
[[gnu::always_inline]] inline bool read_plain(const char* text_begin, const char*& p_ref,
                                              const char* end, double& result) {
  DecimalText d;
  const char* p = read_mantissa<text_has_8_bytes>(text_begin, p_ref, end, d);
  // No digits: white space, '+', words, or no number at all.
  if (p == nullptr || d.digits == 0) return false;
  p = read_exponent(p, end, d);
  if (!clinger_fast_path(d, result) && !read_long_number(p_ref, p, result)) return false;
  p_ref = p;
  return true;
}

// A 16-byte block of text in two little-endian words, bytes 0 to 7 and 8 to 15.
struct Block {
  std::uint64_t low;
  std::uint64_t high;
};

// The sixteen bytes of text from p on, with zero bytes past end; the text from end - 8 to end
// must be readable. has_17_bytes: at least 17 bytes are left from p on.
template <bool has_17_bytes>
[[gnu::always_inline]] inline Block load_block(const char* p, const char* end) {
  if constexpr (has_17_bytes) return {load8(p), load8(p + 8)};
  return {load8_before(p, end), load8_before(p + 8, end)};
}

// How many digits a block starts with, 16 at most.
inline int leading_digits(Block w) {
  const std::uint64_t low = non_digit_marks(w.low - every_byte('0'));
  const std::uint64_t high = non_digit_marks(w.high - every_byte('0'));
  return (low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high)) / 8;
}

// The value of the first count digits (1 to 16) of a block. Borrows start only at bytes that
// are no digit, above the digits, which the shifts drop; the zero bytes they move in stand for
// leading zeros.
inline std::uint64_t digits_value(Block w, int count) {
  const std::uint64_t low = w.low - every_byte('0');
  if (count <= 8) return eight_digits_swar(low << (8 * (8 - count)));
  const std::uint64_t high = (w.high - every_byte('0')) << (8 * (16 - count));
  return eight_digits_swar(low) * powers_of_ten[count - 8] + eight_digits_swar(high);
}

// The sixteen bytes from p on with the byte at point (0 to 7) left out: bytes 0 to 16 of the
// text, of which w holds the first sixteen.
template <bool has_17_bytes>
[[gnu::always_inline]] inline Block without_byte(Block w, const char* p, const char* end,
                                                 int point) {
  const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;
  const std::uint64_t low_on = (w.low >> 8) | (w.high << 56);
  return {(w.low & below) | (low_on & ~below),
          has_17_bytes ? load8(p + 9) : load8_before(p + 9, end)};
}

// The rest of a fraction that goes on past the block, whose 16 digits from p on, int_digits
// of them before the point, make mantissa: read as read_short_decimal reads.
UPRIGHT_OUT_OF_LINE const char* read_long_fraction(const char* text_begin, const char* p,
                                                   const char* end, int int_digits,
                                                   std::uint64_t mantissa, double& value) {
  const char* const q = read_digits<true>(text_begin, p + 17, end, mantissa);
  const std::ptrdiff_t digits = q - p - 1;
  if (digits > max_digits_in_64_bits || mantissa > largest_exact_mantissa) return nullptr;
  // Clinger's fast path, as clinger_fast_path takes it.
  value = static_cast<double>(mantissa) / exact_powers_of_ten[digits - int_digits];
  return q;
}

// Unsigned decimal text of at most 19 digits, fewer than eight before an optional point, and
// no exponent, at p, mostly read from one 16-byte block: the magnitude into value, and the
// end of the text. nullptr for anything else (no digit, a value that one rounding cannot
// give), which read_plain then reads; the caller looks at what follows. has_17_bytes: at
// least 17 bytes are left from p on; else the text from end - 8 to end is readable.
template <bool has_17_bytes>
[[gnu::always_inline]] inline const char* read_short_decimal(const char* text_begin, const char* p,
                                                             const char* end, double& value) {
  const Block text = load_block<has_17_bytes>(p, end);
  const int int_digits = leading_digits(text);
  if (int_digits >= 8) return nullptr;
  const char after = has_17_bytes ? p[int_digits] : static_cast<char>(text.low >> (8 * int_digits));
  if (after != '.') {
    if (int_digits == 0) return nullptr;
    value = static_cast<double>(digits_value(text, int_digits));
    return p + int_digits;
  }
  // The point taken out, the fraction's digits follow on from the whole part's.
  const Block joined = without_byte<has_17_bytes>(text, p, end, int_digits);
  const int digits = leading_digits(joined);
  if (digits == 0) return nullptr;
  std::uint64_t mantissa = digits_value(joined, digits);
  // The block ends inside the fraction: the number goes on past it, or its 16 digits may be
  // too many for one rounding.
  if (digits == 16 && ((p + 17 != end && is_digit(p[17])) || mantissa > largest_exact_mantissa))
    return read_long_fraction(text_begin, p, end, int_digits, mantissa, value);
  // A mantissa of at most 2^53 (fewer than 16 digits always are): Clinger's fast path again.
  value = static_cast<double>(mantissa) / exact_powers_of_ten[digits - int_digits];
  return p + digits + 1;
}

// Reads the number at p of a text at least 16 bytes long, as strtod reads its leading number,
// when it is plain decimal text, and moves p past it; false for anything else. What follows the
// number is the caller's to look at.
[[gnu::always_inline]] inline bool read_number(const char* text_begin, const char*& p,
                                               const char* end, double& result) {
  // The block's word tricks need little-endian loads.
  if constexpr (std::endian::native != std::endian::little)
    return read_plain<true>(text_begin, p, end, result);
  const bool negative = p != end && *p == '-';
  const char* const digits = p + negative;
  double magnitude;
  const char* const q = end - digits >= 17
                            ? read_short_decimal<true>(text_begin, digits, end, magnitude)
                            : read_short_decimal<false>(text_begin, digits, end, magnitude);
  // A field's number ends at a space or the line's end; only an exponent or a hexadecimal
  // number goes on past the plain digits.
  if (q != nullptr && (q == end || *q == ' ' || ((*q | 0x20) != 'e' && (*q | 0x20) != 'x'))) {
    result = negative ? -magnitude : magnitude;
    p = q;
    return true;
  }
  return read_plain<true>(text_begin, p, end, result);
}

// The numbers of the fields from p on, a word at a time: read_number_fields' plain way. Out of
// line, so that the SSE4.1 way hands a line on to it with a jump.
UPRIGHT_OUT_OF_LINE const char* read_fields_words(std::string_view line, const char* p,
                                                  std::span<double> values) {
  const char* const end = line.data() + line.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) {
      if (p == end || *p != ' ') return nullptr;
      ++p;
    }
    if (!read_number(line.data(), p, end, values[i])) return nullptr;
  }
  return p != end && *p != ' ' ? nullptr : p;
}

#if UPRIGHT_SSE41_PATH

// Lanes for a byte shuffle that moves the last bytes of a 16-byte load down to the bottom:
// loaded from tail_lanes + 16 - count, lane j takes byte 16 - count + j, and lanes from count
// on take nothing (a lane of 0x80 gives a zero byte).
alignas(16) constexpr unsigned char tail_lanes[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// How to read a number whose digits and point take `span` bytes of its window, with the first
// point of the window at byte `point`: a byte shuffle that takes the digits out, the point left
// out, and sets them at the top of a register with zeros before them; the power of ten to
// divide by; the largest mantissa that one rounding turns into the value, -1 when there are
// no digits. The point is the number's only when point < span.
struct DecimalShape {
  alignas(16) unsigned char lanes[16];
  double divisor;
  std::int64_t largest_mantissa;
};

// Points 0 to 16 (16: none in the window); spans 0 to 16, and 17 for a point and 16 digits, of
// which the last stands just past the window (its lane takes nothing).
constexpr int point_places = 17;
constexpr int span_places = 18;

struct DecimalShapes {
  DecimalShape shapes[point_places][span_places];
};

constexpr DecimalShapes make_decimal_shapes() {
  DecimalShapes d{};
  for (int point = 0; point < point_places; ++point)
    for (int span = 0; span < span_places; ++span) {
      DecimalShape& shape = d.shapes[point][span];
      const bool has_point = point < span;
      const int digits = span - has_point;
      shape.divisor = exact_powers_of_ten[has_point ? span - 1 - point : 0];
      // Fewer than 16 digits are always below 2^53. A span of 17 without a point in the window
      // would be 17 digits, which this way does not take.
      const bool taken = digits != 0 && !(span == 17 && point == 16);
      shape.largest_mantissa = taken ? std::int64_t{largest_exact_mantissa} : -1;
      for (int lane = 0; lane < 16; ++lane) {
        const int digit = lane - (16 - digits);
        const int byte = digit < point ? digit : digit + 1;
        shape.lanes[lane] = digit < 0 || byte > 15 ? 0x80 : static_cast<unsigned char>(byte);
      }
    }
  return d;
}

constexpr DecimalShapes decimal_shapes = make_decimal_shapes();

// The 16 bytes of text from p on, with zero bytes past end; the text from end - 16 to end
// must be readable.
UPRIGHT_SSE41 [[gnu::always_inline]] inline __m128i load_window(const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  if (left >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  return _mm_shuffle_epi8(
      last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail_lanes + 16 - left)));
}

// The value of 16 digit values (0 to 9), the first the most significant: pairs, fours and
// eights joined by multiply-adds.
UPRIGHT_SSE41 [[gnu::always_inline]] inline std::int64_t sixteen_digits_value(__m128i digits) {
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010a));  // 10, 1
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
  const __m128i eights =
      _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10^4, 1
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return static_cast<std::int64_t>((both & 0xffffffff) * 100000000 + (both >> 32));
}

// The shape of the number whose digits and first point span the bytes from p to q, and its
// digits arranged by it from the window's digit values; q moved to the number's end. nullptr
// when the number does not end at a space or at end, unless a point and 16 digits take 17
// bytes, the last just past the window.
UPRIGHT_SSE41 [[gnu::always_inline]] inline const DecimalShape* arrange_digits(
    __m128i digits, std::size_t span, std::size_t point, const char*& q, const char* end,
    __m128i& ordered) {
  if (q == end || *q == ' ') {
    const DecimalShape* shape = &decimal_shapes.shapes[point][span];
    ordered =
        _mm_shuffle_epi8(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(shape->lanes)));
    return shape;
  }
  // A span that ends inside the window ends at a byte that is no digit. Only one that takes the
  // whole window can go on with a digit: 16 digits and a point or, which its shape turns away,
  // 17 digits.
  if (!is_digit(*q) || (q + 1 != end && q[1] != ' ')) return nullptr;
  const DecimalShape* shape = &decimal_shapes.shapes[point][17];
  ordered =
      _mm_shuffle_epi8(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(shape->lanes)));
  ordered = _mm_insert_epi8(ordered, *q - '0', 15);
  ++q;
  return shape;
}

// Decimal text at p, an optional '-' and at most 16 digits with at most one point among them,
// ending at a space or at end: its value, and its end. nullptr for anything else (no digit,
// an exponent, a 16-digit mantissa above 2^53), for read_number to read. The text from
// end - 16 to end must be readable.
UPRIGHT_SSE41 [[gnu::always_inline]] inline const char* read_decimal_sse41(const char* p,
                                                                           const char* end,
                                                                           double& value) {
  __m128i text = load_window(p, end);
  const bool negative = static_cast<char>(_mm_cvtsi128_si32(text)) == '-';
  if (negative) text = load_window(++p, end);
  const __m128i digits = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i digit_bytes = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
  const auto digit_marks = static_cast<unsigned>(_mm_movemask_epi8(digit_bytes));
  const auto point_marks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8('.'))));
  // The digits and the first point from p on, up to 16 bytes; a second point ends the span,
  // and the number then ends at no space.
  const unsigned first_point = point_marks & (0u - point_marks);
  const std::size_t span = lowest_set_bit(~(digit_marks | first_point));
  const std::size_t point = lowest_set_bit(first_point | (1u << 16));
  const char* q = p + span;
  __m128i ordered;
  const DecimalShape* shape = arrange_digits(digits, span, point, q, end, ordered);
  if (shape == nullptr) return nullptr;
  const std::int64_t mantissa = sixteen_digits_value(ordered);
  if (mantissa > shape->largest_mantissa) return nullptr;
  // Clinger's fast path, as clinger_fast_path takes it.
  const double magnitude = static_cast<double>(mantissa) / shape->divisor;
  value = negative ? -magnitude : magnitude;
  // The end of text is never null: said, so that the caller's test for nullptr folds away.
  if (q == nullptr) __builtin_unreachable();
  return q;
}

// read_fields_words' work with SSE4.1: each number through read_decimal_sse41, and from the
// first that it does not take on, the rest of the line a word at a time. values is not empty.
// Its parameters are read_number_fields' own, so that the call is a jump.
UPRIGHT_SSE41 const char* read_fields_sse41(std::string_view line, const char* p,
                                            std::span<double> values) {
  const char* const end = line.data() + line.size();
  double* const stop = values.data() + values.size();
  for (double* value = values.data();; ++value) {
    const char* const q = read_decimal_sse41(p, end, *value);
    // The word way needs only the 16 bytes before end, which the line has.
    if (q == nullptr) return read_fields_words({end - 16, 16}, p, {value, stop});
    // The number ends at a space or at the end of the line.
    if (value + 1 == stop) return q;
    if (q == end) return nullptr;
    p = q + 1;
  }
}

#endif

}  // namespace

double parse_number(std::string_view field) {
  // The block is sixteen bytes; shorter fields are read the plain way.
  const char* p = field.data();
  const char* const end = p + field.size();
  const char* q = p;
  double value;
  if (field.size() >= block_bytes ? read_number(p, q, end, value) : read_plain(p, q, end, value))
    return value;
  return parse_with_strtod(field);
}

const char* read_number_fields_by([[maybe_unused]] NumberPath path, std::string_view line,
                                  const char* p, std::span<double> values,
                                  const CodePage& code_page) {
  // Lines too short for the 16-byte block go the long way as well.
  if (line.size() < block_bytes || code_page.has_lead_byte_below_0x80()) return nullptr;
#if UPRIGHT_SSE41_PATH
  if (path == NumberPath::sse41 && !values.empty()) return read_fields_sse41(line, p, values);
#endif
  return read_fields_words(line, p, values);
}

const char* read_number_fields(std::string_view line, const char* p, std::span<double> values,
                               const CodePage& code_page) {
  return read_number_fields_by(chosen_number_path, line, p, values, code_page);
}

}  // namespace upright
