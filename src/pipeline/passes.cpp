#include "pipeline/passes.h"

#include <algorithm>

#include "pipeline/dispatch.h"
#include "pipeline/errors/errors.h"
#include "pipeline/lines.h"
#include "pipeline/settings/policy.h"
#include "pipeline/threads/in_order.h"
#include "pipeline/tokens/out_of_line.h"
#include "records/region_lines.h"
#include "regions/region_index.h"

namespace upright {

namespace {

// A piece of at least piece_bytes that ends at next, after line `number`, is closed and a new
// one started; otherwise nothing changes.
void maybe_end_piece(std::vector<Piece>& pieces, Piece& piece, std::size_t next, std::size_t number,
                     std::size_t piece_bytes) {
  if (next - piece.begin < piece_bytes || next == piece.begin) return;
  piece.end = next;
  pieces.push_back(piece);
  piece = {next, 0, number + 1};
}

// Hands line `number`, which starts at begin and ends before next, to the collector. Given its
// state whole, so that the walk over the other lines keeps its own in registers.
UPRIGHT_OUT_OF_LINE void region_line(RegionCollector& collector, std::string_view content,
                                     std::size_t begin, std::size_t next, std::size_t number) {
  collector.add(number, line_at(content, begin, next));
}

}  // namespace

FirstPass first_pass(std::string_view content, std::size_t piece_bytes, const CodePage& code_page) {
  FirstPass result;
  RegionCollector collector(code_page);
  Piece piece{0, 0, 1};
  std::size_t begin = 0;
  for_each_line_end(
      content,
      [&](std::size_t next, std::size_t number) {
        // Only "lc" and "ci" lines play a part in finding the regions: most lines are passed
        // over on their first byte.
        const char c = content[begin];
        if (c == 'l' || c == 'c') [[unlikely]]
          region_line(collector, content, begin, next, number);
        begin = next;
      },
      // A piece only needs to be about piece_bytes long: asked now and then, not at every line.
      [&](std::size_t number) {
        maybe_end_piece(result.pieces, piece, begin, number, piece_bytes);
      });
  if (piece.begin < content.size())
    result.pieces.push_back({piece.begin, content.size(), piece.first_line});
  result.regions = collector.take();
  return result;
}

void rewrite_piece(std::string_view content, const Piece& piece, const RewriteContext& context,
                   Output& out) {
  std::size_t number = piece.first_line;
  for_each_line(content.substr(piece.begin, piece.end - piece.begin),
                [&](std::string_view line, std::size_t) {
                  at_line(number++, [&] { rewrite_line_into(out, line, context); });
                  out += "\r\n";
                });
}

void run_passes(std::string_view content, double scale_factor, const CodePage& code_page,
                const PassOptions& options, const std::function<void(std::string_view)>& sink) {
  FirstPass pass = first_pass(content, options.piece_bytes, code_page);
  const RegionIndex index(std::move(pass.regions));
  const RewriteContext context{index, scale_factor, code_page};
  std::size_t longest = 0;
  for (const Piece& piece : pass.pieces) longest = std::max(longest, piece.end - piece.begin);
  const InFlight limits = in_flight(content.size(), longest, options.threads);
  const std::function<void(std::size_t, Output&)> work = [&](std::size_t i, Output& out) {
    out.reserve(limits.capacity);
    rewrite_piece(content, pass.pieces[i], context, out);
  };
  run_in_order(pass.pieces.size(), options.threads, limits.window, limits.budget, work, sink);
}

}  // namespace upright
