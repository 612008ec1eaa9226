#pragma once
// Which numbers lie beyond the double range, decided by upright itself rather than by the C
// library's errno, which each library sets in its own way for numbers below the normal range.

#include <string_view>

namespace upright {

// Whether the number text (white space, sign and all, just the part strtod read) whose
// correctly rounded value is value lies beyond the double range: a finite number that rounds to
// an infinity, or a number other than zero that underflows. It underflows when it is not a
// double itself (it needed rounding) and, rounded to 53 bits with no lower bound on the
// exponent, lies below the smallest normal double: so every such number that rounds to zero or
// to a subnormal, and one that rounds up to the smallest normal double only from below
// 2^-1022 - 2^-1076. Exact subnormals ("0x1p-1074") are no range error, nor is "inf" or a NaN.
bool beyond_range(std::string_view text, double value);

}  // namespace upright
