#pragma once
// The filter from start to end.

namespace upright {

// The whole run on "jwc_temp.txt" in the current directory. Returns the exit status: 0 after
// a completed run, 1 after printing the one line that says why the run ended.
int run(int argc, char** argv);

}  // namespace upright
