#pragma once
// What a run is told from outside, besides the drawing: the scale factor on the command line,
// and UPRIGHT_THREADS and UPRIGHT_CODEPAGE in the environment. Read once, at the start of a
// run, into one plain value that the run hands to what needs it; nothing below reads them.

#include <optional>
#include <string_view>

#include "pipeline/settings/batch_file.h"
#include "tokens/codepage.h"

namespace upright {

struct Settings {
  double scale_factor;  // the first argument read as a number field; 1 without one
  unsigned threads;     // at most this many threads rewrite a large drawing
  CodePage code_page;   // whose lead bytes take the next byte into their character
};

// Reads every setting, the environment's first: a bad value in any of them throws the Failure
// naming it before anything else happens.
Settings read_settings(int argc, char** argv);

// Reads the scale factor argument; a failure names the argument.
double parse_scale_factor(std::string_view argument);

// The argument that asks for the check of a batch file's SCALE line below, not for a run.
inline constexpr std::string_view check_scale_option = "--check-scale";

// The SCALE line of a batch file, as the batch file leaves it in the environment of the
// upright it runs: cmd sets a variable to the text after "=", takes a space before "=" into
// the variable's name, and unsets a variable that the line sets to nothing.
struct ScaleLine {
  std::optional<std::string_view> value;  // SCALE
  bool spaced_name = false;               // "SCALE " is set: a space before "="
  std::string_view file;                  // the batch file, to name in the message
};

// The SCALE line as the environment of this run holds it, for the batch file `file`.
ScaleLine scale_line_from_environment(std::string_view file);

// Checks the line strictly, as a person writes a scale factor: an optional sign, then digits
// with at most one point among them, and not 0. Anything else throws the Failure that names
// the slip: a space around "=", a value that is no such number (upright itself would read
// "0,5" as 0 and "2mm" as 2), or 0.
void check_scale_line(const ScaleLine& line);

// Checks the SCALE line as the batch file holds it, its texts given in the system's code page:
// what the user typed is judged, not what cmd made of it. Beyond the slips check_scale_line
// names, it refuses a missing line (quoting one that looks like it), an empty value, a
// percentage (cmd drops a lone "%": "50%" would scale fifty times), a number upright could not
// take, and a line whose value is not what cmd set: then neither is to be trusted.
void check_written_scale_line(const ScaleLine& set, const WrittenScaleLine& written);

// How many threads rewrite a large drawing: `setting` is UPRIGHT_THREADS, a whole number from 1
// to max_threads; unset or empty means one per core, at most max_default_threads. Any other
// value throws the Failure naming it.
inline constexpr unsigned max_threads = 256;
inline constexpr unsigned max_default_threads = 16;
unsigned thread_count_from_setting(std::optional<std::string_view> setting);

// The code page of the run. On Windows the system's active ANSI code page answers and the
// setting is not looked at. Elsewhere `setting` is UPRIGHT_CODEPAGE: unset or empty means
// default_code_page; a page upright does not know throws the Failure naming those it does.
CodePage code_page_from_setting(std::optional<std::string_view> setting);

}  // namespace upright
