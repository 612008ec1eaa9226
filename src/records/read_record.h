#pragma once
// The numbers of a record line, for the rewriters and the regions.

#include <cstddef>
#include <span>
#include <string_view>

#include "tokens/tokens.h"

namespace upright {

// read_record for a line that is cut into fields first.
bool read_record_fields(std::string_view line, std::string_view& name, std::span<double> values,
                        const CodePage& code_page);

// Reads fields 1 to values.size() of line as numbers into values and gives field 0 in name.
// A line whose field 0 is name_length bytes long and is followed by a space, as drawings write
// them, is read in one pass; any other line is cut into fields first. False, with nothing
// read, when the line has fewer than values.size() + 1 fields (values.size() is at most 4).
// Fields are cut as code_page cuts them. Throws as parse_number does.
inline bool read_record(std::string_view line, std::size_t name_length, std::string_view& name,
                        std::span<double> values, const CodePage& code_page) {
  // A lead byte at the end of the name would take the space after it into its character; the
  // one-pass reading is only tried where no byte below 0x80 is a lead byte.
  if (line.size() > name_length && line[name_length] == ' ' &&
      (name_length == 0 || static_cast<unsigned char>(line[name_length - 1]) < 0x80) &&
      read_number_fields(line, line.data() + name_length + 1, values, code_page) != nullptr) {
    name = line.substr(0, name_length);
    return true;
  }
  return read_record_fields(line, name, values, code_page);
}

// A circle line is read as if the filler " 0 180 1 0" followed it: a line that ends after
// field 3 takes c4, c5, c6 and the tilt (fields 4 to 7) from these.
inline constexpr double circle_filler[4] = {0, 180, 1, 0};

// Which fields of a circle line a reader converts: the record all seven numbers, the region
// only the centre, the radius and the tilt.
enum class CircleFields { all, without_4_to_6 };

// read_circle for a line that is cut into fields first.
bool read_circle_fields(std::string_view line, std::span<double, 7> values, bool& long_form,
                        const CodePage& code_page, CircleFields wanted);

// Reads fields 1 to 7 of a circle line ("ci x y r [c4 c5 c6 tilt]"), the filler's where the
// line has none of its own, into values, and whether the line has a field 4 of its own into
// long_form. Fields 4 to 6 are converted only when all are wanted; else their values are
// unspecified and a bad one raises nothing. False, with nothing thrown, when the line lacks a
// field it needs. Fields are cut as code_page cuts them. Throws as parse_number does.
inline bool read_circle(std::string_view line, std::span<double, 7> values, bool& long_form,
                        const CodePage& code_page, CircleFields wanted = CircleFields::all) {
  // As drawings write them: the short form "ci x y r", or one with at least four more numbers
  // of its own, which leave the filler out of fields 0 to 7. Either reads in one pass.
  const char* end = line.size() >= 3 && line[2] == ' '
                        ? read_number_fields(line, line.data() + 3, values.first(3), code_page)
                        : nullptr;
  if (end == line.data() + line.size()) {
    long_form = false;
    for (std::size_t i = 0; i < 4; ++i) values[3 + i] = circle_filler[i];
    return true;
  }
  if (end != nullptr && read_number_fields(line, end + 1, values.last(4), code_page) != nullptr) {
    long_form = true;
    return true;
  }
  return read_circle_fields(line, values, long_form, code_page, wanted);
}

}  // namespace upright
