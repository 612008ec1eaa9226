#pragma once
// The two passes over an exchange file's content: regions first, then every line rewritten.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "pipeline/tokens/output.h"
#include "records/rewriters.h"
#include "regions/region.h"

namespace upright {

// A run of whole lines: bytes [begin, end) of the content, the first being line first_line
// (counted from 1).
struct Chunk {
  std::size_t begin;
  std::size_t end;
  std::size_t first_line;
};

// What the first pass learns: the regions in file order, and the content cut at line ends into
// chunks of at least chunk_bytes (the last one shorter), which cover it without gaps.
struct FirstPass {
  std::vector<Region> regions;
  std::vector<Chunk> chunks;
};
FirstPass first_pass(std::string_view content, std::size_t chunk_bytes);

// Appends the new text of every line of chunk to out, each followed by CR LF. A line that
// does not convert throws the Failure naming it.
void rewrite_chunk(std::string_view content, const Chunk& chunk, const RewriteContext& context,
                   Output& out);

struct FilterOptions {
  unsigned threads = 1;               // threads rewriting chunks; 1 rewrites them in turn
  std::size_t chunk_bytes = 1 << 18;  // a chunk's size, and so the grain of the output's pieces
};

// Both passes; the new content goes to sink piece by piece in file order. A failing line
// throws the Failure of the first failing line in file order; sink then has been given
// only what came before that line's chunk. The output is the same whatever the options.
void filter_into(std::string_view content, double scale_factor, const FilterOptions& options,
                 const std::function<void(std::string_view)>& sink);

}  // namespace upright
