#include "pipeline/filter.h"

#include "pipeline/dispatch.h"
#include "pipeline/errors.h"
#include "pipeline/in_order.h"
#include "pipeline/lines.h"

namespace upright {

FirstPass first_pass(std::string_view content, std::size_t chunk_bytes) {
  FirstPass result;
  RegionCollector collector;
  std::size_t number = 0;
  Chunk chunk{0, 0, 1};
  for_each_line(content, [&](std::string_view line, std::size_t next) {
    ++number;
    // Only "lc" and "ci" lines play a part in finding the regions.
    if (line.size() >= 2 && (line[0] == 'l' || line[0] == 'c')) collector.add(number, line);
    if (next - chunk.begin >= chunk_bytes) {
      chunk.end = next;
      result.chunks.push_back(chunk);
      chunk = {next, 0, number + 1};
    }
  });
  if (chunk.begin < content.size())
    result.chunks.push_back({chunk.begin, content.size(), chunk.first_line});
  result.regions = collector.take();
  return result;
}

void rewrite_chunk(std::string_view content, const Chunk& chunk, const RegionIndex& regions,
                   double scale_factor, std::string& out) {
  std::size_t number = chunk.first_line;
  for_each_line(content.substr(chunk.begin, chunk.end - chunk.begin),
                [&](std::string_view line, std::size_t) {
                  at_line(number++, [&] { rewrite_line_into(out, line, regions, scale_factor); });
                  out += "\r\n";
                });
}

void filter_into(std::string_view content, double scale_factor, const FilterOptions& options,
                 const std::function<void(std::string_view)>& sink) {
  const FirstPass pass = first_pass(content, options.chunk_bytes);
  const RegionIndex index(pass.regions);
  const std::function<void(std::size_t, std::string&)> work = [&](std::size_t i, std::string& out) {
    const Chunk& chunk = pass.chunks[i];
    // Room for the numbers to grow, reserved once per buffer: a reallocation would copy it.
    if (out.capacity() < 2 * (chunk.end - chunk.begin)) out.reserve(2 * (chunk.end - chunk.begin));
    rewrite_chunk(content, chunk, index, scale_factor, out);
  };
  // Two pieces a thread keep every thread busy while the finished ones wait their turn.
  run_in_order(pass.chunks.size(), options.threads, 2 * std::size_t{options.threads}, work, sink);
}

std::string filter_text(std::string_view content, double scale_factor,
                        const FilterOptions& options) {
  std::string output;
  filter_into(content, scale_factor, options, [&](std::string_view piece) { output += piece; });
  return output;
}

}  // namespace upright
