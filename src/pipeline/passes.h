#pragma once
// The two passes over an exchange file's content: regions first, then every line rewritten.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "pipeline/settings/policy.h"
#include "pipeline/tokens/codepage.h"
#include "pipeline/tokens/output.h"
#include "records/rewriters.h"
#include "regions/region.h"

namespace upright {

// A run of whole lines, the unit of the second pass's work: bytes [begin, end) of the content,
// the first being line first_line (counted from 1).
struct Piece {
  std::size_t begin;
  std::size_t end;
  std::size_t first_line;
};

// What the first pass learns: the regions in file order, and the content cut at line ends into
// pieces of at least piece_bytes (the last one shorter), which cover it without gaps.
struct FirstPass {
  std::vector<Region> regions;
  std::vector<Piece> pieces;
};
FirstPass first_pass(std::string_view content, std::size_t piece_bytes, const CodePage& code_page);

// Appends the new text of every line of piece to out, each followed by CR LF. A line that
// does not convert throws the Failure naming it.
void rewrite_piece(std::string_view content, const Piece& piece, const RewriteContext& context,
                   Output& out);

// Both passes; the new content goes to sink piece by piece in file order. A failing line
// throws the Failure of the first failing line in file order; sink then has been given
// only what came before that line's piece. The output is the same whatever the options.
void run_passes(std::string_view content, double scale_factor, const CodePage& code_page,
                const PassOptions& options, const std::function<void(std::string_view)>& sink);
}  // namespace upright
