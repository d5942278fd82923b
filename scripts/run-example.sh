#!/usr/bin/env bash
# Installs what the build needs, builds QvexBatch and runs the bundled example
# job in a fresh copy of its folder (build/example-run/). Prints the job's
# exit code and its error stream; the listings stay in the job folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target QvexBatch

job="$top/build/example-run"
rm -rf "$job"
cp -r "$top/examples/minimal" "$job"
set +e
"$top/build/batch/QvexBatch" -d "$job/" -f input.dat
code=$?
set -e
echo "QvexBatch exit code: $code"
echo "--- $job/stderr"
cat "$job/stderr"
for f in check output stderr; do
  [ -f "$job/$f" ] || { echo "missing listing $job/$f"; exit 1; }
done
