#!/usr/bin/env bash
# Builds the fuzz targets and runs them on their seed corpora with the dictionary.
#
#   fuzz/run.sh SECONDS [TARGET...]     TARGET: run, number, split (default: all three)
#
# The seconds are shared equally by the targets, which run one after the other. New inputs
# are kept in build-fuzz/corpus/TARGET for the next run; an input that crashes, leaks, hangs
# (10 s) or fails a check is saved to build-fuzz/findings/ and the script exits 1 after
# the remaining targets have run. FUZZ_JOBS=N runs N fuzzing processes per target.
set -uo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [run|number|split]..." >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(run number split)

cmake --workflow --preset fuzz >/dev/null || { echo "fuzz/run.sh: build failed" >&2; exit 1; }

build=build-fuzz
per_target=$((seconds / ${#targets[@]}))
((per_target < 1)) && per_target=1
jobs=${FUZZ_JOBS:-1}
failed=()
for target in "${targets[@]}"; do
  exe=$build/fuzz/fuzz_$target
  [[ -x $exe ]] || { echo "fuzz/run.sh: no target '$target'" >&2; exit 2; }
  mkdir -p "$build/corpus/$target" "$build/findings"
  log=$build/fuzz-$target.log
  echo "== fuzz_$target: ${per_target}s, $jobs process(es), log $log"
  options=(-dict=fuzz/upright.dict -max_total_time="$per_target" -timeout=10
           -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/findings/$target-")
  ((jobs > 1)) && options+=(-fork="$jobs")
  "$exe" "${options[@]}" "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  # The last progress line: executions, coverage and speed (the fork mode has no final stats).
  grep -E '^#[0-9]+' "$log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if ((status != 0)); then
    failed+=("$target")
    grep -E 'FINDING|ERROR|SUMMARY|Test unit written' "$log" | head -20
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz/run.sh: findings in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
echo "fuzz/run.sh: no findings"
