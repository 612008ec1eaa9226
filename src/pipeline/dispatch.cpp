/*
 * Writes "hd" into what out.replace(line) returns, standing for the given line.
 */
#include "pipeline/dispatch.h"

namespace upright {

void replace_hq(LineOutput& out, std::string_view line) {
  out.replace(line) += "hd";
}

}  // namespace upright
