#include "pipeline/tokens.h"

#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pipeline/codepage.h"

namespace upright {

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A lead byte as the very last byte is a character of its own.
    const bool pair = is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    const std::size_t width = pair ? 2 : 1;
    if (text.substr(i, width) == delimiter) {
      fields.push_back(text.substr(start, i - start));
      start = i + width;
    }
    i += width;
  }
  fields.push_back(text.substr(start));
  return fields;
}

namespace {

constexpr std::uint64_t every_byte(unsigned char b) {
  return 0x0101010101010101u * b;
}

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The lowest byte of word that is a space or has its top bit set, as a bit mask of its top
// bit; 0 when there is none. Bytes above the lowest one may be marked wrongly, so only the
// lowest counts. Needs a little-endian load.
std::uint64_t first_space_or_high(std::uint64_t word) {
  const std::uint64_t x = word ^ every_byte(' ');
  const std::uint64_t zero = (x - every_byte(1)) & ~x;
  const std::uint64_t marks = (zero | word) & every_byte(0x80);
  return marks & (~marks + 1);
}

}  // namespace

std::size_t split_into(std::string_view text, std::span<std::string_view> fields,
                       bool* ends_in_lead) {
  const std::array<bool, 256>& lead = lead_byte_table();
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  bool lone_lead = false;
  const bool skip_words = std::endian::native == std::endian::little && !lead_bytes_below_0x80();
  while (i < size) {
    if (skip_words) {
      // Plain bytes, neither space nor lead byte, are passed over eight at a time.
      while (i + 8 <= size) {
        const std::uint64_t mark = first_space_or_high(load8(p + i));
        if (mark != 0) {
          i += static_cast<std::size_t>(std::countr_zero(mark)) / 8;
          break;
        }
        i += 8;
      }
      if (i >= size) break;
    }
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == ' ') {
      if (count < fields.size()) fields[count] = std::string_view(p + start, i - start);
      ++count;
      start = ++i;
    } else if (lead[c]) {
      // The byte after a lead byte belongs to its character, whatever it is.
      if (i + 1 == size) lone_lead = true;
      i += 2;
    } else {
      ++i;
    }
  }
  if (count < fields.size()) fields[count] = std::string_view(p + start, size - start);
  if (ends_in_lead) *ends_in_lead = lone_lead;
  return count + 1;
}

namespace {

[[noreturn]] void invalid() {
  throw std::invalid_argument(std::string(invalid_argument_message));
}

// Kept out of line: the quick path then needs no stack frame of its own.
[[gnu::noinline]] double parse_with_strtod(std::string_view field) {
  const std::string text(field);  // strtod needs the terminating NUL
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) invalid();
  if (errno == ERANGE) throw std::out_of_range(std::string(out_of_range_message));
  return value;
}

constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t powers_of_ten[] = {1,      10,      100,      1000,     10000,
                                           100000, 1000000, 10000000, 100000000};

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// The value of eight digits in a little-endian word from which '0' has been taken off every
// byte; the first byte is the most significant digit.
std::uint64_t eight_digit_value(std::uint64_t word) {
  word = (word * 10) + (word >> 8);
  return (((word & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// Reads the run of digits that starts at p and ends at end at the latest into mantissa
// (which wraps beyond 19 digits; the caller then does not use it) and returns the run's end.
// Eight bytes are looked at a time; near the end, the last eight bytes of the text from
// text_begin on are loaded and moved down, so no byte outside the text is read.
template <bool long_text>
[[gnu::always_inline]] inline const char* read_digits(const char* text_begin, const char* p,
                                                      const char* end, std::uint64_t& mantissa) {
  if constexpr (std::endian::native == std::endian::little) {
    if (long_text || end - text_begin >= 8) {
      while (p != end) {
        const std::ptrdiff_t left = end - p;
        const std::uint64_t word = left >= 8 ? load8(p) : load8(end - 8) >> (8 * (8 - left));
        // A borrow or carry out of a byte that is no digit can spoil only the bytes above it,
        // and only the lowest byte that is no digit counts.
        const std::uint64_t values = word - every_byte('0');
        const std::uint64_t not_digit = (values | (values + every_byte(0x76))) & every_byte(0x80);
        if (not_digit == 0) {
          mantissa = mantissa * 100000000 + eight_digit_value(values);
          p += 8;
          continue;
        }
        const int count = std::countr_zero(not_digit) / 8;
        if (count != 0) {
          // Zero bytes moved in below the digits stand for leading zeros.
          mantissa =
              mantissa * powers_of_ten[count] + eight_digit_value(values << (8 * (8 - count)));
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
// would; false when that might be a range error. Out of line, so that the quick path needs no
// stack frame.
[[gnu::noinline]] bool read_long_number(const char* begin, const char* end, double& result) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return false;
  // Normal and below the largest double: strtod reports no range error and rounds alike.
  const double magnitude = std::fabs(value);
  if (!(magnitude > DBL_MIN && magnitude < DBL_MAX)) return false;
  result = value;
  return true;
}

// Plain decimal text as drawings write it, starting at p: an optional '-', digits with an
// optional point, an optional exponent. On success p is moved past the number. Anything else,
// and every result that could come near a range error, is left to strtod by returning false,
// so the answer is always strtod's for a field that ends where the number does.
template <bool long_text = false>
[[gnu::always_inline]] inline bool read_plain(const char* text_begin, const char*& p_ref,
                                              const char* end, double& result) {
  const char* const begin = p_ref;
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;  // wraps when there are more than 19 digits; then unused
  const char* const int_begin = p;
  p = read_digits<long_text>(text_begin, p, end, mantissa);
  const std::ptrdiff_t int_digits = p - int_begin;
  std::ptrdiff_t frac_digits = 0;
  if (p != end) {
    // "0x" starts a hexadecimal number.
    if ((*p == 'x' || *p == 'X') && int_digits == 1 && *int_begin == '0') return false;
    if (*p == '.') {
      const char* const frac_begin = ++p;
      p = read_digits<long_text>(text_begin, p, end, mantissa);
      frac_digits = p - frac_begin;
    }
  }
  const std::ptrdiff_t digits = int_digits + frac_digits;
  if (digits == 0) return false;  // white space, '+', words, or no number at all
  bool has_exponent = false;
  long exponent = 0;
  if (p != end && (*p | 0x20) == 'e') {
    // An exponent counts only with a digit; otherwise the number ends before the 'e'.
    const char* q = p + 1;
    const bool exponent_negative = q != end && *q == '-';
    if (q != end && (*q == '-' || *q == '+')) ++q;
    if (q != end && is_digit(*q)) {
      while (q != end && is_digit(*q)) {
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (exponent_negative) exponent = -exponent;
      has_exponent = true;
      p = q;
    }
  }
  if (digits <= 19) {
    if (mantissa == 0) {
      // Zero with an exponent is left to strtod: only it knows whether that is a range error.
      if (has_exponent) return false;
      result = negative ? -0.0 : 0.0;
      p_ref = p;
      return true;
    }
    // Both factors are exact doubles, so the one rounding of the product or quotient gives
    // the correctly rounded value.
    const long scale = exponent - static_cast<long>(frac_digits);
    if (mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double value = static_cast<double>(mantissa);
      value = scale < 0 ? value / exact_powers_of_ten[-scale] : value * exact_powers_of_ten[scale];
      result = negative ? -value : value;
      p_ref = p;
      return true;
    }
  }
  if (!read_long_number(begin, p, result)) return false;
  p_ref = p;
  return true;
}

}  // namespace

double parse_number(std::string_view field) {
  const char* const begin = field.data();
  const char* p = begin;
  double value;
  if (read_plain(begin, p, begin + field.size(), value)) return value;
  return parse_with_strtod(field);
}

const char* read_number_fields(std::string_view line, const char* p, std::span<double> values) {
  // Lines too short for a word at a time go the long way as well.
  if (line.size() < 8 || lead_bytes_below_0x80()) return nullptr;
  const char* const end = line.data() + line.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) {
      if (p == end || *p != ' ') return nullptr;
      ++p;
    }
    if (!read_plain<true>(line.data(), p, end, values[i])) return nullptr;
  }
  return p != end && *p != ' ' ? nullptr : p;
}

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of value, at least one.
char* write_integer(char* out, std::uint64_t value) {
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

// The digits of value < 10^8, eight of them with leading zeros, one to a byte of a
// little-endian word, the most significant in the lowest byte: each half split in two and
// again, all lanes at once. The quotients by 100 and 10 come from multiplications that are
// exact for these ranges.
std::uint64_t eight_digit_bytes(std::uint32_t value) {
  const std::uint64_t fours = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((pairs - tens * 10) << 8);
}

// Out of line, so that the common path needs no room for the C library's text.
[[gnu::noinline]] char* write_with_snprintf(char* out, double value) {
  char text[max_number_length + 1];
  const int length = std::snprintf(text, sizeof text, "%f", value);
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return out + length;
}

}  // namespace

char* write_number(char* out, double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  // From 2^53 on, and for infinities and NaN, the C library writes the text.
  if (biased_exponent >= 1023 + 53) return write_with_snprintf(out, value);
  // value = significand / 2^shift exactly, with shift >= 0 below 2^53.
  const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand =
      biased_exponent == 0 ? fraction_bits : fraction_bits | (std::uint64_t{1} << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;
  std::uint64_t whole = 0;
  std::uint64_t millionths = 0;
  if (shift == 0) {
    whole = significand;
  } else if (shift < 64) {
    // The fraction below the point as a 64-bit binary fraction, exactly; times 10^6 its upper
    // word is the count of millionths and its lower word what is left, which rounds to
    // nearest with ties to the even millionth (10^6 is even, so the parity of the whole count
    // of millionths is the parity of the quotient).
    whole = significand >> shift;
    const std::uint64_t below_point = significand << (64 - shift);
    const uint128 scaled = static_cast<uint128>(below_point) * 1000000u;
    millionths = static_cast<std::uint64_t>(scaled >> 64);
    const std::uint64_t rest = static_cast<std::uint64_t>(scaled);
    const std::uint64_t half = std::uint64_t{1} << 63;
    if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
    if (millionths == 1000000) {
      millionths = 0;
      ++whole;
    }
  } else if (shift < 100) {
    // The same over 2^shift with a wider remainder: the value is below 2^-11, no whole part.
    const uint128 scaled = static_cast<uint128>(significand) * 1000000u;
    const uint128 quotient = scaled >> shift;
    const uint128 remainder = scaled - (quotient << shift);
    const uint128 half = static_cast<uint128>(1) << (shift - 1);
    millionths = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (millionths & 1) != 0)) ++millionths;
    if (millionths == 1000000) {
      millionths = 0;
      ++whole;
    }
  }
  // Below 2^-99 the value is far under half a millionth: zero, with the sign kept.
  if (bits >> 63) *out++ = '-';
  const unsigned m = static_cast<unsigned>(millionths);
  if constexpr (std::endian::native == std::endian::little) {
    // Whole parts below 10^8 and the six decimals are written eight bytes at a time; the bytes
    // past each piece are overwritten by the next one or lie beyond the end, within the room
    // the caller gives.
    if (whole < 100000000) {
      const std::uint64_t digits = eight_digit_bytes(static_cast<std::uint32_t>(whole));
      const int leading_zeros = whole == 0 ? 7 : std::countr_zero(digits) / 8;
      const std::uint64_t text = (digits + every_byte('0')) >> (8 * leading_zeros);
      std::memcpy(out, &text, 8);
      out += 8 - leading_zeros;
    } else {
      out = write_integer(out, whole);
    }
    *out++ = '.';
    const std::uint64_t decimals = (eight_digit_bytes(m) + every_byte('0')) >> 16;
    std::memcpy(out, &decimals, 8);
    return out + 6;
  }
  out = write_integer(out, whole);
  *out++ = '.';
  std::memcpy(out, digit_pairs + 2 * (m / 10000), 2);
  std::memcpy(out + 2, digit_pairs + 2 * (m / 100 % 100), 2);
  std::memcpy(out + 4, digit_pairs + 2 * (m % 100), 2);
  return out + 6;
}

std::string format_number(double value) {
  char text[max_number_length];
  return std::string(text, write_number(text, value));
}

}  // namespace upright
