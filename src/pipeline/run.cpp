#include "pipeline/run.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>

#include "pipeline/codepage.h"
#include "pipeline/dispatch.h"
#include "pipeline/errors.h"
#include "pipeline/exchange_file.h"
#include "pipeline/tokens.h"
#include "regions/region.h"
#include "regions/transform.h"

namespace upright {

std::vector<std::string_view> read_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (next_line(content, pos, line)) lines.push_back(line);
  return lines;
}

std::string filter_text(std::string_view content, double scale_factor) {
  // The lines are walked twice in place rather than listed: a list of views would cost a
  // third of the file's size again.
  RegionCollector collector;
  std::size_t pos = 0;
  std::size_t number = 0;
  std::string_view line;
  // Only "lc" and "ci" lines play a part in finding the regions.
  while (next_line(content, pos, line)) {
    ++number;
    if (line.size() >= 2 && (line[0] == 'l' || line[0] == 'c')) collector.add(number, line);
  }
  const std::vector<Region> regions = collector.take();
  const RegionIndex index(regions);
  std::string output;
  // Room for every number to grow; pages that are never written cost no memory, and a
  // reallocation would hold two copies at once.
  output.reserve(2 * content.size() + 2 * number + 64);
  pos = 0;
  number = 0;
  while (next_line(content, pos, line)) {
    at_line(++number, [&] { rewrite_line_into(output, line, index, scale_factor); });
    output += "\r\n";
  }
  return output;
}

double parse_scale_factor(std::string_view argument) {
  try {
    return parse_number(argument);
  } catch (const std::logic_error& e) {
    throw std::runtime_error("scale factor '" + std::string(argument) + "': " + e.what());
  }
}

int run(int argc, char** argv) {
  try {
    const char* setting = std::getenv("UPRIGHT_CODEPAGE");
    select_code_page_from_setting(setting ? std::optional<std::string_view>(setting)
                                          : std::nullopt);
    const double scale_factor = argc > 1 ? parse_scale_factor(argv[1]) : 1.0;
    const std::optional<FileBytes> content = read_exchange_file(exchange_file_name);
    const std::string output = content ? filter_text(content->view(), scale_factor) : std::string();
    replace_exchange_file(exchange_file_name, output);
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("upright: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upright: %s\n", e.what());
  }
  return 1;
}

}  // namespace upright
