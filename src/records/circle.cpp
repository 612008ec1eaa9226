#include <cmath>

#include "records/read_record.h"
#include "records/rewrite_record.h"
#include "records/rewriters.h"
#include "regions/transform.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

// "ci x y radius [c4 c5 c6 tilt]": the centre moves, the radius scales and the region's tilt
// comes off the tilt; c4 to c6 are written back as read.
struct Circle : Anchored {
  double radius, c4, c5, c6, tilt;
  bool long_form;

  bool read(std::string_view line, const CodePage& code_page) {
    double values[7];
    if (!read_circle(line, values, long_form, code_page)) return false;
    x = values[0], y = values[1], radius = values[2];
    c4 = values[3], c5 = values[4], c6 = values[5], tilt = values[6];
    return true;
  }
  void move(const PreparedRegion& r, double scale_factor) {
    move_anchor(r, scale_factor);
    radius = radius * scale_factor;
    tilt = tilt + r.tilt_change;
  }
  void move_by_rule(const PreparedRegion& r, double scale_factor) {
    move_anchor_by_rule(r, scale_factor);
    radius = nan_product(radius, scale_factor);
    tilt = nan_sum(tilt, r.tilt_change);
  }
  bool has_nan() const { return anchor_has_nan() || std::isunordered(radius, tilt); }
  // The line begins with "ci", as the rebuilt one does: what follows is replaced, further
  // bytes of field 0 among it.
  [[gnu::always_inline]] void write(LineOutput& lines, std::string_view line) const {
    char* p = lines.replace(line.substr(2), 7 * (max_number_length + 1));
    if (long_form) {
      p = write_spaced_numbers(p, {x, y, radius, c4, c5, c6, tilt});
    } else {
      // The short form keeps its trailing space; it never gains fields 4 to 7.
      p = write_spaced_numbers(p, {x, y, radius});
      *p++ = ' ';
    }
    lines.end_at(p);
  }
};

}  // namespace

void rewrite_circle_into(LineOutput& out, std::string_view line, const RewriteContext& context) {
  rewrite_record<Circle>(out, line, context);
}

}  // namespace upright
