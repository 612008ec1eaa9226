// The range error of a number, decided from its text and its correctly rounded value alone.
// Near the small end of the range the decision needs the text's exact value: whether it is the
// double it rounds to, and which side of 2^-1022 - 2^-1076 it lies. Every such bound is a
// whole multiple of 2^-1076, so digits below 10^-1076 (decimal) or 2^-1100 (hexadecimal) only
// say whether the value lies a little above what the digits before them make; the rest is
// compared exactly, in whole numbers of a few thousand bits.

#include "tokens/number_range.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace upright {
namespace {

// The bounds' finest bit, and the finest digit places kept of decimal and hexadecimal text.
constexpr long long finest_bit = -1076;
constexpr long long finest_decimal_place = -1076;
constexpr long long finest_hex_bit = -1100;

// An exponent is counted to this and no further: every number beyond it is zero or infinite
// however many digits it has, and the count cannot overflow.
constexpr long long exponent_ceiling = 1'000'000'000'000'000;

// A whole number of any size, 32 bits a limb, the lowest first, without zero limbs at the top.
class Whole {
 public:
  explicit Whole(std::uint64_t value) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }

  // This times factor, plus addend.
  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // This times base^count, in as few steps as 32-bit factors allow.
  void multiply_power(std::uint32_t base, long long count) {
    std::uint32_t step = 1;
    int per_step = 0;
    while (step <= std::numeric_limits<std::uint32_t>::max() / base) step *= base, ++per_step;
    for (; count >= per_step; count -= per_step) multiply_add(step, 0);
    for (; count > 0; --count) multiply_add(base, 0);
  }

  // This times 2^bits.
  void shift_left(long long bits) {
    if (limbs_.empty()) return;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0);
    multiply_add(std::uint32_t{1} << (bits % 32), 0);
  }

  // Negative, zero or positive as a is below, equal to or above b.
  friend int compare(const Whole& a, const Whole& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a digit of the base (10 or 16); -1 for any other byte.
int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  if (hex && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Number text taken apart: its digits, the point among them, and the power of ten (decimal) or
// of two (hexadecimal) they are multiplied by.
struct Written {
  std::string_view digits;  // with at most one point
  bool hex = false;
  long long exponent = 0;
};

// Takes apart text that strtod read as a finite number.
Written take_apart(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  Written w;
  w.hex = text.size() - i >= 2 && text[i] == '0' && (text[i + 1] | 0x20) == 'x';
  if (w.hex) i += 2;
  const std::size_t begin = i;
  while (i < text.size() && (text[i] == '.' || digit_value(text[i], w.hex) >= 0)) ++i;
  w.digits = text.substr(begin, i - begin);
  // What strtod read past the digits is an exponent: its letter, a sign, digits.
  if (++i >= text.size()) return w;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  for (; i < text.size(); ++i)
    if (w.exponent < exponent_ceiling) w.exponent = w.exponent * 10 + (text[i] - '0');
  if (negative) w.exponent = -w.exponent;
  return w;
}

bool has_nonzero_digit(const Written& w) {
  for (const char c : w.digits)
    if (digit_value(c, w.hex) > 0) return true;
  return false;
}

// The written value against q × 2^-1076: negative, zero or positive as it is below, equal to or
// above. Digits at places finer than the finest kept only count for not being zero.
int compare_with(const Written& w, std::uint64_t q) {
  const std::size_t point = w.digits.find('.');
  const long long whole_digits =
      static_cast<long long>(point == std::string_view::npos ? w.digits.size() : point);
  // The place of a digit: its power of ten, or the power of two of its lowest bit.
  const long long step = w.hex ? 4 : 1;
  const long long finest = w.hex ? finest_hex_bit : finest_decimal_place;
  Whole kept(0);
  long long last_place = finest;
  bool more = false;  // a digit other than 0 finer than the finest kept
  long long index = 0;
  for (const char c : w.digits) {
    if (c == '.') continue;
    const long long place = w.exponent + step * (whole_digits - 1 - index++);
    if (place < finest) {
      more = more || c != '0';
      continue;
    }
    kept.multiply_add(w.hex ? 16 : 10, static_cast<std::uint32_t>(digit_value(c, w.hex)));
    last_place = place;
  }
  // Both in units of the finest place: kept × base^(last_place - finest) against q's.
  Whole bound(q);
  if (w.hex) {
    kept.shift_left(last_place - finest);
    bound.shift_left(finest_bit - finest_hex_bit);
  } else {
    kept.multiply_power(10, last_place - finest);
    // q × 2^-1076 = q × 5^1076 × 10^-1076.
    bound.multiply_power(5, -finest_bit);
  }
  const int order = compare(kept, bound);
  return order == 0 && more ? 1 : order;
}

// Whether finite-looking text names an infinity ("inf", "infinity" after white space and sign).
bool names_infinity(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (is_space(text[i]) || text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && (text[i] | 0x20) == 'i';
}

}  // namespace

bool beyond_range(std::string_view text, double value) {
  if (std::isnan(value)) return false;
  if (std::isinf(value)) return !names_infinity(text);
  const double magnitude = std::fabs(value);
  if (magnitude > DBL_MIN) return false;
  const Written w = take_apart(text);
  // Nothing but zero rounds to zero without underflowing.
  if (magnitude == 0) return has_nonzero_digit(w);
  // A subnormal: a range error unless the text is that very double (4 units of 2^-1076 a bit).
  if (magnitude < DBL_MIN) return compare_with(w, 4 * std::bit_cast<std::uint64_t>(magnitude)) != 0;
  // The smallest normal: a range error when rounding to 53 bits leaves it below.
  return compare_with(w, (std::uint64_t{1} << 54) - 1) < 0;
}

}  // namespace upright
