#include <algorithm>
#include <cmath>

#include "errors/errors.h"
#include "records/read_record.h"
#include "records/rewrite_record.h"
#include "records/rewriters.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

// "ch|cv|cs x y u v" and the quoted text: the anchor moves, the direction (u, v) turns and
// scales, and the kind and the quoted text are copied as they stand.
struct Text : Anchored {
  Vector direction;
  std::string_view name;
  std::string_view quoted;

  bool read(std::string_view line, const CodePage& code_page) {
    double values[4];
    if (!read_record(line, 2, name, values, code_page)) return false;
    x = values[0], y = values[1], direction = {values[2], values[3]};
    // The quoted text runs from the first double quote of the whole line to its end. A line
    // without one fails whether or not a region takes it.
    const std::size_t quote = line.find('"');
    if (quote == std::string_view::npos) throw ReadError{ReadFault::without_quote};
    quoted = line.substr(quote);
    return true;
  }
  void move(const PreparedRegion& r, double scale_factor) {
    move_anchor(r, scale_factor);
    direction = r.move_direction(direction.x, direction.y, scale_factor);
  }
  void move_by_rule(const PreparedRegion& r, double scale_factor) {
    move_anchor_by_rule(r, scale_factor);
    direction = r.move_direction_by_rule(direction.x, direction.y, scale_factor);
  }
  bool has_nan() const { return anchor_has_nan() || std::isunordered(direction.x, direction.y); }
  // Field 0 starts the line and the quoted text ends it: both are kept as they stand, and only
  // what lies between is replaced, unless the quote lies in field 0.
  [[gnu::always_inline]] void write(LineOutput& lines, std::string_view line) const {
    const std::size_t numbers = name.size();
    const std::size_t quote = line.size() - quoted.size();
    const bool apart = quote >= numbers;
    char* p = lines.replace(line.substr(numbers, apart ? quote - numbers : line.npos),
                            4 * (max_number_length + 1) + 1 + (apart ? 0 : quoted.size()));
    p = write_spaced_numbers(p, {x, y, direction.x, direction.y});
    *p++ = ' ';
    if (!apart) p = std::copy(quoted.begin(), quoted.end(), p);
    lines.end_at(p);
  }
};

}  // namespace

void rewrite_text_into(LineOutput& out, std::string_view line, const RewriteContext& context) {
  rewrite_record<Text>(out, line, context);
}

}  // namespace upright
