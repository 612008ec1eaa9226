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

namespace upright {

std::vector<std::string_view> read_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
  }
  return lines;
}

std::string filter_text(std::string_view content, double scale_factor) {
  const std::vector<std::string_view> lines = read_lines(content);
  const std::vector<Region> regions = collect_regions(lines);
  std::string output;
  output.reserve(content.size() + lines.size() + content.size() / 4);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    output += at_line(i + 1, [&] { return rewrite_line(lines[i], regions, scale_factor); });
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
    const std::optional<std::string> content = read_exchange_file(exchange_file_name);
    const std::string output = content ? filter_text(*content, scale_factor) : std::string();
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
