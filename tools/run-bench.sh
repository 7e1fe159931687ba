#!/usr/bin/env bash
# Runs every benchmark program of a build folder (bench_* in it or in its bench/ folder) one
# after the other, so they do not compete for the processor, and prints their results. A benchmark
# that compares itself with an outside tool prints that comparison itself.
#   tools/run-bench.sh [build folder] [extra Google Benchmark arguments...]
set -uo pipefail
build=${1:-build}
shift || true
if [ ! -d "$build" ]; then
  echo "run-bench: no build folder '$build'" >&2
  exit 2
fi
shopt -s nullglob
benches=()
for program in "$build"/bench_* "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  case "$(basename "$program")" in *.*) continue ;; esac # build leftovers, not programs
  benches+=("$program")
done
if [ ${#benches[@]} -eq 0 ]; then
  echo "run-bench: no bench_* programs in '$build' (is Google Benchmark installed?)" >&2
  exit 2
fi
failed=0
for program in "${benches[@]}"; do
  echo "=== $(basename "$program")"
  if ! "$program" "$@"; then
    echo "run-bench: $(basename "$program") failed" >&2
    failed=1
  fi
  echo
done
exit $failed
