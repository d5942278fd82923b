#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the test suite.
# Extra arguments are passed to cmake's configure step (for example
# -DQVX_SANITIZE=ON with a separate build folder given by QVX_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QVX_BUILD_DIR:-$top/build}"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
# The tests run side by side and each job takes every core: threads that
# spin while they wait for work would take the cores from the other tests
# (the longest jobs then run 50 times slower).
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-PASSIVE}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
