#include "pipeline/dispatch.h"

#include "pipeline/tokens/out_of_line.h"
#include "records/rewriters.h"

namespace upright {
namespace {

// Appends a line that no rewriter takes.
UPRIGHT_OUT_OF_LINE void append_line(Output& out, std::string_view line) {
  out += line;
}

}  // namespace

void rewrite_line_into(Output& out, std::string_view line, const RegionIndex& regions,
                       double scale_factor, const CodePage& code_page) {
  if (line.empty()) return;
  if (line[0] == ' ') return rewrite_segment_into(out, line, regions, scale_factor, code_page);
  if (line.size() >= 2) {
    const char second = line[1];
    switch (line[0]) {
      case 'c':
        if (second == 'i') return rewrite_circle_into(out, line, regions, scale_factor, code_page);
        if (second == 'h' || second == 'v' || second == 's')
          return rewrite_text_into(out, line, regions, scale_factor, code_page);
        break;
      case 'p':
        if (second == 't') return rewrite_point_into(out, line, regions, scale_factor, code_page);
        break;
      case 'h':
        if (line.size() == 2 && second == 'q') {
          return append_line(out, "hd");
        }
        break;
    }
  }
  append_line(out, line);
}

}  // namespace upright
