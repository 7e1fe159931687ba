#!/usr/bin/env bash
# Runs every benchmark program of a build folder (bench_* in it or in its bench/ folder) one
# after the other, so they do not compete for the processor, and prints their results. A benchmark
# that compares itself with an outside tool or a goal prints that comparison itself:
#   bench_compress  MP3 and IMA ADPCM writers against lame and ffmpeg (throughput ratios)
#   bench_codecs    Opus and FLAC writers against opusenc and flac (throughput, size), and the
#                   size of an hour of speech per format
#   bench_engine    64 channels on 21 virtual devices at 48 kHz into a tmpfs folder in simulated
#                   time: engine CPU-seconds per hour of audio, allocations per capture pass
#   bench_split     the capture split against memcpy of the same bytes (throughput ratios)
#   bench_queue     the compression queue on a backlog of 200 one-minute recordings with 1, 2
#                   and N workers (speed-up over one worker)
# ORVA_BENCH_MINUTES shortens or lengthens the long runs (bench_compress: minutes of the test
# recording, default 10; bench_codecs likewise; bench_engine: simulated minutes, default 30).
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
# A program that failed to build would otherwise just be missing from the results.
for expected in bench_compress bench_codecs bench_engine bench_split; do
  found=0
  for program in "${benches[@]}"; do
    [ "$(basename "$program")" = "$expected" ] && found=1
  done
  [ $found -eq 1 ] || echo "run-bench: $expected is not built in '$build'" >&2
done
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
