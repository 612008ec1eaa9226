#include "pipeline/messages/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace upright {

namespace {

#ifdef _WIN32
#define UPRIGHT_README "readme.txt, beside upright.exe"
#else
#define UPRIGHT_README "README.md, in upright's sources"
#endif

constexpr std::string_view usage =
    "Usage: upright [SCALE]\n"
    "\n"
    "Turns the tilted parts of a drawing back to the upright. Your drawing program writes the\n"
    "drawing to jwc_temp.txt in the current folder and runs upright there, which rewrites the\n"
    "file in place: every record inside a circle drawn in line colour 9 (a rotation region) is\n"
    "turned back by the circle's tilt and scaled about its centre by SCALE.\n"
    "\n"
    "  SCALE          the scale factor: 1 keeps the size (the default), 2 doubles, 0.5 halves\n"
    "  -h, --help, /? show this text\n"
    "  --version      show upright's version\n"
    "  --check-scale [BAT]\n"
    "                 check the scale factor that the batch file BAT (upright.bat) sets in\n"
    "                 the environment variable SCALE: an optional sign, digits and at most\n"
    "                 one point, not 0; says what is wrong and touches no file\n"
    "\n"
    "Exit status:\n"
    "  0  jwc_temp.txt was rewritten (a missing one is created empty)\n"
    "  1  the run ended, jwc_temp.txt is exactly as it was, and a line on standard error\n"
    "     says why\n"
    "\n"
    "More in " UPRIGHT_README ".\n";

constexpr std::string_view version = "upright " UPRIGHT_VERSION "\n";

}  // namespace

std::optional<std::string_view> console_text(std::string_view argument) {
  if (argument == "--help" || argument == "-h" || argument == "/?") return usage;
  if (argument == "--version") return version;
  return std::nullopt;
}

int print_console_text(std::string_view text) {
  // Standard output is in text mode, so on Windows every line ends in CR LF there.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return 0;
  std::fprintf(stderr, "upright: standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace upright
