#!/usr/bin/env bash
# Installs the package in a clean Debian 12 and shows that it works there.
#
#   tools/test-deb-chroot.sh BUILD_DIR [bootstrap]
#
# A minimal Debian 12 is bootstrapped once into BUILD_DIR/deb-chroot/clean (kept for later runs);
# each run copies it to BUILD_DIR/deb-chroot/run, installs the .deb that `cpack -G DEB` left in
# BUILD_DIR with `dpkg -i` (which stops on the missing dependencies) then `apt-get -f install`
# (which brings them), checks that every installed file is where the desktop, man and systemd
# look for it, starts `orva` without a display and `orvad` against a private PulseAudio server,
# and checks that orvad recorded a valid file. With "bootstrap" it only prepares the clean system.
# Needs root, debootstrap and the network to the machine's own Debian mirror; slow the first time.
set -euo pipefail

die() { echo "test-deb-chroot: $*" >&2; exit 1; }
step() { echo "== $*"; }

[ $# -ge 1 ] || die "usage: $0 BUILD_DIR [bootstrap]"
build=$(cd "$1" && pwd)
root="$build/deb-chroot"
clean="$root/clean"
run="$root/run"
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || die "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || die "debootstrap is missing (apt-get install debootstrap)"

# The mirror this machine's own apt uses, so the chroot reaches what the host reaches.
mirror() {
    local uri
    uri=$(grep -hE '^[[:space:]]*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security |
        head -n1 | awk '{print $2}')
    [ -n "$uri" ] || uri=$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v security | head -n1 | awk '{print $2}')
    [ -n "$uri" ] || die "no Debian mirror found in the machine's apt sources"
    echo "$uri"
}

bootstrap() {
    [ -f "$clean/.orva-bootstrapped" ] && return 0
    step "bootstrapping Debian 12 into $clean"
    rm -rf "$clean"
    mkdir -p "$root"
    debootstrap --variant=minbase bookworm "$clean" "$(mirror)" >"$root/debootstrap.log" 2>&1 ||
        { tail -n 20 "$root/debootstrap.log" >&2; die "debootstrap failed (log: $root/debootstrap.log)"; }
    touch "$clean/.orva-bootstrapped"
}

mounted=()
cleanup() {
    local i
    [ -n "${sound_dir:-}" ] && "$here/test-sound-server.sh" stop "$sound_dir" >/dev/null 2>&1 || true
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

in_chroot() { chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# The same in the background, output to a file; the exec makes $! the program's own pid, so
# the signals below reach it and not a shell around it.
start_in_chroot() {
    local out=$1
    shift
    (exec chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@") >"$out" 2>&1 &
}

bootstrap
[ "${2:-}" = bootstrap ] && exit 0

deb=$(ls -t "$build"/orva_*.deb 2>/dev/null | head -n1) || true
[ -n "$deb" ] || die "no orva_*.deb in $build (run: cd $build && cpack -G DEB)"

step "fresh copy of the clean system"
rm -rf "$run"
cp -a "$clean" "$run"
for fs in proc sys dev; do
    mount --bind "/$fs" "$run/$fs"
    mounted+=("$run/$fs")
done
cp /etc/resolv.conf "$run/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$run/tmp/orva.deb"

step "dpkg -i $(basename "$deb")"
in_chroot dpkg -i /tmp/orva.deb || echo "(dpkg stopped on missing dependencies, as expected)"
step "apt-get -f install"
in_chroot apt-get update -qq
DEBIAN_FRONTEND=noninteractive in_chroot apt-get -f install -y -q --no-install-recommends >"$root/apt.log" 2>&1 ||
    { tail -n 30 "$root/apt.log" >&2; die "apt-get -f install failed"; }
in_chroot dpkg-query -W -f='${Status} ${Version}\n' orva | grep -q "install ok installed" ||
    die "the package is not installed after apt-get -f install"

step "installed files"
for f in /usr/bin/orva /usr/bin/orvad /usr/share/applications/orva.desktop \
    /usr/share/icons/hicolor/scalable/apps/orva.svg /usr/share/icons/hicolor/48x48/apps/orva.png \
    /usr/lib/systemd/user/orva.service /usr/share/man/man1/orva.1.gz /usr/share/man/man1/orvad.1.gz \
    /usr/share/orva/help/contents.html; do
    [ -e "$run$f" ] || die "missing $f"
done
echo "all there"

# A run of its own in the chroot: its folders under /tmp/orva-run, its sound server's socket in
# /tmp/snd (the server runs outside, in the chroot's tree, so the socket is seen from inside).
env_run=(ORVA_BASE_DIR=/tmp/orva-run/data XDG_RUNTIME_DIR=/tmp/orva-run/run HOME=/tmp/orva-run
    PULSE_SERVER=unix:/tmp/snd/runtime/pulse/native LC_ALL=C)
mkdir -p "$run/tmp/orva-run/run" && chmod 700 "$run/tmp/orva-run/run"
sound_dir="$run/tmp/snd"
mkdir -p "$sound_dir"
"$here/test-sound-server.sh" start "$sound_dir" 1 >/dev/null

step "orva starts (offscreen display)"
start_in_chroot "$root/orva.out" "${env_run[@]}" QT_QPA_PLATFORM=offscreen orva
pid=$!
sleep 8
kill -0 "$pid" 2>/dev/null || { cat "$root/orva.out" >&2; die "orva ended on its own"; }
kill -TERM "$pid"
wait "$pid" || { cat "$root/orva.out" >&2; die "orva did not close cleanly"; }
echo "orva ran and closed in order"

step "orvad records"
base="$run/tmp/orva-run/data/Quennick/ORVA/2.0"
# The settings orva saved at its close, switched to start recording at once.
[ -f "$base/config.xml" ] || die "orva saved no config.xml"
sed -i -E 's/Autostart="0"/Autostart="1"/' "$base/config.xml"
grep -q 'Autostart="1"' "$base/config.xml" || die "cannot switch Autostart on in config.xml"
start_in_chroot "$root/orvad.out" "${env_run[@]}" orvad
pid=$!
for _ in $(seq 1 60); do grep -q "Record started" "$root/orvad.out" && break; sleep 0.5; done
sleep 4
kill -TERM "$pid"
wait "$pid" || { cat "$root/orvad.out" >&2; die "orvad did not close cleanly"; }
cat "$root/orvad.out"
file=$(find "$base/Recordings" \( -name '*.wav' -o -name '*.mp3' \) 2>/dev/null | head -n1)
[ -n "$file" ] || die "orvad left no recording"
ffprobe -v error -show_entries format=duration -of default=nw=1 "$file"
echo "PASS: the package installs in a clean Debian 12 and orvad from it records ($file)"
