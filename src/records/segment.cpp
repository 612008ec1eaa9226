#include <cmath>

#include "records/read_record.h"
#include "records/rewrite_record.h"
#include "records/rewriters.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

// " x1 y1 x2 y2": the first end places it, and a region takes it only with both ends.
struct Segment : Anchored {
  Vector end;  // the second end

  bool read(std::string_view line, const CodePage& code_page) {
    // Field 0 is the empty text before the leading space.
    std::string_view name;
    double values[4];
    if (!read_record(line, 0, name, values, code_page)) return false;
    x = values[0], y = values[1], end = {values[2], values[3]};
    return true;
  }
  // The second end is tested only when the first is inside.
  bool inside(const PreparedRegion& r) const {
    return Anchored::inside(r) && r.contains(end.x, end.y);
  }
  void move(const PreparedRegion& r, double scale_factor) {
    move_anchor(r, scale_factor);
    end = r.move_point(end.x, end.y, scale_factor);
  }
  void move_by_rule(const PreparedRegion& r, double scale_factor) {
    move_anchor_by_rule(r, scale_factor);
    end = r.move_point_by_rule(end.x, end.y, scale_factor);
  }
  bool has_nan() const { return anchor_has_nan() || std::isunordered(end.x, end.y); }
  [[gnu::always_inline]] void write(LineOutput& lines, std::string_view line) const {
    char* const text = lines.replace(line, 4 * (max_number_length + 1));
    lines.end_at(write_spaced_numbers(text, {x, y, end.x, end.y}));
  }
};

}  // namespace

void rewrite_segment_into(LineOutput& out, std::string_view line, const RewriteContext& context) {
  rewrite_record<Segment>(out, line, context);
}

}  // namespace upright
