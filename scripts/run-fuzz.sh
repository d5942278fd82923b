#!/usr/bin/env bash
# Builds the libFuzzer targets of the input readers with clang (in build-fuzz,
# or QVX_FUZZ_BUILD_DIR) and runs each for a bounded time.
#
#   scripts/run-fuzz.sh [seconds per target] [target ...]
#
# Defaults: 60 seconds, every target (fuzz/CMakeLists.txt). Each target
# starts from its committed seeds (fuzz/corpus/<target>) and the inputs it
# found in earlier runs (<build>/corpus/<target>, where new ones are kept);
# its log is <build>/logs/<target>.log. QVX_FUZZ_FORK=n runs n fuzzing
# processes per target. Any crash, sanitizer report, hang (an input taking
# over 10 s) or exception outside the failure protocol stops that target,
# leaves the input in <build>/artifacts/<target>/ and makes the script fail
# after the other targets have run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QVX_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${1:-60}"
shift || true

"$top/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DQVX_FUZZ=ON -DQVX_BUILD_TESTS=OFF \
  -DQVX_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for program in "$build"/fuzz/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi

# Each fuzzing process is single-threaded: the targets run side by side,
# QVX_FUZZ_JOBS at a time (default: a quarter of the processors, at least 1),
# so the whole pass takes a few rounds of the per-target time.
jobs="${QVX_FUZZ_JOBS:-$(( $(nproc) / 4 ))}"
[ "$jobs" -ge 1 ] || jobs=1
results="$build/results"
rm -rf "$results"
mkdir -p "$results"

run_target() {
  local target="$1"
  local program="$build/fuzz/fuzz_$target"
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$build/artifacts/$target/")
  [ -f "$top/fuzz/dict/$target.dict" ] && options+=(-dict="$top/fuzz/dict/$target.dict")
  # A forked run otherwise passes over out-of-memory inputs and timeouts.
  [ -n "${QVX_FUZZ_FORK:-}" ] &&
    options+=(-fork="$QVX_FUZZ_FORK" -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0)
  local log="$build/logs/$target.log"
  # Every input the run leaves as an artifact is a finding, whatever the
  # fuzzer's exit code says.
  local before after status=0
  before=$(find "$build/artifacts/$target" -type f | wc -l)
  "$program" "${options[@]}" "$build/corpus/$target" "$top/fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  after=$(find "$build/artifacts/$target" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$after" -eq "$before" ]
  then
    # A single process reports its total in the final stats; fork mode only in
    # its progress lines ("#<inputs>: cov: ...").
    local runs coverage
    runs=$({ grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true; } | grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$runs" ] || runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tail -1 | tr -d '#')
    coverage=$({ grep -o 'cov: [0-9]* ft: [0-9]*' "$log" || true; } | tail -1)
    echo "fuzz_$target: ${runs:-?} inputs, ${coverage:-no coverage line}, no finding" >"$results/$target.ok"
  else
    {
      echo "fuzz_$target: FINDING (exit $status, $((after - before)) new artifacts), see $log and" \
        "$build/artifacts/$target/"
      tail -n 40 "$log"
    } >"$results/$target.failed"
  fi
}

for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
done
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait || true

failed=()
for target in "${targets[@]}"; do
  if [ -f "$results/$target.ok" ]; then
    cat "$results/$target.ok"
  else
    [ -f "$results/$target.failed" ] && cat "$results/$target.failed" >&2 ||
      echo "fuzz_$target: no result (the run did not finish)" >&2
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz findings in: ${failed[*]}" >&2; exit 1; }
