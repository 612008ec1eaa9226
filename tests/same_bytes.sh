#!/usr/bin/env bash
# Two builds of upright must write the same bytes: on drawings whose output shows the last bit of
# the cosine, sine and root (a direction (1, 0) at scale 2^60, points a unit or so from a
# circle) and of every product and sum that moves a point (points at scale 2^60), on random ones, on ones where NaNs of both signs meet (at scales 2, nan and -nan) and
# on numbers at the small end of the range shown to their last bit, each run by both in a
# directory of its own.
#   tests/same_bytes.sh DRAWINGS EXE_A EXE_B [LAUNCHER_FOR_B]
# DRAWINGS is the host's build/tests/upright_drawings; a launcher runs B (wine64 for
# upright.exe). SEEDS (default 8) drawings of each kind.
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
drawings=$1 a=$(absolute "$2") b=$(absolute "$3") launcher=${4:-}
seeds=${SEEDS:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/upright-same-bytes-XXXXXX")
trap 'rm -rf "$work"' EXIT

# run DIR/NAME EXE LAUNCHER SCALE: the drawing DIR/in rewritten by EXE (through LAUNCHER, if not
# empty) in DIR/NAME; prints the file's path.
run() {
  local out=$1 exe=$2 runner=$3 scale=$4
  mkdir -p "$out"
  cp "$(dirname "$out")/in" "$out/jwc_temp.txt"
  (cd "$out" && ${runner:+"$runner"} "$exe" "$scale" </dev/null >/dev/null 2>&1) ||
    { echo "same_bytes.sh: $exe failed on $out/../in" >&2; exit 1; }
  echo "$out/jwc_temp.txt"
}

count=0
for kind in directions:1152921504606846976 circles:2 points:1152921504606846976 random:2 \
  nans:2 nans:nan nans:-nan tiny:0x1p537; do
  for ((seed = 1; seed <= seeds; ++seed)); do
    dir=$work/${kind%%:*}-${kind#*:}-$seed
    mkdir -p "$dir"
    "$drawings" "${kind%%:*}" "$seed" >"$dir/in"
    first=$(run "$dir/a" "$a" "" "${kind#*:}")
    second=$(run "$dir/b" "$b" "$launcher" "${kind#*:}")
    if ! cmp -s "$first" "$second"; then
      echo "same_bytes.sh: $a and $b differ on '${kind%%:*} $seed' (scale ${kind#*:}):" >&2
      diff "$first" "$second" | head -n 10 >&2
      exit 1
    fi
    if cmp -s "$dir/in" "$first"; then
      echo "same_bytes.sh: nothing moved on '${kind%%:*} $seed'" >&2
      exit 1
    fi
    count=$((count + 1))
  done
done
echo "same_bytes.sh: $count drawings, the same bytes from $(basename "$a") and $(basename "$b")"
