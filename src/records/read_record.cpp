#include "records/read_record.h"

namespace upright {

bool read_record_fields(std::string_view line, std::string_view& name, std::span<double> values,
                        const CodePage& code_page) {
  std::string_view fields[5];
  const std::size_t need = values.size() + 1;
  if (split_into(line, std::span(fields, need), code_page) < need) return false;
  name = fields[0];
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = parse_number(fields[i + 1]);
  return true;
}

bool read_circle_fields(std::string_view line, std::span<double, 7> values, bool& long_form,
                        const CodePage& code_page, CircleFields wanted) {
  std::string_view own[8];
  bool ends_in_lead = false;
  const std::size_t own_count = split_into(line, own, code_page, &ends_in_lead);
  // A lead byte at the line's end takes the filler's first space into its character, and so
  // its first field into the line's last one: the rest of the filler comes one field earlier.
  // strtod stops before the lead byte, so the joined field reads as the line's own.
  const std::size_t filler_start = own_count - (ends_in_lead ? 1 : 0);
  if (filler_start + 4 < 8) return false;
  for (std::size_t i = 1; i < 8; ++i) {
    if (wanted == CircleFields::without_4_to_6 && i >= 4 && i <= 6) continue;
    values[i - 1] = i < own_count ? parse_number(own[i]) : circle_filler[i - filler_start];
  }
  long_form = own_count >= 5;
  return true;
}

}  // namespace upright
