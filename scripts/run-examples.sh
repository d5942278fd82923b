#!/usr/bin/env bash
# Runs every job of examples/ (each folder with a job.json) with QvexBatch in
# a fresh copy under build/examples-run/ and fails when any job ends with a
# non-zero exit code or leaves a non-empty "stderr". Usage:
#   scripts/run-examples.sh [QvexBatch]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$top/build/batch/QvexBatch"}
[ -x "$program" ] || { echo "run-examples: no program $program (build first)"; exit 1; }
# The jobs run in their own folders.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
out="$top/build/examples-run"
rm -rf "$out"
mkdir -p "$out"
failed=0
for job in "$top"/examples/*/job.json; do
  name=$(basename "$(dirname "$job")")
  cp -r "$(dirname "$job")" "$out/$name"
  ( cd "$out/$name" && "$program" -f job.json >console 2>&1 )
  code=$?
  if [ "$code" -ne 0 ] || [ -s "$out/$name/stderr" ]; then
    echo "FAILED  $name (exit code $code)"
    cat "$out/$name/stderr" 2>/dev/null
    failed=1
  else
    echo "ok      $name"
  fi
done
exit $failed
