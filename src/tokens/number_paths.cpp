#include "tokens/number_paths.h"

namespace upright {

bool number_path_available(NumberPath path) {
  if (path == NumberPath::words) return true;
#if UPRIGHT_SSE41_PATH
  // chosen_number_path asks among the static initialisers, maybe before the compiler's run time
  // has looked at the processor; this makes it look first (once).
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

// Before this is initialised, as the program starts, it is zero: the word way, which every
// processor runs.
extern const NumberPath chosen_number_path =
    number_path_available(NumberPath::sse41) ? NumberPath::sse41 : NumberPath::words;

}  // namespace upright
