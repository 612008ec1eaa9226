#include "pipeline/filter.h"

#include "pipeline/dispatch.h"
#include "pipeline/errors.h"
#include "pipeline/in_order.h"
#include "pipeline/lines.h"

namespace upright {

namespace {

// The first pass's state as it walks the line ends: the lines counted so far, where the
// current line starts, and the chunk being measured.
class FirstPassWalk {
 public:
  FirstPassWalk(std::string_view content, std::size_t chunk_bytes)
      : content_(content), chunk_bytes_(chunk_bytes) {}

  // The line that starts where the last one ended ends just before next.
  void line_end(std::size_t next) {
    ++number_;
    // Only "lc" and "ci" lines play a part in finding the regions: most lines are passed
    // over on their first byte.
    const char c = content_[begin_];
    if (c == 'l' || c == 'c') [[unlikely]]
      region_line(next);
    begin_ = next;
  }

  // Ends the chunk at the current line start once it has grown to chunk_bytes. Asked now and
  // then rather than at every line: a chunk only needs to be about that long.
  void maybe_end_chunk() {
    if (begin_ - chunk_.begin < chunk_bytes_ || begin_ == chunk_.begin) return;
    chunk_.end = begin_;
    result_.chunks.push_back(chunk_);
    chunk_ = {begin_, 0, number_ + 1};
  }

  FirstPass finish() {
    if (chunk_.begin < content_.size())
      result_.chunks.push_back({chunk_.begin, content_.size(), chunk_.first_line});
    result_.regions = collector_.take();
    return std::move(result_);
  }

 private:
  [[gnu::noinline]] void region_line(std::size_t next) {
    collector_.add(number_, line_at(content_, begin_, next));
  }

  std::string_view content_;
  std::size_t chunk_bytes_;
  std::size_t number_ = 0;
  std::size_t begin_ = 0;
  Chunk chunk_{0, 0, 1};
  RegionCollector collector_;
  FirstPass result_;
};

}  // namespace

FirstPass first_pass(std::string_view content, std::size_t chunk_bytes) {
  FirstPassWalk walk(content, chunk_bytes);
  for_each_line_end(
      content, [&](std::size_t next) { walk.line_end(next); }, [&] { walk.maybe_end_chunk(); });
  return walk.finish();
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
