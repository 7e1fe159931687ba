"""The Recordings Browser with the shared archive as its source, used as a user would, against a
private PostgreSQL: this recorder's recording archived by the running program and another
recorder's recording in the same catalogue are listed together with their recorders; the other
recorder's recording, which exists only in the archive folder, is played from there and heard;
the browser's filters narrow the archive's list; a catalogue that is down is told in a message
while the window stays usable."""
import os
import shutil
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

from orva_desktop import (SOURCE_DIR, OrvaDesktop, answer_alert, check, choose_by_pointer, click, find_field, run_tests,
                          wait_until)
from test_archive_settings import type_into
from test_browser import label_starting, record_one, rms_of_raw, select_rows, table_texts

POSTGRES = os.path.join(SOURCE_DIR, "tools", "test-postgres.sh")


class PrivatePostgres:
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orva-pg.")
        os.chmod(self.dir, 0o755)  # the server's own user must reach its folder
        out = subprocess.run(["bash", POSTGRES, "start", self.dir], check=True, capture_output=True,
                             text=True).stdout
        self.database = next(line.split("=", 1)[1].strip("'") for line in out.splitlines()
                             if line.startswith("export ORVA_TEST_DATABASE="))
        return self

    def __exit__(self, *exc):
        subprocess.run(["bash", POSTGRES, "stop", self.dir], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def stop(self):
        subprocess.run(["bash", POSTGRES, "stop", self.dir], check=True, capture_output=True)

    def query(self, sql):
        return subprocess.run(["psql", self.database, "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-c", sql],
                              check=True, capture_output=True, text=True).stdout.strip()


def set_archive(d, database, folder):
    path = os.path.join(d.base, "config.xml")
    tree = ET.parse(path)
    root = tree.getroot()
    archive = root.find("Archive")
    if archive is None:
        archive = ET.SubElement(root, "Archive")
    archive.attrib.update({"Database": database, "Folder": folder, "Recorder": "desk", "KeepLocalDays": "0"})
    tree.write(path, encoding="iso-8859-1", xml_declaration=True)


def count_rows(pg):
    try:
        return int(pg.query("SELECT count(*) FROM orva_recordings"))
    except subprocess.CalledProcessError:
        return 0  # no table before the first recording made it


def test_the_archive_lists_every_recorder_and_plays_from_the_archive_folder():
    with PrivatePostgres() as pg, OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        folder = os.path.join(d.dir, "archive")
        os.makedirs(folder)
        set_archive(d, pg.database, folder)
        d.start()
        record_one(d)
        wait_until(lambda: count_rows(pg) == 1, 30, "this recorder's recording in the catalogue")
        # Another recorder's recording of a second later: its file is only in the archive folder.
        own = pg.query("SELECT archive_path FROM orva_recordings")
        other = "studio/" + own.split("/", 1)[1]
        os.makedirs(os.path.dirname(os.path.join(folder, other)), exist_ok=True)
        shutil.copyfile(os.path.join(folder, own), os.path.join(folder, other))
        pg.query("INSERT INTO orva_recordings SELECT 'studio', file_name, 'Booth', start_time + interval '1 second', "
                 "end_time + interval '1 second', duration_ms, format, sample_rate, channels, size_bytes, sha256, "
                 "peak, '%s' FROM orva_recordings" % other)

        d.act(d.find("menu item", "Recordings Browser..."), "Press")
        window = wait_until(lambda: next((w for role in ("frame", "window", "dialog", "filler")
                                          for w in d.find_all(role, "ORVA Recordings Browser")), None),
                            10, "the browser window")
        choose_by_pointer(d, find_field(d, "Source:", window), "The archive")
        table = d.find("table", "Archived recordings", root=window).queryTable()
        wait_until(lambda: table.nRows == 2, 15, "both recorders' recordings listed")
        rows = table_texts(table)
        check([(r[0], r[1]) for r in rows] == [("desk", "Desk"), ("studio", "Booth")],
              "recorder and channel of each row, by start: %r" % rows)
        check(rows[0][3] != rows[1][3], "the start times differ: %r" % rows)
        check(d.find("label", "Archived Records: 2", root=window) is not None, "the count")
        d.screenshot("browser-archive")

        # The other recorder's recording plays from the archive folder and is heard.
        d.find("slider", "Volume:", root=window).queryValue().currentValue = 0
        select_rows(table, [1])
        capture = os.path.join(d.dir, "heard.raw")
        listener = subprocess.Popen(["parec", "--device=out.monitor", "--format=s16le", "--rate=44100",
                                     "--channels=1", "--raw", capture], env=dict(d.env))
        try:
            time.sleep(0.5)
            click(d.find("push button", "Play", root=window))
            time.sleep(2.5)
        finally:
            listener.terminate()
            listener.wait(5)
        check(rms_of_raw(capture) > 1000, "the archived recording is heard (rms %.0f)" % rms_of_raw(capture))
        click(d.find("push button", "Stop", root=window))

        # The browser's filters narrow the archive's list as they narrow this recorder's.
        name_filter = d.find("check box", "Show only channels that contains:", root=window)
        type_into(d, d.find("text", "Show only channels that contains:", root=window), "boo")
        click(name_filter)
        wait_until(lambda: [tuple(r[:2]) for r in table_texts(table)] == [("studio", "Booth")], 15,
                   "only the channel whose name holds 'boo' listed")
        wait_until(lambda: label_starting(d, window, "Filtered Records: ") == "Filtered Records: 1", 10,
                   "the filtered count")
        check(d.find("label", "Archived Records: 2", root=window) is not None, "the archive's count stays")
        click(name_filter)
        wait_until(lambda: table.nRows == 2, 15, "both listed again once the filter is off")

        # The catalogue gone: the refresh tells why, and the window still answers.
        pg.stop()
        d.act(d.find("push button", "Refresh", root=window) if d.find_all("push button", "Refresh", root=window)
              else d.find("tool bar item", "Refresh", root=window), "Press")
        text = answer_alert(d, "The archive cannot be listed", "OK", timeout=30)
        check("The archive cannot be listed: " in text, "the reason: %r" % text)
        choose_by_pointer(d, find_field(d, "Source:", window), "This recorder")
        local = d.find("table", "Recordings", root=window).queryTable()
        wait_until(lambda: local.nRows == 1, 10, "this recorder's list again")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_the_archive_lists_every_recorder_and_plays_from_the_archive_folder])
