#!/usr/bin/env bash
# A private, headless PulseAudio server for the test suite and the demo, kept entirely inside one
# folder so the machine's own sound server (if any) is never touched.
#
#   test-sound-server.sh start DIR N [cold]
#                                         start a server with N clock-paced capture sources and print
#                                         the lines that reach it (with "cold", the sinks are left
#                                         at their default latency, see write_config):
#                                           export XDG_RUNTIME_DIR=DIR/runtime
#                                           export PULSE_SERVER=unix:DIR/runtime/pulse/native
#                                           export ORVA_SOUND_PID=<server pid>
#   test-sound-server.sh stop DIR         stop the players and the server started in DIR
#   test-sound-server.sh play DIR n FILE [loop]
#                                         play FILE into source n (once, or over and over with
#                                         "loop") in the background; prints the player's pid
#
# Source n is "micN": a remap of the monitor of the null sink "devN". A null sink is paced by the
# server's clock, so micN delivers audio in real time, silence while nothing plays into devN. The
# sink "out" is there for playback; its monitor "out.monitor" lets a test record what it played.
# mic0 is the default source and out the default sink.
#
# The server is PulseAudio, or PipeWire with wireplumber and pipewire-pulse when the environment
# says ORVA_TEST_SERVER=pipewire; clients reach either the same way.
set -euo pipefail

die() { echo "test-sound-server: $*" >&2; exit 1; }

