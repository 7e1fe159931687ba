"""Stopping recordings whose sidecars are gone, in the running program through its panels and
menus: the audio file is still closed with a correct header, the failure is logged and shown,
and neither the program nor the other channels are hurt."""
import glob
import os
import shutil
import struct
import time

from orva_desktop import OrvaDesktop, answer_alert, check, run_tests, wait_until


def header_is_complete(path):
    """The WAV header promises exactly the bytes the file holds."""
    with open(path, "rb") as f:
        head = f.read(44)
    if len(head) < 44:
        return False
    riff, data = struct.unpack_from("<I", head, 4)[0], struct.unpack_from("<I", head, 40)[0]
    size = os.path.getsize(path)
    return data > 0 and data == size - 44 and riff == size - 8


def recording_of(d, name):
    files = glob.glob(os.path.join(d.output, "*-%s.wav" % name))
    return files[0] if files else None


def sidecar_of(d, name):
    files = glob.glob(os.path.join(d.base, "Data", "*-%s.orva" % name))
    return files[0] if files else None


def start_both(d):
    d.start()
    d.act(d.find("push button", "Start All Channels"), "Press")
    for name in ("A", "B"):
        wait_until(lambda: recording_of(d, name) and sidecar_of(d, name), 10, "the recording of " + name)
    time.sleep(1.5)  # some audio in every file


def test_panel_stop_of_a_recording_whose_sidecar_was_deleted():
    with OrvaDesktop(channels=[{"Name": "A"}, {"Name": "B"}]) as d:
        start_both(d)
        os.remove(sidecar_of(d, "A"))
        switch_a = d.find("check box", "Start/Stop Recording: A", root=d.find("panel", "A"))
        d.act(switch_a, "Toggle")
        wait_until(lambda: header_is_complete(recording_of(d, "A")), 10, "A's file closed with its header")
        wait_until(lambda: "Could not finish the recording of A" in d.daily_log(), 10, "the failure line")
        d.find("alert", None)  # the error box
        d.screenshot("stop-with-missing-sidecar")
        check(d.orva.poll() is None, "the program still runs")
        check(not d.checked(switch_a), "A's switch shows it stopped")
        size = os.path.getsize(recording_of(d, "B"))
        wait_until(lambda: os.path.getsize(recording_of(d, "B")) > size, 10, "B still recording")
        check(d.stop() == 0, "the orderly close succeeds")
        check(header_is_complete(recording_of(d, "B")), "B's file is complete after the close")


def test_stop_all_with_the_data_folder_gone():
    with OrvaDesktop(channels=[{"Name": "A"}, {"Name": "B"}]) as d:
        start_both(d)
        # The sidecars and the lock file of the file-access lock go with the folder, as when
        # someone clears it by hand. The folder is made again and each open recording's sidecar
        # written again from what the writer knows, so both recordings stay listed and queued.
        shutil.rmtree(os.path.join(d.base, "Data"))
        # A second name for each file keeps it readable here once the compression queue has
        # replaced it, which may be before the question below has closed.
        kept = {}
        for name in ("A", "B"):
            kept[name] = os.path.join(d.dir, "kept-%s.wav" % name)
            os.link(recording_of(d, name), kept[name])
        d.act(d.find("push button", "Stop All Channels"), "Press")
        answer_alert(d, "Stop all 2 recording channels?", "Stop All")
        for name in ("A", "B"):
            wait_until(lambda: header_is_complete(kept[name]), 10, name + "'s file closed")
        wait_until(lambda: d.daily_log().count("was missing and was written again") == 2, 10, "two sidecars written again")
        check(os.path.isdir(os.path.join(d.base, "Data")), "the data folder is there again")
        check(d.daily_log().count("Could not finish the recording of") == 0, "no recording was left unfinished")
        check(d.orva.poll() is None, "the program still runs")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_panel_stop_of_a_recording_whose_sidecar_was_deleted, test_stop_all_with_the_data_folder_gone])
