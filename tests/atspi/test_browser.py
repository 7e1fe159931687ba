"""The recordings browser in the running program: recordings made by the recorder are listed
with their texts, filtered, played (the sound reaches the private sound server's output and
the clock shows the recording's time of day), sought with the position slider, and deleted
with the Delete key, except for a recording still being recorded, which is left alone, and a
sidecar naming a file that is no recording, which is refused with a message naming the file."""
import array
import datetime
import glob
import locale
import math
import os
import re
import shutil
import struct
import subprocess
import time

from orva_desktop import (SOUND_SERVER, OrvaDesktop, answer_alert, check, click, click_cell, name_of, press_key,
                          run_tests, wait_until)

STATUS_AT, NAME_AT, PATH_AT = 24, 32, 161
locale.setlocale(locale.LC_TIME, "")  # "%x" as the program writes dates


def sidecars(d):
    return sorted(glob.glob(os.path.join(d.base, "Data", "*.orva")))


def status_of(path):
    with open(path, "rb") as f:
        return struct.unpack_from("<i", f.read(973), STATUS_AT)[0]


def start_time_of(path):
    with open(path, "rb") as f:
        days = struct.unpack_from("<d", f.read(973), 4)[0]
    return datetime.datetime(1899, 12, 30) + datetime.timedelta(days=days)


def audio_of(path):
    with open(path, "rb") as f:
        data = f.read(973)
    n = data[PATH_AT]
    return data[PATH_AT + 1:PATH_AT + 1 + n].decode()


def short_string(text, size):
    raw = text.encode()
    return bytes([len(raw)]) + raw + bytes(size - len(raw))


def copy_recording(source, name, channel, status):
    """A further sidecar beside the recorder's own: same times and audio (copied), another
    channel name and status."""
    with open(source, "rb") as f:
        data = bytearray(f.read(973))
    audio = audio_of(source)
    ext = os.path.splitext(audio)[1]
    new_audio = os.path.join(os.path.dirname(audio), name + ext)
    shutil.copyfile(audio, new_audio)
    struct.pack_into("<i", data, STATUS_AT, status)
    data[NAME_AT:NAME_AT + 129] = short_string(channel, 128)
    data[PATH_AT:PATH_AT + 256] = short_string(new_audio, 255)
    path = os.path.join(os.path.dirname(source), name + ".orva")
    with open(path, "wb") as f:
        f.write(data)
    return path, new_audio


def stray_sidecar(source, name, channel, target):
    """A sidecar as someone else might leave it: a finished recording's record that names a
    file which is no recording."""
    with open(source, "rb") as f:
        data = bytearray(f.read(973))
    struct.pack_into("<i", data, STATUS_AT, 3)
    data[NAME_AT:NAME_AT + 129] = short_string(channel, 128)
    data[PATH_AT:PATH_AT + 256] = short_string(target, 255)
    path = os.path.join(os.path.dirname(source), name + ".orva")
    with open(path, "wb") as f:
        f.write(data)
    return path


def tone(path, seconds=6):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", str(seconds), "sine", "700",
                    "vol", "0.5"], check=True)


def rms_of_raw(path):
    with open(path, "rb") as f:
        samples = array.array("h", f.read())
    if not samples:
        return 0
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def cell_text(table, row, column):
    """A cell's text; "" while the view has not made that cell yet, or replaced it since (a refresh)."""
    try:
        cell = table.getAccessibleAt(row, column)
    except Exception:
        return ""
    return (name_of(cell) or "") if cell is not None else ""


def table_texts(table):
    """Every cell's text, row by row, asked again while the view is still making its cells."""
    def read():
        try:
            cells = [[table.getAccessibleAt(r, c) for c in range(table.nColumns)] for r in range(table.nRows)]
        except Exception:
            return None  # replaced while it was read: asked again
        if any(cell is None for row in cells for cell in row):
            return None
        names = [[name_of(cell) for cell in row] for row in cells]
        if any(name is None for row in names for name in row):
            return None
        return (names,)
    return wait_until(read, 5, "the table's cells")[0]


def label_starting(d, root, prefix):
    names = [n for n in (name_of(l) for l in d.find_all("label", None, root)) if n and n.startswith(prefix)]
    return names[0] if names else None


def all_texts(node, depth=0):
    """Every name and text below node."""
    out = []
    try:
        out.append(node.name or "")
        try:
            t = node.queryText()
            out.append(t.getText(0, -1))
        except Exception:
            pass
        for child in node:
            if depth < 30:
                out.extend(all_texts(child, depth + 1))
    except Exception:
        pass
    return out


