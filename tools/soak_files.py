#!/usr/bin/python3
"""Checks the MP3 files a soak run finished since the last call.

    soak_files.py RECORDINGS_FOLDER CHECKED_LIST [BAD_LIST]

Prints "<ok> <bad>". A file counts once: its name goes into CHECKED_LIST. Files changed in the
last 15 seconds are left for the next call, as the compressor may still be writing them.

Every file is walked frame by frame: an optional ID3v2 tag, then MPEG audio frames chained from
the first to the last byte (an ID3v1 tag may end the file). That is thorough and cheap enough for
thousands of files on a loaded machine; one file in 25 is also opened by ffprobe, as a player
would open it, so the walk cannot drift from what real tools accept.
"""
import os
import subprocess
import sys
import time

BITRATES = {  # kbit/s by (MPEG-1?, index)
    True: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    False: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frame_length(h):
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0:
        return 0
    version = (h[1] >> 3) & 3
    layer = (h[1] >> 1) & 3
    bitrate_index = h[2] >> 4
    rate_index = (h[2] >> 2) & 3
    if version == 1 or layer != 1 or bitrate_index in (0, 15) or rate_index == 3:
        return 0
    mpeg1 = version == 3
    bitrate = BITRATES[mpeg1][bitrate_index] * 1000
    rate = RATES[version][rate_index]
    padding = (h[2] >> 1) & 1
    return (144 if mpeg1 else 72) * bitrate // rate + padding


def walk(data):
    """Number of whole frames, or 0 when the chain breaks before the end."""
    pos = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        pos = 10 + size
    end = len(data) - 128 if data[-128:-125] == b"TAG" else len(data)
    frames = 0
    while pos + 4 <= end:
        n = frame_length(data[pos:pos + 4])
        if n == 0 or pos + n > end:
            return 0
        pos += n
        frames += 1
    return frames if pos == end else 0


def ffprobe_ok(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True)
    try:
        return out.returncode == 0 and float(out.stdout.strip()) > 0
    except ValueError:
        return False


def main():
    folder, checked_list = sys.argv[1], sys.argv[2]
    bad_list = sys.argv[3] if len(sys.argv) > 3 else None
    checked = set()
    if os.path.exists(checked_list):
        checked = set(open(checked_list).read().split("\n"))
    ok = bad = 0
    now = time.time()
    with open(checked_list, "a") as done:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not name.endswith(".mp3") or path in checked:
                continue
            try:
                if now - os.path.getmtime(path) < 15:
                    continue
                data = open(path, "rb").read()
            except OSError:
                continue  # removed by the cleanup meanwhile
            good = walk(data) > 0 and ((ok + bad) % 25 != 0 or ffprobe_ok(path))
            ok += good
            bad += not good
            if not good and bad_list:
                with open(bad_list, "a") as b:
                    b.write(path + "\n")
            done.write(path + "\n")
    print(ok, bad)


if __name__ == "__main__":
    main()
