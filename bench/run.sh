#!/usr/bin/env bash
# Whole-run benchmark. On drawings of 100 k and 1 M lines (24 regions, scale factor 2) it sets
# upright beside the I/O floor (the file copied safely, nothing parsed) and, when given, a
# reference build: wall time as the median of runs taken in turn on fresh copies, user+sys
# time, peak RSS against the file size, and instructions per line (callgrind, 100 k lines).
# Then the region-count sweep: 200 k lines with 24, 1,000, 10,000 and 100,000 regions covering
# the same share of the sheet: wall and user time, and instructions per line (the steady figure
# on a busy machine), against 24.
# Then regions that hold nothing or little, and one huge region beside many small ones, against
# ordinary regions of the same count.
# Then the memory a region costs: peak RSS on a drawing of a million regions against the same
# drawing without them, at 1 and 8 threads.
# Then the phases of a run on 1 M lines (read, first pass, second pass, fsync, rename), with 1
# and 2 threads, timed from the outside with strace (see phases.awk).
# Then the thread rows: user+sys time of 2, 8 and 256 threads on a 1 MiB drawing; peak RSS of
# 1, 2, 8 and 256 threads on a 2 MB drawing whose output grows to 30 MB (scale factor 1e300);
# and whether 1, 8 and 256 threads finish a 2.7 MB drawing within `ulimit -v 44000`.
# Then peak memory on a drawing of about 200 MB with 1 and 2 threads.
#
# Usage: bench/run.sh BUILD_DIR [REFERENCE_EXE]
#   BUILD_DIR     a build configured with -DUPRIGHT_BENCH=ON (upright, bench/upright_gen,
#                 bench/upright_floor)
#   REFERENCE_EXE another upright measured beside it; its output must be byte-identical
# Environment:
#   PAIRS=11          rounds of floor and upright taken in turn per drawing
#   REFERENCE_RUNS=5  how many of those rounds also run the reference
#   SWEEP_RUNS=7      runs per drawing in the sweep and the region cases, taken in turn
#   THREAD_RUNS=11    runs per thread count for the time row
#   SECTIONS="drawings phases sweep cases regionmem threads memory"   the parts to run
#   PHASE_RUNS=5      strace'd runs per build and thread count for the phases
#   CHECK_EXE=...     an upright whose output the sweep's drawings must match (up to
#                     CHECK_MAX_REGIONS=10000 regions; one that walks every region is slow)
# Needs: apt-get install valgrind time strace
set -euo pipefail
build=$(cd "$1" && pwd)
reference=${2:-}
exe=$build/upright
gen=$build/bench/upright_gen
floor=$build/bench/upright_floor
pairs=${PAIRS:-11}
reference_runs=${REFERENCE_RUNS:-5}
sweep_runs=${SWEEP_RUNS:-7}
thread_runs=${THREAD_RUNS:-11}
check=${CHECK_EXE:-}
check_max=${CHECK_MAX_REGIONS:-10000}
phase_runs=${PHASE_RUNS:-5}
sections=" ${SECTIONS:-drawings phases sweep cases regionmem threads memory} "
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed DIR INPUT EXE [ARGS]: runs EXE in DIR on a fresh copy of INPUT; prints "wall user sys".
timed() {
  local dir=$1 input=$2
  shift 2
  mkdir -p "$dir"
  cp "$input" "$dir/jwc_temp.txt"
  (
    cd "$dir"
    TIMEFORMAT='%3R %3U %3S'
    { time "$@" >/dev/null 2>"$dir/stderr"; } 2>&1
  )
}

