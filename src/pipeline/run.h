#pragma once
// The filter from start to end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace upright {

// How many threads rewrite a large drawing: `setting` is UPRIGHT_THREADS, a whole number from 1
// to max_threads; unset or empty means one per core, at most max_default_threads. Any other
// value throws std::runtime_error.
inline constexpr unsigned max_threads = 256;
inline constexpr unsigned max_default_threads = 16;
unsigned thread_count_from_setting(std::optional<std::string_view> setting);

// Reads the scale factor argument; a failure names the argument.
double parse_scale_factor(std::string_view argument);

// The whole run on "jwc_temp.txt" in the current directory. Returns the exit status: 0 after
// a completed run, 1 after printing the one line that says why the run ended.
int run(int argc, char** argv);

}  // namespace upright
