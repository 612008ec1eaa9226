#include "records/read_record.h"

namespace upright {

bool read_record_fields(std::string_view line, std::string_view& name, std::span<double> values) {
  std::string_view fields[5];
  const std::size_t need = values.size() + 1;
  if (split_into(line, std::span(fields, need)) < need) return false;
  name = fields[0];
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = parse_number(fields[i + 1]);
  return true;
}

}  // namespace upright
