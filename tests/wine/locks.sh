#!/usr/bin/env bash
# Another program holds the drawing open for a moment, as virus scanners, indexers and sync
# clients do: upright.exe waits for it about a second, then fails with the drawing as it was and
# nothing of its own left. A run killed while it waits leaves nothing either, and a run clears
# away what killed runs left, but nothing that a process has open. Run by check.sh
# inside tests/wine/session.sh:
#   tests/wine/locks.sh UPRIGHT_EXE HOLD_FILE_EXE
set -euo pipefail

: "${UPRIGHT_WINE:?run this inside tests/wine/session.sh}"
exe=$1
hold=$2
# Every start goes through start.sh, which makes again a start that Wine itself failed.
start=$(cd "$(dirname "$0")" && pwd)/start.sh

drawing=$'lc9\r\nci 0 0 100 0 360 1 90\r\nlc1\r\n 10 0 20 0\r\n'
rewritten=$'lc9\r\nci 0.000000 0.000000 100.000000 0.000000 360.000000 1.000000 0.000000\r\n'
rewritten+=$'lc1\r\n 0.000000 -10.000000 0.000000 -20.000000\r\n'

failures=0
fail() {
  echo "locks.sh: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/upright-locks-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A holder that has FILE in $dir/work open (waited for until it has); MARKER is made beside
# the folder once it does.
#   hold_open FILE MILLISECONDS MARKER SHARING
hold_open() {
  (cd "$dir/work" && exec "$start" "$UPRIGHT_WINE" "$hold" "$1" "$2" "..\\$3" $4) &
  holder=$!
  for _ in $(seq 600); do
    [ -e "$dir/$3" ] && return
    sleep 0.05
  done
  fail "$name: the holder never held $1"
}

# A fresh folder holding the drawing, and a holder that has it open.
#   start_holder NAME MILLISECONDS SHARING
start_holder() {
  dir=$scratch/$1
  mkdir -p "$dir/work"
  printf '%s' "$drawing" >"$dir/work/jwc_temp.txt"
  hold_open jwc_temp.txt "$2" held "$3"
}

# The folder must hold the drawing alone, with the given content.
expect_folder() {
  local left
  left=$(ls -A "$dir/work")
  [ "$left" = jwc_temp.txt ] || fail "$1: the folder holds: $(tr '\n' ' ' <<<"$left")"
  cmp -s "$dir/work/jwc_temp.txt" <(printf '%s' "$2") || fail "$1: the drawing is not $3"
}

# Held for a moment: the run waits and succeeds. Held for long: it fails as on any other error,
# and a Japanese user (the long cases run in a Japanese UI) is told that another program holds
# the drawing. Held sharing nothing, the drawing cannot be read; sharing reading, or reading and
# writing, it cannot be replaced. A reader that shares writing is not taken for a writer.
for case in "600 none 0" "600 read 0" "600 rw 0" "3000 none 1" "3000 read 1" "3000 rw 1"; do
  set -- $case
  name="held-$1ms-sharing-$2"
  start_holder "$name" "$1" "$([ "$2" != none ] && echo "$2")"
  status=0
  locale=C
  [ "$3" = 0 ] || locale=ja_JP.UTF-8
  (cd "$dir/work" && LC_ALL=$locale "$start" "$UPRIGHT_WINE" "$exe" >"$dir/out" 2>"$dir/err") ||
    status=$?
  wait "$holder" || fail "$name: the holder failed"
  echo "$name: exit $status $(iconv -f CP932 -t UTF-8 "$dir/err" | tr -d '\r')"
  [ "$status" = "$3" ] || fail "$name: exit $status, expected $3"
  if [ "$3" = 0 ]; then
    [ ! -s "$dir/err" ] || fail "$name: said something"
    expect_folder "$name" "$rewritten" "rewritten"
  else
    grep -q '^upright: jwc_temp.txt: .' "$dir/err" || fail "$name: no reason given"
    iconv -f CP932 -t UTF-8 "$dir/err" | grep -qF 'jwc_temp.txt をほかのソフトが使用中のため' ||
      fail "$name: the Japanese line does not say that another program holds the drawing"
    expect_folder "$name" "$drawing" "as it was"
  fi
done

# A program that has the drawing open for writing when upright starts, and writes a line through
# its handle while upright waits, in each sharing a writer may give. Gone within the wait: its
# line is read and rewritten with the rest. Still there after it: the run is refused, in English
# and in Japanese, and the drawing is as the writer left it.
for case in "600 rwd 0" "600 rw 0" "3000 rwd 1" "3000 rw 1"; do
  set -- $case
  name="writer-$1ms-sharing-$2"
  start_holder "$name" "$1" "$2 write=MARK"
  status=0
  (cd "$dir/work" && LC_ALL=ja_JP.UTF-8 "$start" "$UPRIGHT_WINE" "$exe" >"$dir/out" 2>"$dir/err") ||
    status=$?
  wait "$holder" || fail "$name: the holder failed"
  said=$(iconv -f CP932 -t UTF-8 "$dir/err" | tr -d '\r')
  echo "$name: exit $status $said"
  [ "$status" = "$3" ] || fail "$name: exit $status, expected $3"
  if [ "$3" = 0 ]; then
    expect_folder "$name" "$rewritten"$'MARK\r\n' "rewritten with the writer's line"
  else
    grep -qx 'upright: jwc_temp.txt: another program is still writing the drawing' <<<"$said" ||
      fail "$name: not told that another program is still writing the drawing"
    grep -qF 'jwc_temp.txt にまだ書き込んでいます' <<<"$said" ||
      fail "$name: the Japanese line does not say that another program is still writing"
    expect_folder "$name" "$drawing"$'MARK\r\n' "as the writer left it"
  fi
done

# A scanner that shares reading and writing keeps upright from moving its new file, and a third
# program writes the drawing while upright waits for the scanner: the scanner lets go as soon as
# the write is done. The write is kept, never moved over: upright ends as on any other program's
# change. The writer starts first and waits for upright's new file, the sign that upright has
# read the drawing.
name=scanner-and-writer
dir=$scratch/$name
mkdir -p "$dir/work"
printf '%s' "$drawing" >"$dir/work/jwc_temp.txt"
(cd "$dir/work" && exec "$start" "$UPRIGHT_WINE" "$hold" append jwc_temp.txt MARK \
  ".jwc_temp.txt.upright.*" "..\\writer-ready" "..\\written") &
writer=$!
for _ in $(seq 600); do
  [ -e "$dir/writer-ready" ] && break
  sleep 0.05
done
[ -e "$dir/writer-ready" ] || fail "$name: the writer never started"
hold_open jwc_temp.txt 8000 held "rw until=..\\written"
status=0
(cd "$dir/work" && "$start" "$UPRIGHT_WINE" "$exe" >"$dir/out" 2>"$dir/err") || status=$?
wait "$writer" || fail "$name: the writer failed"
wait "$holder" || fail "$name: the scanner failed"
said=$(tr -d '\r' <"$dir/err")
echo "$name: exit $status $said"
[ "$status" = 1 ] || fail "$name: exit $status, expected 1"
grep -qx 'upright: jwc_temp.txt: another program changed the drawing while upright ran' \
  <<<"$said" || fail "$name: not told that another program changed the drawing"
expect_folder "$name" "$drawing"$'MARK\r\n' "as the writer left it"

# Killed while it waits to move the new file over the drawing: the new file, marked for
# deletion while it waits, goes with the process. The run has a process group of its own, so
# that the kill reaches upright.exe as well as start.sh.
name=killed-while-waiting
start_holder "$name" 3000 read
(cd "$dir/work" && exec setsid "$start" "$UPRIGHT_WINE" "$exe" >/dev/null 2>&1) &
run=$!
for _ in $(seq 600); do
  compgen -G "$dir/work/.jwc_temp.txt.upright.*" >/dev/null && break
  sleep 0.01
done
compgen -G "$dir/work/.jwc_temp.txt.upright.*" >/dev/null || fail "$name: no new file was seen"
sleep 0.2
kill -KILL -- -"$run" 2>/dev/null || fail "$name: the run had ended before the kill"
wait "$run" 2>/dev/null || true
wait "$holder" || fail "$name: the holder failed"
# The Wine server closes a killed process's files as it notices the death.
for _ in $(seq 100); do
  [ "$(ls -A "$dir/work")" = jwc_temp.txt ] && break
  sleep 0.05
done
expect_folder "$name" "$drawing" "as it was"
echo "$name: the folder holds $(ls -A "$dir/work" | tr '\n' ' ')"

# What killed runs left: a file of upright's own name that no process has open goes; one that
# is held open (by a running upright, or any program, sharing or not) stays, as do look-alikes.
name=leftovers
dir=$scratch/$name
mkdir -p "$dir/work"
printf '%s' "$drawing" >"$dir/work/jwc_temp.txt"
gone=".jwc_temp.txt.upright.4242.0 .jwc_temp.txt.upright.4242.17"
kept=".jwc_temp.txt.upright.4243.0 .jwc_temp.txt.upright.4244.0 jwc_temp.txt.upright-4242-0"
kept+=" .jwc_temp.txt.upright.4242.0.bak .jwc_temp.txt.upright.42x.0 .other.txt.upright.4242.0"
for f in $gone $kept; do printf "someone's" >"$dir/work/$f"; done
mkdir "$dir/work/.jwc_temp.txt.upright.4245.0"
kept+=" .jwc_temp.txt.upright.4245.0"
hold_open .jwc_temp.txt.upright.4243.0 8000 held-none ""
holders=$holder
hold_open .jwc_temp.txt.upright.4244.0 8000 held-read read
holders+=" $holder"
status=0
(cd "$dir/work" && "$start" "$UPRIGHT_WINE" "$exe" >"$dir/out" 2>"$dir/err") || status=$?
for h in $holders; do wait "$h" || fail "$name: a holder failed"; done
[ "$status" = 0 ] || fail "$name: exit $status: $(tr -d '\r' <"$dir/err")"
left=$(ls -A "$dir/work" | sort | tr '\n' ' ')
expected=$(printf '%s\n' jwc_temp.txt $kept | sort | tr '\n' ' ')
[ "$left" = "$expected" ] || fail "$name: the folder holds $left, not $expected"
cmp -s "$dir/work/jwc_temp.txt" <(printf '%s' "$rewritten") || fail "$name: the drawing is not rewritten"
echo "$name: the folder holds $left"

if [ "$failures" != 0 ]; then
  echo "locks.sh: $failures failures" >&2
  exit 1
fi
echo "locks.sh: all cases passed"
