#!/usr/bin/env bash
# Whole-run benchmark: generates drawings of 100 k and 1 M lines, times upright on them with
# hyperfine, counts instructions per line with callgrind and peak memory with /usr/bin/time.
# Usage: bench/run.sh BUILD_DIR [REFERENCE_EXE]
#   BUILD_DIR     a build configured with -DUPRIGHT_BENCH=ON (holds upright and bench/upright_gen)
#   REFERENCE_EXE another upright to measure beside it, the same way, and to compare output with
# Needs: apt-get install hyperfine valgrind time
set -euo pipefail
build=$(cd "$1" && pwd)
reference=${2:-}
exe=$build/upright
gen=$build/bench/upright_gen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # name exe input lines
  local name=$1 exe=$2 input=$3 lines=$4 dir=$work/$1
  mkdir -p "$dir"
  cp "$input" "$dir/jwc_temp.txt"
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" "$exe" 2 \
      >/dev/null 2>"$dir/cg.log")
  local instructions
  instructions=$(sed -n 's/.*Collected : //p' "$dir/cg.log")
  cp "$input" "$dir/jwc_temp.txt"
  (cd "$dir" && /usr/bin/time -v "$exe" 2 2>"$dir/time.log")
  local rss_kb size
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.log")
  size=$(stat -c %s "$input")
  awk -v n="$name" -v i="$instructions" -v l="$lines" -v r="$rss_kb" -v s="$size" 'BEGIN {
    printf "%-22s %8.0f instructions/line   peak RSS %7.1f MB = %.2f x file (%.1f MB)\n",
           n, i / l, r / 1024, r * 1024 / s, s / 1048576 }'
}

for lines in 100000 1000000; do
  input=$work/in-$lines.txt
  "$gen" 1 "$lines" >"$input"
  echo "== $lines lines, $(stat -c %s "$input") bytes, scale factor 2"
  if [[ -n $reference ]]; then
    (cd "$work" && hyperfine --warmup 1 --runs 5 -N --prepare "cp $input jwc_temp.txt" \
        -n upright "$exe 2" -n reference "$reference 2")
  else
    (cd "$work" && hyperfine --warmup 1 --runs 5 -N --prepare "cp $input jwc_temp.txt" \
        -n upright "$exe 2")
  fi
  measure "upright-$lines" "$exe" "$input" "$lines"
  if [[ -n $reference ]]; then
    measure "reference-$lines" "$reference" "$input" "$lines"
    if cmp -s "$work/upright-$lines/jwc_temp.txt" "$work/reference-$lines/jwc_temp.txt"; then
      echo "output: byte-identical"
    else
      echo "output: DIFFERS"
      exit 1
    fi
  fi
done
