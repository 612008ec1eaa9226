#include "pipeline/passes/first_pass.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "pipeline/passes/content_hash.h"
#include "pipeline/passes/in_order.h"
#include "pipeline/passes/lines.h"
#include "pipeline/passes/read_buffers.h"
#include "records/region_lines.h"
#include "tokens/out_of_line.h"

namespace upright {

namespace {

// How far past the next mark a piece's first read goes, for the end of its last line: most
// lines end within it.
constexpr std::uint64_t lookahead = 4096;

// What one piece's lines say before the pieces above it are known.
struct PieceFacts {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // begin == end where no line starts between the marks
  std::size_t lines = 0;
  std::uint64_t hash = 0;
  std::optional<PieceRegions> regions;
};

// The offset in the drawing just past the first LF at or after `at`, bytes holding the drawing
// from offset from on; read further into buffer while none is held, up to the drawing's end.
std::uint64_t past_line_feed(const DrawingSource& drawing, std::uint64_t from, std::uint64_t at,
                             ReadBuffer& buffer, std::string_view& bytes) {
  for (;;) {
    const std::size_t lf = bytes.find('\n', static_cast<std::size_t>(at - from));
    if (lf != std::string_view::npos) return from + lf + 1;
    const std::uint64_t held = from + bytes.size();
    if (held == drawing.size()) return held;
    at = held;
    // Twice as much each time: a long line is read in a few steps.
    const std::uint64_t more = std::max<std::uint64_t>(lookahead, bytes.size());
    bytes = buffer.extend(drawing, from, held, std::min(drawing.size(), held + more));
  }
}

// Reads the lines that start in [mark, next) into buffer: the piece's begin and end, and its
// text, empty where no line starts there. The byte before the mark tells whether one starts at
// the mark; a line that starts before next is read to its end.
std::pair<Piece, std::string_view> read_piece(const DrawingSource& drawing, std::uint64_t mark,
                                              std::uint64_t next, ReadBuffer& buffer) {
  next = std::min(next, drawing.size());
  const std::uint64_t from = mark == 0 ? 0 : mark - 1;
  std::string_view bytes = buffer.fill(drawing, from, std::min(drawing.size(), next + lookahead));
  std::uint64_t begin = 0;
  if (mark != 0) {
    const std::size_t lf = bytes.substr(0, static_cast<std::size_t>(next - from)).find('\n');
    if (lf == std::string_view::npos || from + lf + 1 >= next) return {{next, next, 0}, {}};
    begin = from + lf + 1;
  }
  const std::uint64_t end =
      next == drawing.size() ? next : past_line_feed(drawing, from, next - 1, buffer, bytes);
  return {
      {begin, end, 0},
      bytes.substr(static_cast<std::size_t>(begin - from), static_cast<std::size_t>(end - begin))};
}

// Hands the line from begin to next of text to regions. Given its state whole, so that the walk
// over the other lines keeps its own in registers.
UPRIGHT_OUT_OF_LINE void region_line(PieceRegions& regions, std::string_view text,
                                     std::size_t begin, std::size_t next, std::size_t number) {
  regions.add(number, line_at(text, begin, next));
}

// The facts of the piece whose lines start in [mark, next).
PieceFacts piece_facts(const DrawingSource& drawing, std::uint64_t mark, std::uint64_t next,
                       ReadBuffer& buffer, const CodePage& code_page) {
  const std::pair<Piece, std::string_view> read = read_piece(drawing, mark, next, buffer);
  const std::string_view text = read.second;
  PieceFacts facts{read.first.begin, read.first.end, 0, content_hash(text),
                   PieceRegions(code_page, text.size())};
  std::size_t begin = 0;
  for_each_line_end(
      text,
      [&](std::size_t line_end, std::size_t number) {
        // Most lines are passed over on their first byte, the other "l" and "c" lines ("lt",
        // "ch") on their second.
        const char c = text[begin];
        if (may_play_a_part(c)) [[unlikely]] {
          if (line_end - begin >= 2 && plays_a_part(c, text[begin + 1]))
            region_line(*facts.regions, text, begin, line_end, number);
        }
        begin = line_end;
      },
      [&](std::size_t number) { facts.lines = number; });
  facts.regions->finish();
  return facts;
}

// The pieces' facts joined in file order into the first pass's result.
class PieceJoiner {
 public:
  void add(PieceFacts& facts) {
    if (facts.begin == facts.end) return;
    // Each piece found its own first line from the bytes before its mark, read apart from the
    // piece before it: a gap or an overlap means the two readings saw different bytes there.
    if (facts.begin != joined_end()) throw system_failure(FailureKind::drawing_changed, "");
    result_.pieces.push_back({facts.begin, facts.end, lines_ + 1, facts.hash});
    under_lc9_ = facts.regions->join(under_lc9_, lines_, result_.regions);
    lines_ += facts.lines;
    facts = {};
  }
  // The result, once every piece of a drawing of `size` bytes is added: the pieces reach its end.
  FirstPass take(std::uint64_t size) {
    if (joined_end() != size) throw system_failure(FailureKind::drawing_changed, "");
    return std::move(result_);
  }

 private:
  std::uint64_t joined_end() const {
    return result_.pieces.empty() ? 0 : result_.pieces.back().end;
  }

  FirstPass result_;
  bool under_lc9_ = false;  // nothing stands over the file's first line
  std::size_t lines_ = 0;
};

}  // namespace

FirstPass first_pass(const DrawingSource& drawing, const PassOptions& options,
                     const CodePage& code_page) {
  const std::uint64_t step = std::max<std::size_t>(options.piece_bytes, 1);
  const auto count = static_cast<std::size_t>((drawing.size() + step - 1) / step);
  std::vector<PieceFacts> facts(count);
  ReadBuffers buffers(options.threads);
  const std::function<void(std::size_t, Output&)> work = [&](std::size_t k, Output&) {
    ReadBuffer buffer = buffers.take();
    facts[k] = piece_facts(drawing, k * step, (k + 1) * step, buffer, code_page);
    buffers.give_back(std::move(buffer));
  };
  PieceJoiner joined;
  const InFlight limits = in_flight(static_cast<std::size_t>(drawing.size()),
                                    static_cast<std::size_t>(step), options.threads);
  // The pieces' facts go into facts, not into their output buffers, which stay empty and so
  // take nothing from a budget.
  run_in_order(count, options.threads, limits.window, 0, work,
               [&](std::size_t k, std::string_view) { joined.add(facts[k]); });
  return joined.take(drawing.size());
}

}  // namespace upright
