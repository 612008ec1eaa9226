#pragma once
// The numbers of a record line, for the rewriters.

#include <cstddef>
#include <span>
#include <string_view>

#include "pipeline/tokens.h"

namespace upright {

// read_record for a line that is cut into fields first. Out of line: few lines need it.
bool read_record_fields(std::string_view line, std::string_view& name, std::span<double> values);

// Reads fields 1 to values.size() of line as numbers into values and gives field 0 in name.
// A line whose field 0 is name_length bytes long and is followed by a space, as drawings write
// them, is read in one pass; any other line is cut into fields first. False, with nothing
// read, when the line has fewer than values.size() + 1 fields (values.size() is at most 4).
// Throws as parse_number does.
inline bool read_record(std::string_view line, std::size_t name_length, std::string_view& name,
                        std::span<double> values) {
  // A lead byte at the end of the name would take the space after it into its character; the
  // one-pass reading is only tried where no byte below 0x80 is a lead byte.
  if (line.size() > name_length && line[name_length] == ' ' &&
      (name_length == 0 || static_cast<unsigned char>(line[name_length - 1]) < 0x80) &&
      read_number_fields(line, line.data() + name_length + 1, values) != nullptr) {
    name = line.substr(0, name_length);
    return true;
  }
  return read_record_fields(line, name, values);
}

}  // namespace upright
