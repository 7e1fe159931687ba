#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each for FUZZ_SECONDS
# (default 60) on a copy of its seed corpus (fuzz/corpus/<name>/; the tree is never written).
# Prints one line per target with its run count; a crash, hang, leak or sanitizer report stops
# with the target's output and the input that did it, kept in <build>/artifacts/.
#   tools/run-fuzz.sh [build folder]       FUZZ_SECONDS=5 FUZZ_TARGETS="sidecar queue" to narrow
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"settings format previous_settings sidecar queue schedule release naming_rule audio_wav audio_mp3 web_request json_body"}
cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}

cmake -S . -B "$build" -DORVA_FUZZ=ON -DORVA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzz_all

work=$(mktemp -d /tmp/orva-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
failed=0
for t in $targets; do
  mkdir -p "$work/$t"
  log="$work/$t.log"
  # Audio files are decoded whole: a longer input only costs time.
  maxlen=4096
  case $t in audio_*) maxlen=65536 ;; esac
  if TMPDIR="$work" "$build/fuzz/fuzz_$t" "$work/$t" "fuzz/corpus/$t" -max_total_time="$seconds" \
       -timeout=10 -rss_limit_mb=2048 -max_len=$maxlen -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    printf 'fuzz_%-18s %10s runs in %ss\n' "$t" "${runs:-?}" "$seconds"
  else
    failed=1
    echo "fuzz_$t FAILED:"
    tail -60 "$log"
  fi
done
exit $failed
