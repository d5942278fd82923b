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

failed=()
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  [ -x "$program" ] || { echo "no fuzz target $target" >&2; exit 2; }
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target/")
  [ -f "$top/fuzz/dict/$target.dict" ] && options+=(-dict="$top/fuzz/dict/$target.dict")
  # A forked run otherwise passes over out-of-memory inputs and timeouts.
  [ -n "${QVX_FUZZ_FORK:-}" ] &&
    options+=(-fork="$QVX_FUZZ_FORK" -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0)
  log="$build/logs/$target.log"
  # Every input the run leaves as an artifact is a finding, whatever the
  # fuzzer's exit code says.
  before=$(find "$build/artifacts/$target" -type f | wc -l)
  status=0
  "$program" "${options[@]}" "$build/corpus/$target" "$top/fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  after=$(find "$build/artifacts/$target" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$after" -eq "$before" ]
  then
    # A single process reports its total in the final stats; fork mode only in
    # its progress lines ("#<inputs>: cov: ...").
    runs=$({ grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true; } | grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$runs" ] || runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tail -1 | tr -d '#')
    coverage=$({ grep -o 'cov: [0-9]* ft: [0-9]*' "$log" || true; } | tail -1)
    echo "fuzz_$target: ${runs:-?} inputs, ${coverage:-no coverage line}, no finding"
  else
    echo "fuzz_$target: FINDING (exit $status, $((after - before)) new artifacts), see $log and" \
      "$build/artifacts/$target/" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz findings in: ${failed[*]}" >&2; exit 1; }
