#pragma once
// Underflow as glibc defines it, for the tests and fuzz targets that hold upright's range errors
// to the C library: errno will not do, as other C libraries set it their own way below the
// normal range and glibc misses some hexadecimal texts ("0x0.ffffffffffff84p-1022", rounded,
// sets no ERANGE).

#include <cfloat>
#include <string>

// libquadmath's reading of number text to 113 bits (linked as quadmath), declared here as clang
// does not find GCC's quadmath.h.
extern "C" __float128 strtoflt128(const char* text, char** end);

namespace upright::test {

// Whether number text underflows: it is no double itself and its value, rounded to 53 bits with
// no bound on the exponent, lies below 2^-1022. Worked out from its value to 113 bits, which
// decides every text but one within a 2^-113 part of such a bound.
inline bool underflows(const std::string& text) {
  const __float128 q = strtoflt128(text.c_str(), nullptr);
  const __float128 magnitude = q < 0 ? -q : q;
  const __float128 halfway =
      static_cast<__float128>(DBL_MIN) * (1 - static_cast<__float128>(0x1p-54));
  // A NaN, zero (what strtod reads as zero beyond every range is not met here) or from halfway up.
  if (q != q || magnitude == 0 || magnitude >= halfway) return false;
  return static_cast<__float128>(static_cast<double>(q)) != q;
}

}  // namespace upright::test
