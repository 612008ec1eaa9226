#pragma once
// The two passes over a drawing: regions first, then every line rewritten.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "pipeline/passes/drawing_source.h"
#include "pipeline/passes/first_pass.h"
#include "pipeline/settings/policy.h"
#include "records/rewriters.h"
#include "tokens/codepage.h"
#include "tokens/output.h"

namespace upright {

// Appends the new text of every line of text, whose first line is line first_line of the
// drawing, to out, each followed by CR LF. A line that does not convert throws the Failure
// naming it. Returns how many records a region turned.
std::size_t rewrite_piece(std::string_view text, std::size_t first_line,
                          const RewriteContext& context, Output& out);

// What the passes found, for a run that says when nothing was turned.
struct PassesDone {
  std::vector<Piece> pieces;  // the pieces read, for a last look at their content
  std::size_t regions = 0;    // the rotation regions, duplicates counted
  // Some record was turned besides the regions' own circles, which lie in their own regions;
  // worked out only for options.notice, and true without it.
  bool turned = true;
};

// Both passes over drawing, read in pieces; the new content goes to sink piece by piece in file
// order. A failing line throws the Failure of the first failing line in file order (a region
// line before any other, since the regions are all read first); sink then has been given only
// what came before that line's piece. The output is the same whatever the options. A piece that
// reads differently the second time (another program wrote there meanwhile) throws the
// drawing_changed Failure before it is rewritten, so no content is made of two versions of the
// drawing.
PassesDone run_passes(const DrawingSource& drawing, double scale_factor, const CodePage& code_page,
                      const PassOptions& options,
                      const std::function<void(std::string_view)>& sink);

// Reads every piece of drawing once more, on options.threads threads; throws the
// drawing_changed Failure unless each still holds the bytes the passes read. For a file whose
// times are too coarse to show a change.
void check_unchanged(const DrawingSource& drawing, const std::vector<Piece>& pieces,
                     const PassOptions& options);

}  // namespace upright
