#pragma once
// The code pages that the tests hand in, as a run hands in the one its setting chose.

#include "tokens/codepage.h"

namespace upright::test {

// The known page with this number; throws for a page upright does not know.
inline CodePage code_page(int number) {
  return code_page_numbered(number).value();
}

// The page of a run without a setting, in which most tests read their lines.
inline const CodePage shift_jis = code_page(default_code_page);

}  // namespace upright::test
