#!/usr/bin/env bash
# Runs the whole suite of a build folder. Tests that need a sound server start their own private
# PulseAudio (tools/test-sound-server.sh), so nothing outside this folder is touched.
set -euo pipefail
build=${1:-build}
export ORVA_TEST_TMP=$(mktemp -d /tmp/orva-tests.XXXXXX)
trap 'rm -rf "$ORVA_TEST_TMP"' EXIT
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
