#pragma once
// Underflow as glibc defines it, for the tests and fuzz targets that hold upright's range errors
// to the C library: errno will not do, as other C libraries set it their own way below the
// normal range and glibc misses some hexadecimal texts ("0x0.ffffffffffff84p-1022", rounded,
// sets no ERANGE).

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <string>

// libquadmath's reading of number text to 113 bits (linked as quadmath), declared here as clang
// does not find GCC's quadmath.h.
extern "C" __float128 strtoflt128(const char* text, char** end);

namespace upright::test {

// Whether number text underflows: it is no double itself and its value, rounded to 53 bits with
// no bound on the exponent, lies below 2^-1022, that is below the halfway point between 2^-1022
// and the 53-bit number under it. Decided exactly from libquadmath's readings rounded down and
// up: the text is a double when both are that double, and the halfway point, a 113-bit number,
// lies above the text when it lies above the reading rounded towards zero. A text below even
// 113 bits' range reads as zero both ways, with a range error.
inline bool underflows(const std::string& text) {
  const int mode = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  errno = 0;
  const __float128 down = strtoflt128(text.c_str(), nullptr);
  const bool below_every_range = down == 0 && errno == ERANGE;
  std::fesetround(FE_UPWARD);
  const __float128 up = strtoflt128(text.c_str(), nullptr);
  std::fesetround(mode);
  if (below_every_range) return true;
  if (down != down) return false;  // a NaN
  const bool a_double = down == up && static_cast<__float128>(static_cast<double>(down)) == down;
  const __float128 toward_zero = down < 0 ? -up : down;
  const __float128 halfway =
      static_cast<__float128>(DBL_MIN) * (1 - static_cast<__float128>(0x1p-54));
  return !a_double && toward_zero < halfway;
}

}  // namespace upright::test
