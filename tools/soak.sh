#!/usr/bin/env bash
# A long unattended run of the real recorder, to show that nothing grows and nothing is lost.
#
#   tools/soak.sh [BUILD_DIR]        (default build)
#
#   SOAK_MINUTES        how long to record (default 120)
#   SOAK_CHECK_MINUTES  how often to take figures and check the files (default 5)
#   SOAK_DIR            where the run keeps its server, settings and recordings (default: a new
#                       folder under /tmp, kept afterwards for inspection)
#   SOAK_RESUME=1       take up the watch of a run in SOAK_DIR whose program still records (after
#                       this script itself was stopped); the run still ends SOAK_MINUTES after it began
#
# The program records all 64 channels it can hold: 16 clock-paced sources of a private PulseAudio
# server, each split into left, right, mono mix and stereo, half of them by hand and half by voice
# activation, with one-minute splits and MP3 compression. Every source plays a tone burst and a
# pause over and over, so voice-activated files start and stop all the time.
#
# At every check it records the program's resident memory, open file descriptors and threads,
# checks every compressed file finished since the last check with ffprobe, and notes the queue
# length. At the end it stops the program in order, waits for the queue to drain, and checks that
# every recording is valid. Figures go to SOAK_DIR/figures.md; the exit code is 0 only when every
# file was valid, the queue drained and memory, descriptors and threads stayed level.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
minutes=${SOAK_MINUTES:-120}
check_every=${SOAK_CHECK_MINUTES:-5}
dir=${SOAK_DIR:-$(mktemp -d /tmp/orva-soak.XXXXXX)}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sources=16
base="$dir/data/Quennick/ORVA/2.0/"
figures="$dir/figures.md"
orva_pid=

