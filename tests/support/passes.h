#pragma once
// The passes over a text held in memory, for tests that compare their results whole.

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pipeline/passes/drawing_source.h"
#include "pipeline/passes/first_pass.h"
#include "pipeline/passes/passes.h"
#include "support/code_pages.h"

namespace upright {

// A drawing held in memory, read as the passes read the exchange file.
class TextDrawing final : public DrawingSource {
 public:
  explicit TextDrawing(std::string_view text) : text_(text) {}
  std::uint64_t size() const override { return text_.size(); }
  void read_at(std::uint64_t offset, std::span<char> into) const override {
    // No read fault: no line of the drawing is to blame for it.
    if (offset > text_.size() || into.size() > text_.size() - offset)
      throw std::runtime_error("read past the drawing's end");
    std::memcpy(into.data(), text_.data() + offset, into.size());
  }

 private:
  std::string_view text_;
};

// The first pass over content.
inline FirstPass first_pass(std::string_view content, std::size_t piece_bytes,
                            const CodePage& code_page, unsigned threads = 1) {
  return first_pass(TextDrawing(content), {threads, piece_bytes}, code_page);
}

// Both passes over content.
inline void run_passes(std::string_view content, double scale_factor, const CodePage& code_page,
                       const PassOptions& options,
                       const std::function<void(std::string_view)>& sink) {
  run_passes(TextDrawing(content), scale_factor, code_page, options, sink);
}

// run_passes collected into one text: every line ending in CR LF.
inline std::string filter_text(std::string_view content, double scale_factor,
                               const CodePage& code_page = test::shift_jis,
                               const PassOptions& options = {}) {
  std::string output;
  run_passes(content, scale_factor, code_page, options,
             [&](std::string_view piece) { output += piece; });
  return output;
}

}  // namespace upright