# median FILE COLUMN: the median of a column of numbers (the user+sys sum for column "us").
median() {
  awk -v c="$2" '{ print (c == "us" ? $2 + $3 : $c) }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# peak_rss_kb DIR INPUT EXE: the largest resident set of one run, in kB.
peak_rss_kb() {
  cp "$2" "$1/jwc_temp.txt"
  (cd "$1" && /usr/bin/time -f %M "$3" 2 2>&1 >/dev/null | tail -n 1)
}

# instructions_per_line DIR INPUT EXE LINES: callgrind's count for the whole run over LINES.
instructions_per_line() {
  cp "$2" "$1/jwc_temp.txt"
  (cd "$1" && valgrind --tool=callgrind --trace-children=no --callgrind-out-file=/dev/null \
    "$3" 2 >/dev/null 2>"$1/callgrind.log")
  sed -n 's/.*Collected : //p' "$1/callgrind.log" | awk -v l="$4" '{ printf "%.0f", $1 / l }'
}

# Runs the floor, upright and the reference in turn on fresh copies of INPUT.
rounds() {  # NAME INPUT
  local name=$1 input=$2 i
  for ((i = 1; i <= pairs; ++i)); do
    timed "$work/$name-floor" "$input" "$floor" >>"$work/$name-floor.times"
    timed "$work/$name-upright" "$input" "$exe" 2 >>"$work/$name-upright.times"
    UPRIGHT_THREADS=1 timed "$work/$name-upright-1t" "$input" "$exe" 2 \
      >>"$work/$name-upright-1t.times"
    if [[ -n $reference ]] && ((i <= reference_runs)); then
      timed "$work/$name-reference" "$input" "$reference" 2 >>"$work/$name-reference.times"
    fi
  done
}

report_drawing() {  # LINES
  local lines=$1 name=d$1 input=$work/in-$1.txt size who
  "$gen" 1 "$lines" >"$input"
  size=$(stat -c %s "$input")
  rounds "$name" "$input"
  local floor_wall
  floor_wall=$(median "$work/$name-floor.times" 1)
  printf '== %s lines, %s bytes, scale factor 2: median of %s runs taken in turn\n' \
    "$lines" "$size" "$pairs"
  printf '%-10s %9s %8s %10s %14s %18s\n' build "wall s" "x floor" "user+sys s" "peak RSS" \
    "instructions/line"
  for who in floor upright upright-1t ${reference:+reference}; do
    local wall us rss ipl=- cmd=$exe
    [[ $who == floor ]] && cmd=$floor
    [[ $who == upright-1t ]] && ipl=same
    [[ $who == reference ]] && cmd=$reference
    wall=$(median "$work/$name-$who.times" 1)
    us=$(median "$work/$name-$who.times" us)
    rss=$(peak_rss_kb "$work/$name-$who" "$input" "$cmd")
    if [[ $lines -le 100000 && $who != floor && $ipl != same ]]; then
      ipl=$(instructions_per_line "$work/$name-$who" "$input" "$cmd" "$lines")
    fi
    awk -v w="$who" -v t="$wall" -v f="$floor_wall" -v u="$us" -v r="$rss" -v s="$size" \
      -v i="$ipl" 'BEGIN { printf "%-10s %9.3f %8.2f %10.3f %7.1f MB %4.2fx %18s\n",
        w, t, t / f, u, r / 1024, r * 1024 / s, i }'
  done
  if [[ -n $reference ]]; then
    if cmp -s "$work/$name-upright/jwc_temp.txt" "$work/$name-reference/jwc_temp.txt"; then
      echo "output: byte-identical to the reference"
    else
      echo "output: DIFFERS from the reference"
      exit 1
    fi
  fi
}

# in_turn NAME...: sweep_runs rounds of upright (scale factor 2), each round running it once on
# every $work/NAME.txt in turn, so that the machine's changing load falls alike on every drawing;
# the times go to $work/NAME.times.
in_turn() {
  local i name
  for ((i = 1; i <= sweep_runs; ++i)); do
    for name in "$@"; do
      timed "$work/$name" "$work/$name.txt" "$exe" 2 >>"$work/$name.times"
    done
  done
}

# measure NAME [COMPARE]: for upright's runs on $work/NAME.txt (200 k lines, taken by in_turn),
# its output compared with the CHECK_EXE build's when COMPARE is set; sets wall and user
# (medians) and ipl (instructions per line).
measure() {
  local name=$1 compare=${2:-} input=$work/$1.txt
  if [[ -n $compare ]]; then
    timed "$work/$name-check" "$input" "$check" 2 >/dev/null
    cmp -s "$work/$name/jwc_temp.txt" "$work/$name-check/jwc_temp.txt" ||
      { echo "output of $name: DIFFERS from $check"; exit 1; }
  fi
  wall=$(median "$work/$name.times" 1)
  user=$(median "$work/$name.times" 2)
  ipl=$(instructions_per_line "$work/$name" "$input" "$exe" 200000)
}

sweep() {
  local count counts=(24 1000 10000 100000) compare wall user ipl base_wall='' base_user=''
  local base_ipl=''
  printf '== region sweep: 200000 lines, scale factor 2, median of %s runs taken in turn\n' \
    "$sweep_runs"
  printf '%8s %9s %8s %9s %8s %18s %8s\n' regions "wall s" "x 24" "user s" "x 24" \
    "instructions/line" "x 24"
  for count in "${counts[@]}"; do "$gen" 1 200000 "$count" >"$work/sweep-$count.txt"; done
  in_turn "${counts[@]/#/sweep-}"
  for count in "${counts[@]}"; do
    compare=''
    [[ -n $check ]] && ((count <= check_max)) && compare=yes
    measure "sweep-$count" "$compare"
    base_wall=${base_wall:-$wall}
    base_user=${base_user:-$user}
    base_ipl=${base_ipl:-$ipl}
    awk -v n="$count" -v w="$wall" -v b="$base_wall" -v u="$user" -v c="$base_user" \
      -v i="$ipl" -v d="$base_ipl" 'BEGIN { printf "%8d %9.3f %8.2f %9.3f %8.2f %18d %8.2f\n",
        n, w, w / b, u, u / c, i, i / d }'
  done
  [[ -n $check ]] && echo "output: byte-identical to $check up to $check_max regions"
  return 0
}

