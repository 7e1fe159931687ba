#!/usr/bin/env bash
# Runs the whole suite of a build folder. Tests that need a sound server start their own private
# PulseAudio (tools/test-sound-server.sh), so nothing outside this folder is touched.
set -euo pipefail
build=${1:-build}
export ORVA_TEST_TMP=$(mktemp -d /tmp/orva-tests.XXXXXX)
# The private PostgreSQL runs as an unprivileged user, which must pass through this folder.
chmod 711 "$ORVA_TEST_TMP"
trap 'rm -rf "$ORVA_TEST_TMP"' EXIT
# Under ThreadSanitizer the Qt and PulseAudio libraries, which are not instrumented, need their
# suppressions; child processes (the program itself in end-to-end tests) inherit them.
export TSAN_OPTIONS="suppressions=$(pwd)/tools/tsan.supp ${TSAN_OPTIONS:-}"
# Under AddressSanitizer, what the C library keeps for good is not counted as a leak.
export LSAN_OPTIONS="suppressions=$(pwd)/tools/lsan.supp ${LSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
