#pragma once
// Which rewriter, if any, a line goes to: decided by its first one or two bytes alone.

#include <string_view>

#include "records/rewriters.h"
#include "tokens/output.h"

namespace upright {

// Writes "hd" in place of the line "hq".
void replace_hq(LineOutput& out, std::string_view line);

// Writes the line to write in place of `line` to out, without a line end: "hq" becomes "hd";
// record lines go to their rewriter; every other line is kept as it was. Inline, so that the
// second pass's loop over the lines hands a record line straight to its rewriter.
inline void rewrite_line_into(LineOutput& out, std::string_view line,
                              const RewriteContext& context) {
  if (line.empty()) return;
  if (line[0] == ' ') return rewrite_segment_into(out, line, context);
  if (line.size() < 2) return;
  const char second = line[1];
  switch (line[0]) {
    case 'c':
      if (second == 'i') return rewrite_circle_into(out, line, context);
      if (second == 'h' || second == 'v' || second == 's')
        return rewrite_text_into(out, line, context);
      return;
    case 'p':
      if (second == 't') return rewrite_point_into(out, line, context);
      return;
    case 'h':
      if (line.size() == 2 && second == 'q') replace_hq(out, line);
      return;
  }
}

}  // namespace upright
