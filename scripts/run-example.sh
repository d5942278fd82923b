#!/usr/bin/env bash
# Installs what the build needs, builds QvexBatch and runs the bundled
# magnetostatic job examples/busbar in a fresh copy of its folder
# (build/example-run/). Prints what the job computed and ends with the job's
# own exit code; the listings stay in the job folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target QvexBatch

job="$top/build/example-run"
rm -rf "$job"
cp -r "$top/examples/busbar" "$job"
set +e
(cd "$job" && "$top/build/batch/QvexBatch" -f job.json)
code=$?
set -e
echo "QvexBatch exit code: $code (job folder $job)"
if [ "$code" -ne 0 ]; then
  cat "$job/stderr"
  exit "$code"
fi
output="$job/output"
# The listing's own lines, then the mean flux density through the 1 x 1 cm
# loop between bar and plate (flux / 1e-4 m^2).
grep -m1 "Total number of ICCG" "$output"
awk '/Total magnetic energy in regions/ {on = 1; next} on && $1 == "Total" {print "Magnetic energy (J): " $2; exit}' "$output"
awk '/Magnetic fluxes of flux loops/ {on = 1; next} on && $1 == 1 {
       printf "Flux through the loop (Wb): %s   mean Bz over its 1 cm^2 (T): %.5e\n", $2, $2 / 1e-4; exit}' "$output"
exit "$code"
