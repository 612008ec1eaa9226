/*
 * Writes "hd" as the replacement text for a line, straight into the output's buffer.
 */
#include "pipeline/passes/dispatch.h"

#include <algorithm>

namespace upright {

void replace_hq(LineOutput& out, std::string_view line) {
  constexpr std::string_view hd = "hd";
  // The end returned by the copy marks where the written line stops.
  out.end_at(std::copy(hd.begin(), hd.end(), out.substitute(line, hd.size())));
}

}  // namespace upright
