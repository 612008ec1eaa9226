#pragma once
// Which rewriter, if any, a line goes to: decided by its first one or two bytes alone.

#include <span>
#include <string>
#include <string_view>

#include "pipeline/tokens/codepage.h"
#include "pipeline/tokens/output.h"
#include "records/rewriters.h"
#include "regions/region.h"
#include "regions/region_index.h"

namespace upright {

// The line to write in place of `line`, without a line end, appended to out. "hq" becomes
// "hd"; record lines go to their rewriter, which cuts fields as code_page does; every other
// line comes back as it was.
void rewrite_line_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor, const CodePage& code_page);

inline constexpr auto rewrite_line = rewritten<rewrite_line_into>;

}  // namespace upright
