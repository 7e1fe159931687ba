#!/usr/bin/env bash
# `make run`: opens the window when a display is available, otherwise runs the engine headless.
#
# On a machine where no sound server can be reached (a fresh container, a headless box), ORVA
# would find no capture devices at all. Then this starts a private demo server first
# (tools/test-sound-server.sh) with two sources that speak a sentence now and then, so that a
# newcomer sees devices, levels and voice-activated recordings. The demo server is stopped when
# ORVA exits, however it exits.
set -euo pipefail
bin=${1:-build/orva}
here=$(cd "$(dirname "$0")" && pwd)
demo_dir=

stop_demo() {
    if [ -n "$demo_dir" ]; then
        "$here/test-sound-server.sh" stop "$demo_dir/server" || true
        rm -rf "$demo_dir"
        demo_dir=
    fi
}

# One demo sentence as a WAV file followed by a pause, so voice activation has something to
# start and stop on. Without espeak-ng a tone burst stands in for the speech.
make_demo_sound() {
    local out=$1 text=$2 pause=$3
    if command -v espeak-ng >/dev/null 2>&1 && espeak-ng -w "$out.speech.wav" "$text" 2>/dev/null; then
        sox -V1 "$out.speech.wav" -r 44100 -c 2 "$out" norm -3 pad 0 "$pause"
    else
        sox -V1 -n -r 44100 -c 2 -b 16 "$out" synth 2 sine 600 vol 0.4 pad 0 "$pause"
    fi
}

start_demo() {
    if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v sox >/dev/null 2>&1; then
        echo "No sound server is running and pulseaudio or sox is missing: ORVA will find no devices."
        return 0
    fi
    demo_dir=$(mktemp -d /tmp/orva-demo.XXXXXX)
    local env_lines
    if ! env_lines=$("$here/test-sound-server.sh" start "$demo_dir/server" 2); then
        echo "Could not start the demo sound server; ORVA will find no devices."
        stop_demo
        return 0
    fi
    eval "$env_lines"
    make_demo_sound "$demo_dir/voice0.wav" \
        "This is ORVA demo source one. Voice activation records while I speak, and stops when I pause." 3
    make_demo_sound "$demo_dir/voice1.wav" "Demo source two. Testing, one, two, three." 5
    "$here/test-sound-server.sh" play "$demo_dir/server" 0 "$demo_dir/voice0.wav" loop >/dev/null
    "$here/test-sound-server.sh" play "$demo_dir/server" 1 "$demo_dir/voice1.wav" loop >/dev/null
    echo "No sound server was found: ORVA records from a private demo server (sources mic0 and mic1)."
}

if ! pactl info >/dev/null 2>&1; then
    trap stop_demo EXIT
    # A trapped signal is back to its default in ORVA itself, which closes in order on it; the
    # launcher waits for that and then stops the demo server.
    trap 'stop_demo; exit 130' INT
    trap 'stop_demo; exit 143' TERM
    start_demo
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    args=()
else
    echo "No display: running ORVA headless (Ctrl+C closes it in order)."
    args=(--headless)
fi
if [ -z "$demo_dir" ]; then
    exec "$bin" "${args[@]}"
fi
status=0
"$bin" "${args[@]}" || status=$?
exit "$status"
