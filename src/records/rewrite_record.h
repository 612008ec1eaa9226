#pragma once
// The one shape of every rewriter, for the record kinds' own files (segment.cpp, circle.cpp,
// text.cpp, point.cpp): each kind says how it reads, meets the regions and is written, and
// rewrite_record does the rest.

#include <cmath>
#include <concepts>
#include <string_view>

#include "records/rewriters.h"
#include "regions/region_index.h"
#include "regions/transform.h"
#include "tokens/codepage.h"
#include "tokens/output.h"

namespace upright {

// rewrite_record's way for a record that came out with a NaN; below.
template <class Record>
[[gnu::noinline, gnu::cold]] void rewrite_record_by_rule(LineOutput& out, std::string_view line,
                                                         const RewriteContext& context);

// A record kind: how it reads its values from the line (fields cut as the code page cuts them;
// false for a line too short to be one; throws as parse_number does), the reference point the
// index looks up as it stands, whether a region takes it as it stands, the region's move, the
// same move an operation at a time with each NaN as the NaN rule (regions/transform.h) says,
// whether a value that moves is NaN, and the rebuilt line written over the line (or the part of
// it that changes). A kind with a reference point that a region takes when it holds it derives
// from Anchored.
template <class R>
concept RecordKind = std::default_initializable<R> &&
    requires(R record, const R& kept, std::string_view line, const CodePage& code_page,
             const PreparedRegion& region, double scale_factor, LineOutput& out) {
  { record.read(line, code_page) } -> std::same_as<bool>;
  { kept.where() } -> std::same_as<Vector>;
  { kept.inside(region) } -> std::same_as<bool>;
  { record.move(region, scale_factor) } -> std::same_as<void>;
  { record.move_by_rule(region, scale_factor) } -> std::same_as<void>;
  { kept.has_nan() } -> std::same_as<bool>;
  { kept.write(out, line) } -> std::same_as<void>;
};

// The skeleton and each kind's write are inlined into the kind's rewriter (always_inline): the
// record's values then stay in registers, where a write out of line would make them go through
// memory, a few instructions more for every rebuilt line.
//
// Writes the line to write in place of `line` to out. Only the text after the last hit is
// handed back, so the record is written once, and not at all when no region takes it: the
// line is then kept as it stands.
template <RecordKind Record>
[[gnu::always_inline]] inline void rewrite_record(LineOutput& out, std::string_view line,
                                                  const RewriteContext& context) {
  // Taken out of the context once: the calls of the walk could change what a reference sees,
  // so each use would load it again.
  const RegionIndex& regions = context.regions;
  const double scale_factor = context.scale_factor;
  Record record;
  if (!record.read(line, context.code_page)) return;
  const bool hit = regions.walk([&] { return record.where(); },
                                [&](const PreparedRegion& r) { return record.inside(r); },
                                [&](const PreparedRegion& r) { record.move(r, scale_factor); });
  if (!hit) return;
  // Without a NaN in the result no NaN met another on the way, so the processor's order of the
  // operands decided nothing; with one, the record is moved again by the rule.
  if (record.has_nan()) [[unlikely]]
    return rewrite_record_by_rule<Record>(out, line, context);
  record.write(out, line);
}

// rewrite_record for a record that a region took and that came out with a NaN: read again and
// moved by the same regions an operation at a time. A NaN point lies in no region whatever its
// sign, so the same regions take it.
template <class Record>
void rewrite_record_by_rule(LineOutput& out, std::string_view line, const RewriteContext& context) {
  const double scale_factor = context.scale_factor;
  Record record;
  record.read(line, context.code_page);
  context.regions.walk([&] { return record.where(); },
                       [&](const PreparedRegion& r) { return record.inside(r); },
                       [&](const PreparedRegion& r) { record.move_by_rule(r, scale_factor); });
  record.write(out, line);
}

// The point that places a record: a segment's first end, a circle's centre, a text's anchor, a
// point. A region takes the record when it holds the point (a segment asks more).
struct Anchored {
  double x, y;

  Vector where() const { return {x, y}; }
  bool inside(const PreparedRegion& r) const { return r.contains(x, y); }
  void move_anchor(const PreparedRegion& r, double scale_factor) {
    const Vector p = r.move_point(x, y, scale_factor);
    x = p.x, y = p.y;
  }
  void move_anchor_by_rule(const PreparedRegion& r, double scale_factor) {
    const Vector p = r.move_point_by_rule(x, y, scale_factor);
    x = p.x, y = p.y;
  }
  bool anchor_has_nan() const { return std::isunordered(x, y); }
};

}  // namespace upright