usage() {
    sed -n '4,15p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# True while the process exists and is not a zombie waiting for its parent.
alive() {
    local pid=$1 state
    [ -r "/proc/$pid/stat" ] || return 1
    state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# True when pid is still the process this folder started (pids can be reused once it ended).
ours() {
    local pid=$1 expect=$2
    alive "$pid" && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$expect"
}

server_env() {
    local dir=$1
    export XDG_RUNTIME_DIR="$dir/runtime"
    export PULSE_SERVER="unix:$dir/runtime/pulse/native"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$dir/config"
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
}

# Ends a process group we started (players run in their own session), gently first.
end_group() {
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 20); do alive "$pid" || return 0; sleep 0.05; done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
}

# A null sink left to itself renders two seconds at a time, so a recorder that connects to its
# monitor can wait up to two seconds for its first byte. A short-latency loopback from each sink's
# monitor back into the sink keeps the sink at a short latency for good; it carries only the channel
# aux0, which neither side has and which is not remixed, so it adds nothing but silence (no echo).
# One suspend/resume then makes the sink start afresh at that latency; from then on a new recorder
# gets audio at once. A "cold" server leaves this out, to test how the recorder copes with a
# source that is slow to deliver its first audio.
write_config() {
    local dir=$1 n=$2 cold=$3 i
    {
        echo "load-module module-native-protocol-unix auth-anonymous=1"
        for ((i = 0; i < n; i++)); do
            echo "load-module module-null-sink sink_name=dev$i sink_properties=device.description=ORVA-test-feed-$i"
            [ "$cold" = cold ] ||
                echo "load-module module-loopback source=dev$i.monitor sink=dev$i channels=1 channel_map=aux0 remix=false latency_msec=30 source_dont_move=true sink_dont_move=true"
            echo "load-module module-remap-source master=dev$i.monitor source_name=mic$i source_properties=device.description=ORVA-test-source-$i"
        done
        echo "load-module module-null-sink sink_name=out sink_properties=device.description=ORVA-test-output"
        echo "load-module module-loopback source=out.monitor sink=out channels=1 channel_map=aux0 remix=false latency_msec=30 source_dont_move=true sink_dont_move=true"
        for sink in $(seq -f 'dev%g' 0 $((n - 1))) out; do
            echo "suspend-sink $sink 1"
            echo "suspend-sink $sink 0"
        done
        if [ "$n" -gt 0 ]; then echo "set-default-source mic0"; fi
        echo "set-default-sink out"
    } >"$dir/server.pa"
}

# Every process a server folder started, one "pid marker" line each in start order (the marker is
# a word of its command line, so a reused pid is never taken for ours). The last one is the
# server the clients talk to.
record_process() { echo "$2 $3" >>"$1/server.pids"; }

main_pid() { [ -f "$1/server.pids" ] && tail -n 1 "$1/server.pids" | cut -d' ' -f1; }

server_running() {
    local dir=$1 pid marker
    [ -f "$dir/server.pids" ] || return 1
    read -r pid marker < <(tail -n 1 "$dir/server.pids")
    ours "$pid" "$marker"
}

# Ends every process of the folder, the last started first, gently first.
end_processes() {
    local dir=$1 pid marker
    [ -f "$dir/server.pids" ] || return 0
    while read -r pid marker; do
        ours "$pid" "$marker" || continue
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do alive "$pid" || break; sleep 0.05; done
        alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
        for _ in $(seq 1 40); do alive "$pid" || break; sleep 0.05; done
    done < <(tac "$dir/server.pids")
    rm -f "$dir/server.pids"
}

# Waits until the server answers; false after 10 s or when its process ended.
wait_for_answer() {
    local dir=$1 pid=$2
    for _ in $(seq 1 200); do
        alive "$pid" || return 1
        (server_env "$dir"; pactl info >/dev/null 2>&1) && return 0
        sleep 0.05
    done
    return 1
}

start_pulseaudio() {
    local dir=$1 n=$2 cold=$3 pid
    write_config "$dir" "$n" "$cold"
    (
        server_env "$dir"
        # Its own session, so a Ctrl+C in the terminal reaches ORVA but not the server ORVA
        # records from; the launcher stops it afterwards.
        exec setsid pulseaudio -n --daemonize=no --system=no --use-pid-file=no \
            --exit-idle-time=-1 --disallow-exit --high-priority=no --realtime=no --no-cpu-limit \
            --log-target=stderr --log-level=notice -F "$dir/server.pa" \
            </dev/null >>"$dir/pulse.log" 2>&1
    ) &
    pid=$!
    record_process "$dir" "$pid" "$dir/server.pa"
    if ! wait_for_answer "$dir" "$pid"; then
        tail -n 20 "$dir/pulse.log" >&2 || true
        end_processes "$dir"
        die "pulseaudio did not start (log: $dir/pulse.log)"
    fi
}

# Runs a command until it succeeds, for at most 5 s; its last error is shown.
retry() {
    local _
    for _ in $(seq 1 100); do "$@" 2>/dev/null && return 0; sleep 0.05; done
    "$@"
}

# PipeWire with its session manager and its PulseAudio service, as desktops run it, but in the
# folder's own runtime directory and with a session bus of its own (wireplumber needs one; no
# systemd). The same sources are made through the PulseAudio service. PipeWire's null sinks do
# not keep a recorder waiting for their first audio, so there is no warm-up, and "cold" changes
# nothing.
start_pipewire() {
    local dir=$1 n=$2 pid bus prog i
    (
        server_env "$dir"
        bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile) ||
            die "cannot start a session bus for wireplumber"
        export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
        record_process "$dir" "$(echo "$bus" | sed -n 2p)" dbus-daemon
        for prog in pipewire wireplumber pipewire-pulse; do
            setsid "$prog" </dev/null >>"$dir/$prog.log" 2>&1 &
            record_process "$dir" "$!" "$prog"
            if [ "$prog" = pipewire ]; then
                for _ in $(seq 1 100); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.05; done
            fi
        done
    )
    pid=$(main_pid "$dir")
    if ! wait_for_answer "$dir" "$pid"; then
        tail -n 20 "$dir/pipewire.log" "$dir/pipewire-pulse.log" >&2 || true
        end_processes "$dir"
        die "pipewire did not start (logs: $dir/pipewire*.log)"
    fi
    (
        server_env "$dir"
        for ((i = 0; i < n; i++)); do
            pactl load-module module-null-sink sink_name=dev$i sink_properties=device.description=ORVA-test-feed-$i
            pactl load-module module-remap-source master=dev$i.monitor source_name=mic$i \
                source_properties=device.description=ORVA-test-source-$i
        done
        pactl load-module module-null-sink sink_name=out sink_properties=device.description=ORVA-test-output
        # The nodes appear a moment after their modules are loaded.
        for _ in $(seq 1 100); do
            pactl list short sinks | grep -q $'\tout\t' &&
                { [ "$n" -eq 0 ] || pactl list short sources | grep -q $'\tmic'$((n - 1))$'\t'; } && break
            sleep 0.05
        done
        # The defaults live in wireplumber's metadata: until wireplumber has made it, the
        # PulseAudio service answers "Not supported".
        if [ "$n" -gt 0 ]; then retry pactl set-default-source mic0; fi
        retry pactl set-default-sink out
    ) >/dev/null || { end_processes "$dir"; die "could not make the test devices on pipewire"; }
}

