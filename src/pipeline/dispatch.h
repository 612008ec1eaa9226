#pragma once
// Which rewriter, if any, a line goes to: decided by its first one or two bytes alone.

#include <string_view>

#include "pipeline/tokens/output.h"
#include "records/rewriters.h"

namespace upright {

// The line to write in place of `line`, without a line end, appended to out. "hq" becomes
// "hd"; record lines go to their rewriter; every other line comes back as it was.
void rewrite_line_into(Output& out, std::string_view line, const RewriteContext& context);

}  // namespace upright
