#!/usr/bin/env bash
# Cross-builds upright.exe and its unit tests, then runs the unit tests and the end-to-end
# suite (the host's runner from ./build, driving upright.exe) under Wine, once in the Japanese
# code page (932) and once in the Western one (1252). Run it inside tests/wine/session.sh,
# after the host build:
#   cmake --workflow --preset test && tests/wine/session.sh tests/wine/check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
runner=build/tests/upright_e2e_tests
[ -x "$runner" ] || { echo "check.sh: $runner is missing: build the host tests first" >&2; exit 1; }

cmake --preset windows
cmake --build --preset windows

exe=$(pwd)/build-windows/upright.exe
# Wine takes the ANSI code page from the locale it starts in; the locale need not be installed.
for setting in "ja_JP.UTF-8 932" "C 1252"; do
  set -- $setting
  echo "== code page $2 (LC_ALL=$1)"
  env LC_ALL="$1" UPRIGHT_TEST_ACP="$2" ctest --preset windows
  env LC_ALL="$1" UPRIGHT_TEST_EXE="$exe" UPRIGHT_TEST_LAUNCHER="$UPRIGHT_WINE" "$runner"
done
