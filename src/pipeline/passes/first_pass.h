#pragma once
// The first pass: the drawing read in pieces, on several threads, for its regions and for the
// pieces the second pass rewrites.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/passes/drawing_source.h"
#include "pipeline/settings/policy.h"
#include "regions/region_list.h"
#include "tokens/codepage.h"

namespace upright {

// A run of whole lines, the unit of both passes' work: bytes [begin, end) of the drawing, the
// first being line first_line (counted from 1), and the fingerprint (content_hash) of the bytes
// the first pass read there, which every later reading must match.
struct Piece {
  std::uint64_t begin;
  std::uint64_t end;
  std::size_t first_line;
  std::uint64_t hash = 0;
};

// What the first pass learns: the regions in file order, prepared, and the drawing cut into pieces
// that cover it without gaps. A piece holds the lines that start from one multiple of piece_bytes
// up to the next, so that each thread finds its piece's first line without the lines before.
struct FirstPass {
  RegionList regions;
  std::vector<Piece> pieces;
};

// The first pass over drawing, on options.threads threads. A failing region line throws the
// Failure naming it, the first in file order. Pieces whose readings do not meet end to end
// (another program moved a line end between them) throw the drawing_changed Failure.
FirstPass first_pass(const DrawingSource& drawing, const PassOptions& options,
                     const CodePage& code_page);

}  // namespace upright
