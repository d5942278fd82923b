#!/bin/sh
# Runs the example job examples/transient-step in the window Velquorant,
# offscreen, and saves a picture of the window after the job's end.
#   scripts/velquorant-screenshot.sh [picture.png] [build folder]
# The picture defaults to docs/velquorant-window.png.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-"$top/docs/velquorant-window.png"}
build=${2:-"$top/build"}
tool="$build/gui/velquorant-screenshot"
if [ ! -x "$tool" ]; then
  echo "velquorant-screenshot is not built in $build (it needs Qt 6 Widgets)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/transient-step/job.json" "$top/examples/transient-step/pre_geom" "$work/"
case "$picture" in /*) ;; *) picture="$(pwd)/$picture" ;; esac
QT_QPA_PLATFORM=offscreen OMP_WAIT_POLICY=PASSIVE "$tool" "$work/job.json" "$picture"
echo "window after the job: $picture"
