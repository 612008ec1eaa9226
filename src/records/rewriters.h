#pragma once
// One rewriter per record kind. A record that no region contains comes back byte for byte; one
// that a region contains is rebuilt from its moved values. Lines shorter than their kind's
// minimum field count come back unchanged.

#include <string_view>

#include "regions/region_index.h"
#include "tokens/codepage.h"
#include "tokens/output.h"

namespace upright {

// What every line of a run is rewritten with, set up once for the run and handed to each line
// whole, so that a further setting of the run is one more field here rather than one more
// parameter of every rewriter.
struct RewriteContext {
  const RegionIndex& regions;  // the run's regions, indexed once
  double scale_factor;
  const CodePage& code_page;  // where a record line's fields are cut
};

// Each rewriter writes the line to write in place of `line` to out, `line` being a part of the
// old text that out writes over: no list of fields and no text but the output. A line that
// comes back as it was is only kept in out.

// " x1 y1 x2 y2": both ends must lie in the same region. At least 5 fields.
void rewrite_segment_into(LineOutput& out, std::string_view line, const RewriteContext& context);

// "ci x y radius [c4 c5 c6 tilt]", read with the filler appended. At least 4 fields.
void rewrite_circle_into(LineOutput& out, std::string_view line, const RewriteContext& context);

// "ch|cv|cs x y u v ..." followed by the quoted text from the first '"'. At least 5 fields.
void rewrite_text_into(LineOutput& out, std::string_view line, const RewriteContext& context);

// "pt x y". At least 3 fields.
void rewrite_point_into(LineOutput& out, std::string_view line, const RewriteContext& context);

}  // namespace upright
