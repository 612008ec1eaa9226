#!/usr/bin/env bash
# Runs a command with Wine set up for it: a fresh prefix made for this run alone, its first
# start (the slow, noisy one) done here once, and a server that stays up until the command
# ends. Every Wine program the command starts then finds a ready prefix.
#   tests/wine/session.sh COMMAND [ARG...]
# Exports WINEPREFIX, WINEDEBUG, UPRIGHT_WINE (the loader to start a .exe with) and
# UPRIGHT_WINE_RESTARTS (where tests/wine/start.sh notes the starts that Wine failed and that
# were made again; shown at the end).
set -euo pipefail

# Debian's "wine" wrapper looks for a 32-bit Wine first and talks about it on stderr; the
# 64-bit loader itself says nothing.
if command -v wine64 >/dev/null; then
  UPRIGHT_WINE=$(command -v wine64)
elif [ -x /usr/lib/wine/wine64 ]; then
  UPRIGHT_WINE=/usr/lib/wine/wine64
else
  UPRIGHT_WINE=$(command -v wine)
fi
if command -v wineserver >/dev/null; then
  server=$(command -v wineserver)
else
  server=/usr/lib/wine/wineserver64
fi
export UPRIGHT_WINE
# Wine says nothing of its own, but for its errors in mapping memory: among them is the only
# word of a start that failed before the program ran (tests/wine/start.sh).
export WINEDEBUG=-all,err+virtual
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/upright-wine-XXXXXX")
export WINEPREFIX
UPRIGHT_WINE_RESTARTS=$WINEPREFIX/restarts.txt
export UPRIGHT_WINE_RESTARTS

finish() {
  if [ -s "$UPRIGHT_WINE_RESTARTS" ]; then
    echo "session.sh: Wine failed to start a program $(wc -l <"$UPRIGHT_WINE_RESTARTS") times:"
    cat "$UPRIGHT_WINE_RESTARTS"
  fi
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT

"$server" -p
# The prefix's first start also starts its background services. They keep whatever standard
# streams they are given, so they get none of ours: a test reading a program's output to its
# end would otherwise wait for them.
"$(dirname "$0")/start.sh" "$UPRIGHT_WINE" wineboot -i </dev/null >/dev/null 2>&1

"$@"
