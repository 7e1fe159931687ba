#!/usr/bin/env bash
# Runs the whole suite of a build folder. Tests that need a sound server start their own private
# PulseAudio (tools/test-sound-server.sh), so nothing outside this folder is touched.
set -euo pipefail
build=${1:-build}
export ORVA_TEST_TMP=$(mktemp -d /tmp/orva-tests.XXXXXX)
trap 'rm -rf "$ORVA_TEST_TMP"' EXIT
# Under ThreadSanitizer the Qt and PulseAudio libraries, which are not instrumented, need their
# suppressions; child processes (the program itself in end-to-end tests) inherit them.
export TSAN_OPTIONS="suppressions=$(pwd)/tools/tsan.supp ${TSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
