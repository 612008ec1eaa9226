#!/usr/bin/env bash
# Checks that a start Wine failed is made again, and nothing else: tests/wine/start.sh, and the
# end-to-end runner's own restarts, with stand-ins for Wine that fail a start as Wine now and
# then does (its line on standard error, status 1, nothing run). Needs no Wine. check.sh runs it:
#   tests/wine/start_check.sh E2E_RUNNER
set -euo pipefail

start=$(cd "$(dirname "$0")" && pwd)/start.sh
runner=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-start-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "start_check.sh: $*" >&2
  exit 1
}
wine_line='0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018'

# A stand-in that fails its first FAILS starts as Wine does, then says what it was given and
# ends with STATUS, saying WORDS on standard error:
#   stand_in FAILS STATUS WORDS
cat >"$work/stand_in" <<EOF
#!/bin/sh
n=\$(cat "$work/starts" 2>/dev/null || echo 0)
echo \$((n + 1)) >"$work/starts"
if [ "\$n" -lt "\$1" ]; then
  echo '$wine_line' >&2
  exit 1
fi
echo "ran \$*"
[ -z "\$3" ] || echo "\$3" >&2
exit "\$2"
EOF
chmod +x "$work/stand_in"

# Runs the stand-in through start.sh and checks its exit status, its number of starts, and
# what came out.
#   expect FAILS STATUS WORDS EXPECTED_STATUS EXPECTED_STARTS EXPECTED_ERR
expect() {
  local status=0 case="$1 failed starts, then status $2 [$3]"
  rm -f "$work/starts"
  : >"$work/restarts"
  UPRIGHT_WINE_RESTARTS=$work/restarts "$start" "$work/stand_in" "$1" "$2" "$3" \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = "$4" ] || fail "$case: status $status, not $4"
  [ "$(cat "$work/starts")" = "$5" ] || fail "$case: $(cat "$work/starts") starts, not $5"
  [ "$(cat "$work/err")" = "$6" ] || fail "$case: standard error [$(cat "$work/err")], not [$6]"
  if [ "$4" = 1 ] && [ -n "$6" ]; then return; fi
  [ "$(cat "$work/out")" = "ran $1 $2 $3" ] || fail "$case: standard output [$(cat "$work/out")]"
  [ "$(wc -l <"$work/restarts")" = $(($5 - 1)) ] ||
    fail "$case: the restarts noted are [$(cat "$work/restarts")]"
}
expect 1 0 "" 0 2 ""
expect 3 0 "said" 0 4 "said"
expect 1 1 "upright: jwc_temp.txt: Access denied" 1 2 "upright: jwc_temp.txt: Access denied"
# Four failed starts in a row: that is not chance, and the last one is passed on.
expect 9 0 "" 1 4 "$wine_line"
# Status 1 alone, or with any other word, is upright's own failure and comes out at once.
expect 0 1 "" 1 1 ""
expect 0 1 "upright: jwc_temp.txt: Access denied" 1 1 "upright: jwc_temp.txt: Access denied"
expect 0 1 "wine: could not load kernel32.dll" 1 1 "wine: could not load kernel32.dll"
# Wine's words in a run that did not end with 1 are output like any other.
expect 0 0 "$wine_line" 0 1 "$wine_line"
expect 0 2 "$wine_line" 2 1 "$wine_line"
echo "start_check.sh: start.sh makes again only the starts Wine failed"

# The end-to-end runner, through a launcher that fails every other start as Wine does: every
# run is made again once, and the cases pass as they would.
mkdir -m 1777 "$work/tokens"
cat >"$work/launcher" <<EOF
#!/bin/sh
token="$work/tokens/\$PPID.\$(id -u)"
if mkdir "\$token" 2>/dev/null; then
  echo '$wine_line' >&2
  exit 1
fi
rmdir "\$token"
exec "\$@"
EOF
chmod 755 "$work" "$work/launcher"
cases='Exchange.ACompletedRun*:Exchange.HelpAndVersion*:Exchange.ABadLineLeaves*'
cases+=':Exchange.AFullDiskLeavesTheFileAsItWas:Exchange.ABadArgument*'
UPRIGHT_TEST_LAUNCHER=$work/launcher UPRIGHT_WINE_RESTARTS=$work/e2e_restarts \
  "$runner" --gtest_filter="$cases" >"$work/e2e.log" 2>&1 ||
  { cat "$work/e2e.log"; fail "the end-to-end cases failed through the launcher"; }
restarts=$(wc -l <"$work/e2e_restarts")
[ "$restarts" -ge 20 ] || fail "only $restarts runs were made again"
echo "start_check.sh: the end-to-end runner made $restarts runs again and passed"
