#pragma once
// The plain statement of how a line is cut into fields: a list of them. The program cuts its
// lines with split_into, which the tests hold against this.

#include <string_view>
#include <vector>

#include "tokens/codepage.h"

namespace upright {

// Cuts text at every delimiter character; a double-byte character of code_page is one unit,
// so a space after a lead byte does not cut. Empty fields are kept; the result is never
// empty. The views point into text.
std::vector<std::string_view> split(std::string_view text, std::string_view delimiter,
                                    const CodePage& code_page);

}  // namespace upright