def select_rows(table, rows):
    table.clearSelection() if hasattr(table, "clearSelection") else None
    for r in range(table.nRows):
        if table.isRowSelected(r) and r not in rows:
            table.removeRowSelection(r)
    for r in rows:
        table.addRowSelection(r)


def seconds_of(text):
    m = re.match(r"^(\d\d):(\d\d):(\d\d)$", text or "")
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3)) if m else None


def record_one(d, while_recording=None):
    """Records a few seconds of a tone with the real recorder and waits until the compression
    queue has made it "Ready"."""
    signal = os.path.join(d.dir, "tone.wav")
    tone(signal, 30)
    subprocess.run([SOUND_SERVER, "play", d.sound_dir, "0", signal, "loop"], check=True, env=d.env,
                   capture_output=True)
    switch = d.find("check box", "Start/Stop Recording: Desk")
    d.act(switch, "Toggle")
    wait_until(lambda: sidecars(d), 10, "the recording's sidecar")
    if while_recording:
        while_recording()
    else:
        time.sleep(4)
    d.act(switch, "Toggle")
    wait_until(lambda: sidecars(d) and status_of(sidecars(d)[0]) == 3, 60, "the recording ready")
    return sidecars(d)[0]


def test_browser_lists_plays_seeks_and_deletes():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        ready = record_one(d)
        live, live_audio = copy_recording(ready, "live", "Live", 1)
        busy, busy_audio = copy_recording(ready, "busy", "Busy", 2)
        broken, broken_audio = copy_recording(ready, "broken", "Broken", 4)
        odd, _ = copy_recording(ready, "odd", "Odd", 0)
        notes_file = os.path.join(d.dir, "important-notes.txt")
        with open(notes_file, "w") as f:
            f.write("not a recording")
        notes = stray_sidecar(ready, "important-notes", "Notes", notes_file)

        d.act(d.find("menu item", "Recordings Browser..."), "Press")
        window = wait_until(lambda: next((w for role in ("frame", "window", "dialog", "filler")
                                          for w in d.find_all(role, "ORVA Recordings Browser")), None),
                            10, "the browser window")
        table = d.find("table", "Recordings", root=window).queryTable()
        wait_until(lambda: table.nRows == 6, 15, "six rows")
        rows = table_texts(table)
        check([r[0] for r in rows] == ["Broken", "Busy", "Desk", "Live", "Notes", "Odd"],
              "rows sorted by channel: %r" % rows)
        started = start_time_of(ready)
        # The date reads as in the log lines: the locale's short date.
        check(rows[2][1] == started.strftime("%x"), "the date cell: %r" % rows[2])
        check(rows[2][1] + " @ " in d.daily_log(),
              "the log's lines of the recording carry the same date: %r" % rows[2][1])
        check(rows[2][2] == started.strftime("%H:%M:%S"), "the time cell: %r" % rows[2])
        check([r[5] for r in rows] == ["FAIL", "Compressing...", "Ready", "Recording...", "Ready", ""],
              "status cells %r" % rows)
        check(all(r[4] == rows[2][4] and r[4] in ("WAV", "MP3") for r in rows), "format cells %r" % rows)
        check(label_starting(d, window, "Total Records: ") == "Total Records: 6", "the total")
        check(label_starting(d, window, "Filtered Records: ") == "Filtered Records: 6", "the filtered count")
        d.screenshot("browser-window")

        # The name filter applies when its box is clicked.
        d.find("text", "Show only channels that contains:", root=window).queryEditableText().setTextContents("sk")
        d.act(d.find("check box", "Show only channels that contains:", root=window), "Toggle")
        wait_until(lambda: table.nRows == 1, 10, "one row filtered")
        check(cell_text(table, 0, 0) == "Desk", "the filter keeps Desk")
        check(label_starting(d, window, "Filtered Records: ") == "Filtered Records: 1", "the filtered count")
        d.act(d.find("check box", "Show only channels that contains:", root=window), "Toggle")
        wait_until(lambda: table.nRows == 6, 10, "all rows again")

        # A new installation plays at full volume, and the slider says so in dB.
        volume = d.find("slider", "Volume:", root=window)
        check(volume.queryValue().currentValue == 0, "full volume at first: %r" % volume.queryValue().currentValue)
        check(label_starting(d, window, "0.0 dB") == "0.0 dB", "the level shown beside the slider")
        volume.queryValue().currentValue = -1250
        wait_until(lambda: label_starting(d, window, "-12.5 dB"), 5, "the level follows the slider")
        volume.queryValue().currentValue = 0
        wait_until(lambda: label_starting(d, window, "0.0 dB"), 5, "the level back at 0 dB")

        # Play the ready recording and listen on the output's monitor.
        select_rows(table, [2])
        capture = os.path.join(d.dir, "heard.raw")
        env = dict(d.env)
        recorder = subprocess.Popen(["parec", "--device=out.monitor", "--format=s16le", "--rate=44100",
                                     "--channels=1", "--raw", capture], env=env)
        try:
            time.sleep(0.5)
            d.act(d.find("push button", "Play", root=window), "Press")
            clock = wait_until(lambda: label_starting(d, window, started.strftime("%H:%M:")), 5,
                               "the recording time")
            time.sleep(2.0)
        finally:
            recorder.terminate()
            recorder.wait(5)
        check(rms_of_raw(capture) > 1000, "the recording is heard on the output (rms %.0f)" % rms_of_raw(capture))
        shown = datetime.datetime.strptime(started.strftime("%Y-%m-%d ") + clock, "%Y-%m-%d %H:%M:%S")
        check(0 <= (shown - started.replace(microsecond=0)).total_seconds() <= 4, "the clock shows %s" % clock)
        d.screenshot("browser-playing")

        # Seek to the middle with the slider.
        slider = d.find("slider", "Position", root=window).queryValue()
        slider.currentValue = 60
        wait_until(lambda: slider.currentValue >= 55, 5, "the slider at the middle")

        # Pause, then Play: it goes on from where it was (before, it started again at 0:00).
        slider.currentValue = 20
        wait_until(lambda: 15 <= slider.currentValue < 60, 5, "the slider back at a fifth")
        d.act(d.find("push button", "Pause", root=window), "Press")
        paused_at = slider.currentValue
        d.act(d.find("push button", "Play", root=window), "Press")
        wait_until(lambda: slider.currentValue != paused_at, 10, "the position moving again")
        # Played to its end in between, it would show 0 with the clock cleared.
        check(slider.currentValue > paused_at or label_starting(d, window, "00:00:00") == "00:00:00",
              "Play went on from %d, not from %d" % (paused_at, slider.currentValue))
        d.act(d.find("push button", "Stop", root=window), "Press")
        wait_until(lambda: slider.currentValue == 0, 5, "the slider back at 0 after Stop")
        check(label_starting(d, window, "00:00:00") == "00:00:00", "the clock cleared after Stop")

        # Delete with the key: the recording still being recorded is left alone, the stray sidecar
        # refused, the failed one goes. A click on the first row gives the list the keyboard; the
        # row in progress and the stray one are added to the selection, then the Delete key.
        click_cell(table, 0, 1)
        wait_until(lambda: table.isRowSelected(0), 5, "the first row selected by the click")
        table.addRowSelection(3)
        table.addRowSelection(4)
        wait_until(lambda: table.isRowSelected(3) and table.isRowSelected(4), 5, "the other rows selected too")
        check(cell_text(table, 3, 0) == "Live", "row 3 is the recording in progress")
        check(cell_text(table, 4, 0) == "Notes", "row 4 is the stray sidecar")
        press_key(0xFFFF)  # Delete
        question = answer_alert(d, "Delete these 3 recordings?", "Delete")
        check(all(name in question for name in ("Broken", "Live", "Notes")), "the question names them: " + question)
        wait_until(lambda: table.nRows == 5, 10, "the failed recording's row gone")
        wait_until(lambda: any("Live" in text and "not deleted" in text for text in all_texts(d.app)), 10,
                   "the message naming the recording in progress")
        wait_until(lambda: any(notes_file + " is not a recording file in the recording folders" in text
                               for text in all_texts(d.app)), 10, "the refusal naming the stray file")
        d.screenshot("browser-delete-refused")
        for button in d.find_all("push button", "OK"):
            d.act(button, "Press")
        check(not os.path.exists(broken) and not os.path.exists(broken_audio), "the failed recording is gone")
        check(os.path.exists(live) and os.path.exists(live_audio), "the recording in progress stays")
        check(os.path.exists(notes) and os.path.exists(notes_file), "the stray sidecar and its file stay")
        wait_until(lambda: table.nRows == 5, 5, "five rows")
        check(label_starting(d, window, "Total Records: ") == "Total Records: 5", "the total after deleting")
        check(os.path.exists(busy) and os.path.exists(busy_audio), "the compressing one was not touched")
        check(d.stop() == 0, "the orderly close succeeds")
        import xml.etree.ElementTree as ET
        playback = ET.parse(os.path.join(d.base, "config.xml")).getroot().find("Playback")
        check(playback is not None and playback.get("Volume") == "0", "the volume is kept in the settings")


