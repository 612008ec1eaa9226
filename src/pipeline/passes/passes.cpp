#include "pipeline/passes/passes.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "errors/errors.h"
#include "pipeline/passes/content_hash.h"
#include "pipeline/passes/dispatch.h"
#include "pipeline/passes/first_pass.h"
#include "pipeline/passes/in_order.h"
#include "pipeline/passes/lines.h"
#include "pipeline/passes/read_buffers.h"
#include "regions/region_index.h"

namespace upright {

std::size_t rewrite_piece(std::string_view text, std::size_t first_line,
                          const RewriteContext& context, Output& out) {
  LineOutput lines(out, text.data());
  // The line being rewritten; its number is only worked out when it fails.
  const char* current = text.data();
  try {
    for_each_line(text, [&](std::string_view line, std::size_t next) {
      current = line.data();
      rewrite_line_into(lines, line, context);
      // A CR LF is kept with the line, so that a run of lines that come back as they were is
      // copied at once; any other line end becomes one.
      const char* const end = line.data() + line.size();
      if (text.data() + next - end != 2) lines.end_line(end, text.data() + next);
    });
  } catch (const ReadError& e) {
    throw line_failure(
        first_line + static_cast<std::size_t>(std::count(text.data(), current, '\n')), e.fault);
  }
  lines.copy_to(text.data() + text.size());
  return lines.rebuilt();
}

namespace {

// The bytes of piece, read from drawing into buffer; the drawing_changed Failure where they are
// not the bytes the first pass read there.
std::string_view read_again(const DrawingSource& drawing, const Piece& piece, ReadBuffer& buffer) {
  const std::string_view text = buffer.fill(drawing, piece.begin, piece.end);
  if (content_hash(text) != piece.hash) throw system_failure(FailureKind::drawing_changed, "");
  return text;
}

// What the pieces of drawing in flight may hold on `threads`, by the longest of them.
InFlight limits_for(const DrawingSource& drawing, const std::vector<Piece>& pieces,
                    unsigned threads) {
  std::uint64_t longest = 0;
  for (const Piece& piece : pieces) longest = std::max(longest, piece.end - piece.begin);
  return in_flight(static_cast<std::size_t>(drawing.size()), static_cast<std::size_t>(longest),
                   threads);
}

// How many of the regions' own circles a region turns: those whose centre some region holds,
// as the circle's rewriter asks (until a region takes it, nothing has moved it).
std::size_t own_circles_turned(const RegionIndex& index) {
  std::size_t turned = 0;
  for (const PreparedRegion& circle : index.regions()) {
    const double x = circle.x, y = circle.y;
    turned += index.walk(
        [&] {
          return Vector{x, y};
        },
        [&](const PreparedRegion& r) { return r.contains(x, y); }, [](const PreparedRegion&) {});
  }
  return turned;
}

}  // namespace

PassesDone run_passes(const DrawingSource& drawing, double scale_factor, const CodePage& code_page,
                      const PassOptions& options,
                      const std::function<void(std::string_view)>& sink) {
  FirstPass pass = first_pass(drawing, options, code_page);
  const std::size_t regions = pass.regions.size();
  const RegionIndex index(std::move(pass.regions));
  const RewriteContext context{index, scale_factor, code_page};
  const InFlight limits = limits_for(drawing, pass.pieces, options.threads);
  // The second reading of each piece comes from the system's cache of the file.
  ReadBuffers buffers(options.threads);
  std::atomic<std::size_t> rebuilt{0};
  const std::function<void(std::size_t, Output&)> work = [&](std::size_t i, Output& out) {
    const Piece& piece = pass.pieces[i];
    out.reserve(limits.capacity);
    ReadBuffer buffer = buffers.take();
    // Added once a piece, not a line: the threads hardly ever meet here.
    rebuilt.fetch_add(
        rewrite_piece(read_again(drawing, piece, buffer), piece.first_line, context, out),
        std::memory_order_relaxed);
    buffers.give_back(std::move(buffer));
  };
  run_in_order(pass.pieces.size(), options.threads, limits.window, limits.budget, work,
               [&](std::size_t, std::string_view piece) { sink(piece); });
  // Every region's circle lies in its own region unless its radius is not above 0: only a
  // count no larger than theirs needs them counted one by one.
  const std::size_t turned = rebuilt.load(std::memory_order_relaxed);
  const bool some_turned =
      !options.notice || turned > regions || (turned != 0 && turned > own_circles_turned(index));
  return {std::move(pass.pieces), regions, some_turned};
}

void check_unchanged(const DrawingSource& drawing, const std::vector<Piece>& pieces,
                     const PassOptions& options) {
  const InFlight limits = limits_for(drawing, pieces, options.threads);
  ReadBuffers buffers(options.threads);
  const std::function<void(std::size_t, Output&)> work = [&](std::size_t i, Output&) {
    ReadBuffer buffer = buffers.take();
    read_again(drawing, pieces[i], buffer);
    buffers.give_back(std::move(buffer));
  };
  // Nothing is written to the pieces' output buffers, so they take nothing from a budget.
  run_in_order(pieces.size(), options.threads, limits.window, 0, work,
               [](std::size_t, std::string_view) {});
}

}  // namespace upright
