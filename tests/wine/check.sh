#!/usr/bin/env bash
# Cross-builds upright.exe and its unit tests, then runs the unit tests and the end-to-end
# suite (the host's runner from ./build, driving upright.exe) under Wine, once in the Japanese
# code page (932) and once in the Western one (1252), and holds its output to the Linux build's. Run it inside tests/wine/session.sh,
# after the host build:
#   cmake --workflow --preset test && tests/wine/session.sh tests/wine/check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
runner=build/tests/upright_e2e_tests
[ -x "$runner" ] || { echo "check.sh: $runner is missing: build the host tests first" >&2; exit 1; }

# A start that Wine itself failed is made again, and nothing else is.
tests/wine/start_check.sh "$runner"

cmake --preset windows
cmake --build --preset windows

exe=$(pwd)/build-windows/upright.exe

# upright.exe must run from wherever it is copied: only DLLs that every Windows has. And its
# number text must come from MinGW-w64's conforming conversions, not from msvcrt's, whose
# printf does not round correctly.
imports=$(x86_64-w64-mingw32-objdump -p "$exe")
dlls=$(grep 'DLL Name:' <<<"$imports" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
echo "upright.exe imports: $dlls"
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "check.sh: upright.exe needs $dll" >&2; exit 1 ;;
  esac
done
if grep -qwE '_?v?sn?printf|_?strtod|atof|_?sscanf' <<<"$imports"; then
  echo "check.sh: upright.exe converts numbers with msvcrt:" >&2
  grep -wE '_?v?sn?printf|_?strtod|atof|_?sscanf' <<<"$imports" >&2
  exit 1
fi
# Wine takes the ANSI code page from the locale it starts in; the locale need not be installed.
for setting in "ja_JP.UTF-8 932" "C 1252"; do
  set -- $setting
  echo "== code page $2 (LC_ALL=$1)"
  env LC_ALL="$1" UPRIGHT_TEST_ACP="$2" ctest --preset windows
  # A Wine process that kept a test's pipe open would make the runner wait for ever.
  env LC_ALL="$1" UPRIGHT_TEST_EXE="$exe" UPRIGHT_TEST_LAUNCHER="$UPRIGHT_WINE" \
    timeout 600 "$runner"
done
# The same bytes as the Linux build's, to the last bit of every cosine, sine and root.
tests/same_bytes.sh build/tests/upright_drawings build/upright "$exe" "$UPRIGHT_WINE"
# The containment test's root is SSE2's sqrtsd, not MinGW-w64's sqrt, which takes it on the x87
# unit (only the region index's grid sizing, which decides no byte, calls that).
code=$(x86_64-w64-mingw32-objdump -d "$exe")
for function in _ZN7upright8distanceEdddd _ZN7upright15point_in_regionERKNS_6RegionEdd; do
  body=$(awk -v head="<$function>:" '$2 == head { on = 1; next } on && /^[0-9a-f]+ </ { exit } on' <<<"$code")
  if ! grep -qw sqrtsd <<<"$body" || grep -qwE 'call|fsqrt' <<<"$body"; then
    echo "check.sh: $function in upright.exe does not take its root with sqrtsd alone:" >&2
    echo "$body" >&2
    exit 1
  fi
done
# The Japanese line after a message: redirected, on a console, and not for an English user.
tests/wine/messages.sh "$exe"
# Other programs holding the drawing open for a moment, and a run killed while it waits.
LC_ALL=C tests/wine/locks.sh "$exe" "$(pwd)/build-windows/tests/hold_file.exe"