cmd_start() {
    [ $# -eq 2 ] || [ $# -eq 3 ] || usage
    local dir=$1 n=$2 cold=${3:-} server=${ORVA_TEST_SERVER:-pulseaudio}
    [ -z "$cold" ] || [ "$cold" = cold ] || die "start takes 'cold' or nothing after the count"
    [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -le 64 ] || die "source count must be 0..64, not '$n'"
    [ "$server" = pulseaudio ] || [ "$server" = pipewire ] ||
        die "ORVA_TEST_SERVER must be pulseaudio or pipewire, not '$server'"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    ! server_running "$dir" || die "a server already runs in $dir (pid $(main_pid "$dir"))"
    # A unix socket path must fit in 108 bytes.
    [ ${#dir} -le 80 ] || die "folder path too long for a socket: $dir"
    mkdir -p "$dir/runtime" "$dir/home" "$dir/config"
    chmod 700 "$dir/runtime"
    : >"$dir/players"
    # What is left of a server whose main process was killed (on PipeWire: the daemon, the
    # session manager and their bus) ends first; a new set beside it could not take PipeWire's
    # socket and would leave its service talking to the old daemon.
    end_processes "$dir"
    "start_$server" "$dir" "$n" "$cold"
    echo "export XDG_RUNTIME_DIR=$dir/runtime"
    echo "export PULSE_SERVER=unix:$dir/runtime/pulse/native"
    echo "export ORVA_SOUND_PID=$(main_pid "$dir")"
}

cmd_stop() {
    [ $# -eq 1 ] || usage
    local dir=$1 pid
    [ -d "$dir" ] || return 0
    dir=$(cd "$dir" && pwd)
    if [ -f "$dir/players" ]; then
        while read -r pid; do
            [ -n "$pid" ] && alive "$pid" && end_group "$pid"
        done <"$dir/players"
        : >"$dir/players"
    fi
    end_processes "$dir"
    rm -rf "$dir/runtime"
}

# Plays a file into a sink over and over. It waits for each paplay itself and ends the current
# one when told to stop, so stopping the loop never leaves an orphaned player behind.
cmd_loop() {
    local sink=$1 file=$2 player=
    trap '[ -n "$player" ] && kill "$player" 2>/dev/null; wait; exit 0' TERM INT
    while :; do
        paplay --device="$sink" "$file" &
        player=$!
        wait "$player" || exit 0
    done
}

cmd_play() {
    [ $# -eq 3 ] || [ $# -eq 4 ] || usage
    local dir=$1 n=$2 file=$3 mode=${4:-once} pid
    [[ "$n" =~ ^[0-9]+$ ]] || die "source number must be a number, not '$n'"
    [ -r "$file" ] || die "cannot read $file"
    [ "$mode" = once ] || [ "$mode" = loop ] || die "play mode must be 'loop' or nothing"
    [ -d "$dir" ] || die "no server folder $dir"
    dir=$(cd "$dir" && pwd)
    server_running "$dir" || die "no server runs in $dir"
    file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
    (
        server_env "$dir"
        if [ "$mode" = loop ]; then
            exec setsid "$0" _loop "dev$n" "$file" \
                </dev/null >>"$dir/players.log" 2>&1
        else
            exec setsid paplay --device="dev$n" "$file" </dev/null >>"$dir/players.log" 2>&1
        fi
    ) &
    pid=$!
    echo "$pid" >>"$dir/players"
    echo "$pid"
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
start) cmd_start "$@" ;;
stop) cmd_stop "$@" ;;
play) cmd_play "$@" ;;
_loop) cmd_loop "$@" ;;
*) usage ;;
esac
