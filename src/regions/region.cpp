#include "regions/region.h"

#include <cmath>

namespace upright {

// std::atan2 is not constexpr: the value is worked out once, as the program starts.
const double pi = 4 * std::atan2(1.0, 1.0);

}  // namespace upright
