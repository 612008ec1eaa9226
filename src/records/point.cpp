#include "records/read_record.h"
#include "records/rewrite_record.h"
#include "records/rewriters.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

// "pt x y": field 0 is copied as it stands.
struct Point : Anchored {
  std::string_view name;

  bool read(std::string_view line, const CodePage& code_page) {
    double values[2];
    if (!read_record(line, 2, name, values, code_page)) return false;
    x = values[0], y = values[1];
    return true;
  }
  void move(const PreparedRegion& r, double scale_factor) { move_anchor(r, scale_factor); }
  void move_by_rule(const PreparedRegion& r, double scale_factor) {
    move_anchor_by_rule(r, scale_factor);
  }
  bool has_nan() const { return anchor_has_nan(); }
  // Field 0 stands at the start of the line: it is kept as it stands, and what follows it
  // replaced.
  [[gnu::always_inline]] void write(LineOutput& lines, std::string_view line) const {
    char* const text = lines.replace(line.substr(name.size()), 2 * (max_number_length + 1));
    lines.end_at(write_spaced_numbers(text, {x, y}));
  }
};

}  // namespace

void rewrite_point_into(LineOutput& out, std::string_view line, const RewriteContext& context) {
  rewrite_record<Point>(out, line, context);
}

}  // namespace upright