cleanup() {
    [ -n "$orva_pid" ] && kill -TERM "$orva_pid" 2>/dev/null && wait "$orva_pid" 2>/dev/null || true
    "$here/test-sound-server.sh" stop "$dir/server" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Each start logs to its own file, so waiting for a line never sees an earlier start's.
runs=$(find "$dir" -maxdepth 1 -name 'orva.out.*' | wc -l) # ls would fail a new run under pipefail
start_orva() {
    runs=$((runs + 1))
    out="$dir/orva.out.$runs"
    ORVA_BASE_DIR="$dir/data" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" LC_ALL=C \
        "$build/orva" --headless >"$out" 2>"$dir/orva.err.$runs" &
    orva_pid=$!
}

# Stops the program in order; fails when its close failed. A program a resumed watch took up is
# not this shell's child and cannot be waited for: then its end is watched, and its log judged.
stop_orva() {
    local rc=0
    kill -TERM "$orva_pid"
    wait "$orva_pid" 2>/dev/null || rc=$?
    if [ "$rc" -eq 127 ]; then
        while kill -0 "$orva_pid" 2>/dev/null; do sleep 1; done
        rc=0
    fi
    orva_pid=
    return "$rc"
}

wait_for_line() {
    local text=$1 limit=$2
    for _ in $(seq 1 $((limit * 10))); do
        grep -qF "$text" "$out" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "soak: the program did not log '$text'" >&2
    return 1
}

# First start with no settings writes the defaults; the soak's channels are then set in them.
write_settings() {
    mkdir -p "$dir/run" "$dir/config"
    chmod 700 "$dir/run"
    start_orva
    wait_for_line "ORVA System Activated." 30
    stop_orva || true
    python3 - "$base/config.xml" "$sources" <<'EOF'
import sys, xml.etree.ElementTree as ET
path, sources = sys.argv[1], int(sys.argv[2])
tree = ET.parse(path)
root = tree.getroot()
rec = root.find("Recording")
rec.set("SplitInterval", "0")   # one minute
rec.set("Autostart", "-1")     # the file's own spelling of true
rec.set("Codec", "1")           # MP3 (0 keeps a codec WAV)
channels = root.find("Channels")
channels.set("Number", "64")
for i, ch in enumerate(channels.findall("Channel")):
    ch.set("Name", "Soak%02d" % i)
    ch.find("Card").set("Value", str(i // 4 % sources))
    ch.find("Ch").set("Value", str(i % 4))
    ch.find("Mode").set("Value", "1" if i % 2 == 0 else "0")
    ch.find("VOXLevel").set("Value", "5")
    ch.find("VOXTime").set("Value", "1")
    ch.find("DelIfSmaller").set("Value", "1")
tree.write(path, xml_declaration=True, encoding="UTF-8")
EOF
}

start_sources() {
    # "cold": without the per-sink loopbacks that keep a test server at short latency; 16 of them
    # cost the server more than the whole recorder, and a soak does not need a quick first byte.
    eval "$("$here/test-sound-server.sh" start "$dir/server" "$sources" cold)"
    local i
    for ((i = 0; i < sources; i++)); do
        # Different pitches and rhythms, so the voice-activated files do not all start together.
        sox -V1 -n -r 44100 -c 2 -b 16 "$dir/tone$i.wav" synth $((10 + 5 * (i % 4))) sine $((300 + 40 * i)) vol 0.3 \
            pad 0 $((10 + 5 * (i % 3)))
        "$here/test-sound-server.sh" play "$dir/server" "$i" "$dir/tone$i.wav" loop >/dev/null
    done
}

proc_field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$orva_pid/status"; }
# The queue is kept in memory while the program runs; what waits in it are the PCM files no
# channel has written to for longer than a split (75 s). After the close, every PCM file counts.
queue_length() {
    if [ "${1:-}" = all ]; then
        find "$base/Recordings" -name '*.wav' 2>/dev/null | wc -l
    else
        find "$base/Recordings" -name '*.wav' -mmin +1.25 2>/dev/null | wc -l
    fi
}

# Checks every MP3 finished since the last check; prints how many were good and how many bad.
check_new_files() { python3 "$here/soak_files.py" "$base/Recordings" "$dir/checked" "$dir/bad-files"; }

take_figures() {
    local minute=$1 rss fds threads q counts
    rss=$(proc_field VmRSS)
    fds=$(ls "/proc/$orva_pid/fd" | wc -l)
    threads=$(proc_field Threads)
    q=$(queue_length)
    check_new_files >"$dir/counts"
    counts=$(cat "$dir/counts")
    printf '| %d | %s | %s | %s | %s | %s | %s |\n' "$minute" "$rss" "$fds" "$threads" "$q" \
        "${counts% *}" "${counts#* }" >>"$figures"
    echo "soak: minute $minute: RSS $rss kB, $fds fds, $threads threads, queue $q, files ok/bad $counts"
}

# Level means: the last memory figure is within 10 % of the first one after warm-up (the second
# row), and the most descriptors and threads seen in the second half of the run are no more than
# in the first half (voice-activated files open and close all the time, so single figures vary).
judge() {
    python3 - "$figures" <<'EOF'
import sys
rows = [l.strip().strip('|').split('|') for l in open(sys.argv[1]) if l.startswith('| ') and l[2].isdigit()]
rows = [[c.strip() for c in r] for r in rows]
if len(rows) < 3:
    print("soak: too few checks to judge"); sys.exit(1)
warm, last = rows[1], rows[-1]
rss0, rss1 = int(warm[1]), int(last[1])
fds = [int(r[2]) for r in rows[1:]]
thr = [int(r[3]) for r in rows[1:]]
half = max(1, len(fds) // 2)
bad = sum(int(r[6]) for r in rows)
ok = True
if rss1 > rss0 * 1.10:
    print(f"soak: memory grew from {rss0} kB to {rss1} kB"); ok = False
if len(fds) > 1 and max(fds[half:]) > max(fds[:half]) + 2:
    print(f"soak: open descriptors grew: first half up to {max(fds[:half])}, second half up to {max(fds[half:])}"); ok = False
if len(thr) > 1 and max(thr[half:]) > max(thr[:half]):
    print(f"soak: threads grew: first half up to {max(thr[:half])}, second half up to {max(thr[half:])}"); ok = False
if bad:
    print(f"soak: {bad} bad files"); ok = False
print(f"soak: RSS {rss0} -> {rss1} kB, fds {min(fds)}..{max(fds)}, threads {min(thr)}..{max(thr)}, bad files {bad}")
sys.exit(0 if ok else 1)
EOF
}

# Sleeps until the given minute of the run, so that slow checks do not stretch it.
sleep_until_minute() {
    local due=$(($(cat "$dir/started-at") + $1 * 60)) now
    now=$(date +%s)
    [ "$due" -le "$now" ] || sleep $((due - now))
}

if [ "${SOAK_RESUME:-}" = 1 ]; then
    orva_pid=$(cat "$base/orva.pid")
    kill -0 "$orva_pid" 2>/dev/null || { echo "soak: no program records in $dir" >&2; exit 1; }
    # The restart after the close must reach the same server the first start did.
    export PULSE_SERVER="unix:$dir/server/runtime/pulse/native"
    first=$(( ($(date +%s) - $(cat "$dir/started-at")) / 60 / check_every * check_every + check_every ))
else
    start_sources
    write_settings
    start_orva
    wait_for_line "ORVA System Activated." 30
    date +%s >"$dir/started-at"
    {
        echo "Soak started $(date -u '+%Y-%m-%d %H:%M UTC'), $minutes minutes, 64 channels on $sources sources, commit $(git -C "$here/.." rev-parse --short HEAD)"
        echo
        echo "| minute | RSS kB | open fds | threads | queue | MP3 ok | MP3 bad |"
        echo "|---|---|---|---|---|---|---|"
    } >"$figures"
    take_figures 0
    first=$check_every
fi
for ((m = first; m <= minutes; m += check_every)); do
    sleep_until_minute "$m"
    kill -0 "$orva_pid" 2>/dev/null || { echo "soak: the program ended at minute $m" >&2; exit 1; }
    take_figures "$m"
done

stop_orva || { echo "soak: the program's orderly close failed" >&2; exit 1; }
# The queue left at the close is compressed by the next start; that start records nothing, so the
# queue can only shrink.
sed -i 's/Autostart="[^"]*"/Autostart="0"/' "$base/config.xml"
start_orva
wait_for_line "ORVA System Activated." 60
for _ in $(seq 1 720); do
    [ "$(queue_length all)" -eq 0 ] && break
    sleep 5
done
stop_orva || true
left=$(queue_length all)
check_new_files >"$dir/counts"
counts=$(cat "$dir/counts")
mp3s=$(find "$base/Recordings" -name '*.mp3' | wc -l)
echo "" >>"$figures"
echo "After the close and a restart that only compressed: PCM files left $left, MP3 files $mp3s, last files checked ok/bad $counts" >>"$figures"
cat "$figures"
judge_status=0
judge || judge_status=1
[ "$left" -eq 0 ] && [ "${counts#* }" -eq 0 ] && [ "$judge_status" -eq 0 ]
