#!/usr/bin/env bash
# Kills the real program with SIGKILL at random moments of recording and compression, RUNS
# times in a row (50 unless given), against a private PulseAudio server, and checks after every
# kill and restart that each WAV and MP3 file plays, each sidecar reads with the right status,
# and the compression queue neither repeats nor loses a recording. The suite runs the same
# test with a few kills; this is the long version.
#
#   tools/fault-kill-loop.sh [build folder]      RUNS=50 SEED=<n> to repeat a run's moments
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
binary="$build/tests/test_system"
if [[ ! -x $binary ]]; then
    echo "Build the program and the tests first: cmake --build $build --target orva test_system" >&2
    exit 2
fi
export ORVA_TEST_TMP=$(mktemp -d /tmp/orva-kill-loop.XXXXXX)
trap 'rm -rf "$ORVA_TEST_TMP"' EXIT
export ORVA_KILL_RUNS=${RUNS:-50}
[[ -n ${SEED:-} ]] && export ORVA_KILL_SEED=$SEED
started=$(date +%s)
status=0
"$binary" --gtest_filter='KillLoop.*' || status=$?
echo "fault-kill-loop: $ORVA_KILL_RUNS kills, $(($(date +%s) - started)) s, $([[ $status == 0 ]] && echo passed || echo FAILED)"
exit $status
