#!/usr/bin/env bash
# Runs every benchmark program of a build folder, one after another. Each prints its own
# side-by-side comparison with the outside tool doing the same work.
set -euo pipefail
build=${1:-build}
status=0
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || status=1
done
exit $status