# Regions that hold nothing or little (radius 0, 1e-7, -1 or nan) and one region of radius 1e6
# beside many small ones, against the ordinary regions of the same count.
region_cases() {
  local row rows=(5000 5000:zero 5000:tiny 5000:void 20000 20000:dwarf) count kind names=()
  local wall user ipl base_user='' base_ipl=''
  printf '== region cases: 200000 lines, scale factor 2, median of %s runs taken in turn\n' \
    "$sweep_runs"
  printf '%14s %9s %9s %8s %18s %8s\n' regions "wall s" "user s" "x plain" "instructions/line" \
    "x plain"
  for row in "${rows[@]}"; do
    count=${row%%:*} kind=${row#*:}
    [[ $kind == "$count" ]] && kind=''
    "$gen" 1 200000 "$count" $kind >"$work/case-${row/:/-}.txt"
    names+=("case-${row/:/-}")
  done
  in_turn "${names[@]}"
  for row in "${rows[@]}"; do
    count=${row%%:*} kind=${row#*:}
    [[ $kind == "$count" ]] && base_user='' base_ipl=''
    measure "case-${row/:/-}" "${check:+yes}"
    base_user=${base_user:-$user}
    base_ipl=${base_ipl:-$ipl}
    awk -v n="$row" -v w="$wall" -v u="$user" -v c="$base_user" -v i="$ipl" -v d="$base_ipl" \
      'BEGIN { printf "%14s %9.3f %9.3f %8.2f %18d %8.2f\n", n, w, u, u / c, i, i / d }'
  done
  [[ -n $check ]] && echo "output: byte-identical to $check"
  return 0
}

# each_build FUNCTION ARGS...: one line for upright and one for the reference (when there is
# one), each its name and what FUNCTION prints with who and cmd set for it.
each_build() {
  local who cmd
  for who in upright ${reference:+reference}; do
    cmd=$exe
    [[ $who == reference ]] && cmd=$reference
    printf '%-10s' "$who"
    "$@"
    echo
  done
}

# thread_time INPUT: median user+sys of cmd with 2, 8 and 256 threads.
thread_time() {
  local t i
  for t in 2 8 256; do
    for ((i = 1; i <= thread_runs; ++i)); do
      UPRIGHT_THREADS=$t timed "$work/threads-$who" "$1" "$cmd" 2 >>"$work/threads-$who-$t.times"
    done
    printf ' %3s threads %6.3f' "$t" "$(median "$work/threads-$who-$t.times" us)"
  done
}

# thread_memory INPUT: peak RSS of cmd at scale factor 1e300 with 1, 2, 8 and 256 threads.
thread_memory() {
  local t
  for t in 1 2 8 256; do
    cp "$1" "$work/threads-$who/jwc_temp.txt"
    printf ' %3s threads %6.1f MB' "$t" "$(cd "$work/threads-$who" &&
      UPRIGHT_THREADS=$t /usr/bin/time -f %M "$cmd" 1e300 2>&1 >/dev/null | tail -n 1 |
      awk '{ print $1 / 1024 }')"
  done
}

# thread_limited INPUT: whether cmd finishes with 1, 8 and 256 threads under ulimit -v 44000.
thread_limited() {
  local t
  for t in 1 8 256; do
    cp "$1" "$work/threads-$who/jwc_temp.txt"
    printf ' %3s threads: %s' "$t" "$( (cd "$work/threads-$who" && ulimit -v 44000 &&
      UPRIGHT_THREADS=$t "$cmd" 2 >/dev/null 2>&1) && echo done || echo failed)"
  done
}

# thread_rows: the thread counts' cost in time, memory and room, for upright and the reference.
thread_rows() {
  local small=$work/threads-small.txt grows=$work/threads-grows.txt limited=$work/threads-limited.txt
  "$gen" 1 28000 >"$small"
  "$gen" 1 55000 >"$grows"
  "$gen" 1 72000 >"$limited"
  printf '== threads: %s bytes, scale factor 2, user+sys s (median of %s runs)\n' \
    "$(stat -c %s "$small")" "$thread_runs"
  each_build thread_time "$small"
  printf '== threads: %s bytes, scale factor 1e300, peak RSS\n' "$(stat -c %s "$grows")"
  each_build thread_memory "$grows"
  printf '== threads: %s bytes, scale factor 2, ulimit -v 44000\n' "$(stat -c %s "$limited")"
  each_build thread_limited "$limited"
}

