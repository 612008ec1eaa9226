// The whole in-memory run on arbitrary bytes. Input: one header byte (low three bits: the code
// page; bit 3: an argument follows; bits 4 and 5: a second run on threads, see below), then,
// with bit 3, the argument up to the first LF, then the exchange file's content. The run
// either returns new content that keeps every line in its place, or ends with one of the known
// messages; anything else aborts. The run on threads must give the same bytes or the same
// message as the run on one, and the first pass must find the regions that the lines of the
// same bytes hold.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "fuzz_input.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/passes/passes.h"
#include "pipeline/settings/settings.h"
#include "records/region_lines.h"
#include "regions/region.h"
#include "regions/region_list.h"
#include "support/lines.h"
#include "support/passes.h"
#include "support/regions.h"
#include "tokens/tokens.h"

namespace {

using upright::fuzz::finding;
using upright::fuzz::printable;

// Whether kind is one of those a line's fault ends the run with.
bool is_line_kind(upright::FailureKind kind) {
  using K = upright::FailureKind;
  return kind == K::line_not_a_number || kind == K::line_out_of_range ||
         kind == K::line_without_quote;
}

bool is_record(std::string_view line) {
  return line.starts_with(' ') || line.starts_with("ci") || line.starts_with("ch") ||
         line.starts_with("cv") || line.starts_with("cs") || line.starts_with("pt");
}

// The output lines: every line must end in CR LF, and none may hold an LF of its own.
std::vector<std::string_view> output_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    if (lf == std::string_view::npos || lf == 0 || output[lf - 1] != '\r')
      finding("output line without CR LF: " + printable(output));
    lines.push_back(output.substr(0, lf - 1));
    output.remove_prefix(lf + 1);
  }
  return lines;
}

// The input lines, found the plain way, a byte at a time, so that a fault of the filter's own
// line finder cannot hide itself here.
std::vector<std::string_view> input_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t lf = std::min(content.find('\n'), content.size());
    std::string_view line = content.substr(0, lf);
    if (lf < content.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    content.remove_prefix(std::min(lf + 1, content.size()));
  }
  return lines;
}

void check_output(std::string_view content, std::string_view output,
                  const upright::CodePage& code_page) {
  const std::vector<std::string_view> in = input_lines(content);
  const std::vector<std::string_view> out = output_lines(output);
  if (in.size() != out.size())
    finding("line count changed from " + std::to_string(in.size()) + " to " +
            std::to_string(out.size()));
  const bool no_regions = upright::collect_regions(in, code_page).empty();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + " '" + printable(in[i]) +
                              "' became '" + printable(out[i]) + "'";
    if (in[i] == "hq") {
      if (out[i] != "hd") finding(where);
    } else if (!is_record(in[i]) || no_regions) {
      if (out[i] != in[i]) finding(where);
    } else if (out[i] != in[i]) {
      // A rebuilt record keeps its kind.
      const std::size_t kind = in[i].starts_with(' ') ? 1 : 2;
      if (out[i].substr(0, kind) != in[i].substr(0, kind)) finding(where);
    }
  }
}

void check_line_error(const upright::Failure& e, std::size_t line_count) {
  if (e.parts().line < 1 || e.parts().line > line_count || !is_line_kind(e.kind()))
    finding("unexpected line error: " + printable(e.what()));
}

// The new content, or the message the run ended with.
std::string outcome(std::string_view content, double scale_factor,
                    const upright::CodePage& code_page, const upright::PassOptions& options) {
  try {
    return upright::filter_text(content, scale_factor, code_page, options);
  } catch (const upright::Failure& e) {
    return std::string("error: ") + e.what();
  }
}

// The regions as text, every number by its bits (NaN included), or the message of the line
// that failed.
template <class Collect>
std::string regions_found(Collect&& collect) {
  try {
    std::string text;
    for (const upright::PreparedRegion& r : collect())
      for (const double v : {r.x, r.y, r.radius, r.cos_theta, r.sin_theta, r.tilt_change,
                             r.reach_squared, r.hold_squared})
        text += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
    return text;
  } catch (const upright::Failure& e) {
    return std::string("error: ") + e.what();
  }
}

// The first pass, which finds the lines on its own walk, piece by piece, against the regions of
// the list of lines: both must see the same lines, wherever the pieces are cut.
void check_first_pass(std::string_view content, const upright::CodePage& code_page) {
  const std::string listed = regions_found([&] {
    return upright::prepare_regions(
        upright::collect_regions(upright::read_lines(content), code_page));
  });
  for (const std::size_t piece_bytes : {std::size_t{1} << 18, std::size_t{7}}) {
    const std::string first =
        regions_found([&] { return upright::first_pass(content, piece_bytes, code_page).regions; });
    if (first != listed)
      finding("the first pass in pieces of " + std::to_string(piece_bytes) +
              " found other regions in '" + printable(content) + "'");
  }
}

// Bits 4 and 5 of the header: 2 or 3 threads over pieces of 1 or 64 bytes, so that even a
// short input is cut into many pieces.
void check_threads(unsigned char header, std::string_view content, double scale_factor,
                   const upright::CodePage& code_page) {
  if ((header & 0x30u) == 0) return;
  const upright::PassOptions one{1, std::size_t{1} << 18};
  const upright::PassOptions many{header & 0x20u ? 3u : 2u, header & 0x10u ? 1u : 64u};
  if (outcome(content, scale_factor, code_page, one) !=
      outcome(content, scale_factor, code_page, many))
    finding("threads changed the outcome of '" + printable(content) + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char header = data[0];
  const upright::CodePage code_page = upright::fuzz::page_from(header);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  double scale_factor = 1.0;
  if (header & 8u) {
    const std::size_t lf = rest.find('\n');
    // A command-line argument ends at its first NUL.
    std::string_view argument = rest.substr(0, lf);
    argument = argument.substr(0, argument.find('\0'));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    try {
      scale_factor = upright::parse_scale_factor(argument);
    } catch (const upright::Failure& e) {
      using K = upright::FailureKind;
      if ((e.kind() != K::scale_not_a_number && e.kind() != K::scale_out_of_range) ||
          e.parts().value != argument)
        finding("unexpected argument error: " + printable(e.what()));
      return 0;
    }
  }

  try {
    const std::string output = upright::filter_text(rest, scale_factor, code_page);
    check_output(rest, output, code_page);
  } catch (const upright::Failure& e) {
    check_line_error(e, input_lines(rest).size());
  } catch (const std::exception& e) {
    finding(std::string("unexpected exception: ") + e.what());
  }
  check_threads(header, rest, scale_factor, code_page);
  check_first_pass(rest, code_page);
  return 0;
}