def open_browser(d):
    d.act(d.find("menu item", "Recordings Browser..."), "Press")
    return wait_until(lambda: next((w for role in ("frame", "window", "dialog", "filler")
                                    for w in d.find_all(role, "ORVA Recordings Browser")), None),
                      10, "the browser window")


def click_row(table, row):
    click_cell(table, row, 1)
    wait_until(lambda: table.isRowSelected(row), 5, "row %d selected by the click" % row)


def row_of(table, channel):
    return next((r for r in range(table.nRows) if cell_text(table, r, 0) == channel), None)


def test_browser_follows_the_folder_explains_and_asks_before_deleting():
    # Settings from before full volume was the default keep their -30 dB.
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}], settings={"Playback": {"Volume": "-3000"}}) as d:
        d.start()
        window = open_browser(d)
        table = d.find("table", "Recordings", root=window).queryTable()
        check(d.find("slider", "Volume:", root=window).queryValue().currentValue == -3000, "the stored volume kept")
        check(label_starting(d, window, "-30.0 dB") == "-30.0 dB", "the stored level shown in dB")
        wait_until(lambda: label_starting(d, window, "Total Records: ") == "Total Records: 0", 10, "the empty list")

        # A recording made while the browser is open shows up, its duration growing as it records
        # (not 00:00:00), and turns "Ready", by itself.
        def duration_grows():
            wait_until(lambda: table.nRows == 1 and cell_text(table, 0, 5) == "Recording...", 15,
                       "the recording listed while it records")
            first = wait_until(lambda: (seconds_of(cell_text(table, 0, 3)) or 0) >= 1 and
                               seconds_of(cell_text(table, 0, 3)), 10, "a length so far")
            wait_until(lambda: (seconds_of(cell_text(table, 0, 3)) or 0) >= first + 2, 10,
                       "the length growing without a refresh")
            d.screenshot("browser-recording-length")

        ready = record_one(d, duration_grows)
        wait_until(lambda: table.nRows == 1 and cell_text(table, 0, 5) == "Ready", 15,
                   "the finished recording listed as Ready without a refresh")
        busy, busy_audio = copy_recording(ready, "busy", "Busy", 2)
        wait_until(lambda: row_of(table, "Busy") is not None, 15, "a recording being compressed listed by itself")

        # Play on a row that is not "Ready" says why it does nothing.
        click_row(table, row_of(table, "Busy"))
        click(d.find("push button", "Play", root=window))
        text = answer_alert(d, "cannot be played", "OK")
        check('its status is "Compressing..."' in text and "Busy " in text, "the message names row and status: " + text)

        # The player shows played and total time beside the clock.
        d.find("slider", "Volume:", root=window).queryValue().currentValue = 0
        click_row(table, row_of(table, "Desk"))
        click(d.find("push button", "Play", root=window))
        def played():
            m = re.match(r"^0:(\d\d) / 0:(\d\d)$", label_starting(d, window, "0:") or "")
            return (int(m.group(1)), int(m.group(2))) if m else None
        total = wait_until(played, 5, "played / total time")[1]
        check(3 <= total <= 15, "the total is the recording's length: %r" % label_starting(d, window, "0:"))
        wait_until(lambda: (played() or (0, 0))[0] >= 2, 8, "the played time running")
        d.screenshot("browser-play-time")
        click(d.find("push button", "Stop", root=window))

        # Delete asks first, naming the recording; Cancel keeps it.
        audio = audio_of(ready)
        label = "Desk " + start_time_of(ready).strftime("%x %H:%M:%S")
        click_row(table, row_of(table, "Desk"))
        press_key(0xFFFF)  # Delete
        d.screenshot("browser-delete-question")
        text = answer_alert(d, "Delete the recording", "Cancel")
        check(label in text, "the question names the recording: " + text)
        check(os.path.exists(ready) and os.path.exists(audio_of(ready)), "Cancel keeps the recording")
        check(table.nRows == 2, "Cancel keeps the row")
        # Delete in the question deletes it, and the log says so.
        click_row(table, row_of(table, "Desk"))
        press_key(0xFFFF)
        answer_alert(d, "Delete the recording " + label, "Delete")
        wait_until(lambda: row_of(table, "Desk") is None, 10, "the row gone")
        check(not os.path.exists(ready) and not os.path.exists(audio), "the recording deleted")
        wait_until(lambda: "Recording deleted: " + label in d.daily_log(), 20, "the deletion logged")
        check(os.path.exists(busy) and os.path.exists(busy_audio), "the other recording untouched")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_browser_lists_plays_seeks_and_deletes,
               test_browser_follows_the_folder_explains_and_asks_before_deleting])