# phases DIR INPUT EXE THREADS: the median of each phase over phase_runs strace'd runs, in ms.
phases() {
  local i
  mkdir -p "$1"
  for ((i = 1; i <= phase_runs; ++i)); do
    cp "$2" "$1/jwc_temp.txt"
    (cd "$1" && UPRIGHT_THREADS=$4 strace -f --seccomp-bpf -ttt -T -o "$1/trace" \
      -e trace=openat,read,pread64,write,clone,clone3,fsync,linkat,rename,renameat2 "$3" 2 >/dev/null)
    awk -f "$here/phases.awk" "$1/trace"
  done >"$1/phases"
  for i in 1 2 3 4 5; do
    printf ' %9s' "$(awk -v c="$i" '{ print $c }' "$1/phases" | sort -g |
      awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
  done
}

phase_rows() {
  local input=$work/in-1000000.txt who cmd t
  printf '== phases: 1000000 lines, scale factor 2, ms (median of %s strace runs; first "-": one\n' \
    "$phase_runs"
  printf '   thread starts no worker, and the second pass holds both)\n'
  printf '%-10s %7s %9s %9s %9s %9s %9s\n' build threads read "1st pass" "2nd pass" fsync rename
  for who in upright ${reference:+reference}; do
    cmd=$exe
    [[ $who == reference ]] && cmd=$reference
    for t in 1 2; do
      printf '%-10s %7s' "$who" "$t"
      phases "$work/phases-$who-$t" "$input" "$cmd" "$t"
      echo
    done
  done
}

# large_memory INPUT: cmd's peak RSS on INPUT with 1 and 2 threads, against the file's size.
large_memory() {
  local t size peak
  size=$(stat -c %s "$1")
  mkdir -p "$work/memory-$who"
  for t in 1 2; do
    peak=$(UPRIGHT_THREADS=$t peak_rss_kb "$work/memory-$who" "$1" "$cmd")
    printf ' %s threads %7.1f MB (%.3f x file)' "$t" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$peak" -v s="$size" 'BEGIN { print k * 1024 / s }')"
  done
  rm -f "$work/memory-$who/jwc_temp.txt"
}

# memory_rows: peak memory on a drawing of about 200 MB (5.3 M lines, scale factor 2).
memory_rows() {
  local large=$work/memory-large.txt
  "$gen" 1 5300000 >"$large"
  printf '== memory: %s bytes, scale factor 2, peak RSS\n' "$(stat -c %s "$large")"
  each_build large_memory "$large"
  rm -f "$large"
}

# region_memory: what a region costs in memory. A drawing of a million regions (all its lines
# region circles under "lc9") and the same drawing with that line made "lc8", so that it has none:
# peak RSS of each at 1 and 8 threads, and the difference over the number of regions.
region_memory() {
  local input=$work/million.txt plain=$work/million-plain.txt count t with without
  mkdir -p "$work/million"
  "$gen" 1 1000000 1000000 >"$input"
  sed '0,/^lc9\r$/s//lc8\r/' "$input" >"$plain"
  count=$(awk '/^lc/ { on = ($0 == "lc9\r") } on && /^ci/ { ++n } END { print n }' "$input")
  printf '== region memory: %s bytes, %s regions, scale factor 2, peak RSS\n' \
    "$(stat -c %s "$input")" "$count"
  printf '%-10s %7s %14s %14s %15s\n' build threads "regions" "none" "bytes a region"
  for who in upright ${reference:+reference}; do
    local cmd=$exe
    [[ $who == reference ]] && cmd=$reference
    for t in 1 8; do
      with=$(UPRIGHT_THREADS=$t peak_rss_kb "$work/million" "$input" "$cmd")
      without=$(UPRIGHT_THREADS=$t peak_rss_kb "$work/million" "$plain" "$cmd")
      awk -v w="$who" -v t="$t" -v a="$with" -v b="$without" -v n="$count" \
        'BEGIN { printf "%-10s %7s %11.1f MB %11.1f MB %15.0f\n", w, t, a / 1024, b / 1024,
          (a - b) * 1024 / n }'
    done
  done
}

# section NAME: whether SECTIONS names it.
section() { [[ $sections == *" $1 "* ]]; }

if section drawings || section phases; then
  section drawings && report_drawing 100000
  if section drawings; then report_drawing 1000000; else "$gen" 1 1000000 >"$work/in-1000000.txt"; fi
fi
section phases && phase_rows
section sweep && sweep
section cases && region_cases
section regionmem && region_memory
section threads && thread_rows
section memory && memory_rows
