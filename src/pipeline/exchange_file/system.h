#pragma once
// What each system's exchange file (posix.cpp, win32.cpp) shares with the part that is the
// same everywhere (exchange_file.cpp).

#include <string>
#include <string_view>

namespace upright {

// The name of a run's new file for the file named base, while it has one:
// ".BASE.upright.PID.N", N counting that run's attempts.
template <class Char>
std::basic_string<Char> temp_name(std::basic_string_view<Char> base, unsigned long pid,
                                  unsigned attempt);

// True for exactly the names temp_name makes for base, whatever the process and attempt.
template <class Char>
bool is_temp_name(std::basic_string_view<Char> name, std::basic_string_view<Char> base);

}  // namespace upright
