#include "pipeline/passes.h"

#include <algorithm>

#include "pipeline/dispatch.h"
#include "pipeline/errors/errors.h"
#include "pipeline/lines.h"
#include "pipeline/threads/in_order.h"
#include "pipeline/tokens/out_of_line.h"
#include "records/region_lines.h"
#include "regions/region_index.h"

namespace upright {

namespace {

// A chunk of at least chunk_bytes that ends at next, after line `number`, is closed and a new
// one started; otherwise nothing changes.
void maybe_end_chunk(std::vector<Chunk>& chunks, Chunk& chunk, std::size_t next, std::size_t number,
                     std::size_t chunk_bytes) {
  if (next - chunk.begin < chunk_bytes || next == chunk.begin) return;
  chunk.end = next;
  chunks.push_back(chunk);
  chunk = {next, 0, number + 1};
}

// Hands line `number`, which starts at begin and ends before next, to the collector. Given its
// state whole, so that the walk over the other lines keeps its own in registers.
UPRIGHT_OUT_OF_LINE void region_line(RegionCollector& collector, std::string_view content,
                                     std::size_t begin, std::size_t next, std::size_t number) {
  collector.add(number, line_at(content, begin, next));
}

}  // namespace

FirstPass first_pass(std::string_view content, std::size_t chunk_bytes) {
  FirstPass result;
  RegionCollector collector;
  Chunk chunk{0, 0, 1};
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
      // A chunk only needs to be about chunk_bytes long: asked now and then, not at every line.
      [&](std::size_t number) {
        maybe_end_chunk(result.chunks, chunk, begin, number, chunk_bytes);
      });
  if (chunk.begin < content.size())
    result.chunks.push_back({chunk.begin, content.size(), chunk.first_line});
  result.regions = collector.take();
  return result;
}

void rewrite_chunk(std::string_view content, const Chunk& chunk, const RewriteContext& context,
                   Output& out) {
  std::size_t number = chunk.first_line;
  for_each_line(content.substr(chunk.begin, chunk.end - chunk.begin),
                [&](std::string_view line, std::size_t) {
                  at_line(number++, [&] { rewrite_line_into(out, line, context); });
                  out += "\r\n";
                });
}

void filter_into(std::string_view content, double scale_factor, const FilterOptions& options,
                 const std::function<void(std::string_view)>& sink) {
  const FirstPass pass = first_pass(content, options.chunk_bytes);
  const RegionIndex index(pass.regions);
  const RewriteContext context{index, scale_factor};
  // Room for the numbers to grow, reserved once per buffer: a reallocation would copy it. A
  // chunk a little longer than the one before would make a buffer double, so every buffer gets
  // room for the longest chunk.
  std::size_t longest = 0;
  for (const Chunk& chunk : pass.chunks) longest = std::max(longest, chunk.end - chunk.begin);
  const std::size_t room = 2 * longest;
  const std::function<void(std::size_t, Output&)> work = [&](std::size_t i, Output& out) {
    out.reserve(room);
    rewrite_chunk(content, pass.chunks[i], context, out);
  };
  // Two pieces a thread keep every thread busy while the finished ones wait their turn. Their
  // buffers may hold a quarter of the content, or four buffers as scale 2 fills them; only the
  // piece written next grows past that. A drawing whose text grows many times over is then
  // rewritten little ahead of the writing instead of all at once.
  const std::size_t window_bytes = std::max(content.size() / 4, 4 * room);
  run_in_order(pass.chunks.size(), options.threads, 2 * std::size_t{options.threads}, window_bytes,
               work, sink);
}

}  // namespace upright
