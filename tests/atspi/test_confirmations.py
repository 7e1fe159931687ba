"""Actions that lose something ask first, in the running program, and Cancel changes nothing:
Stop All (Ctrl+S) and Exit (Alt+F4, File -> Exit) while channels record say how many and name
them; removing a channel that records names it and says so, and the removal is logged. Each panel shows how long its
current file has been recording."""
import glob
import os
import re

from orva_desktop import OrvaDesktop, answer_alert, check, click, run_tests, wait_until
from test_settings import choose, close_with, open_control_panel, page


CONTROL_L = 37  # the key code of the left Ctrl key in Xvfb's keymap (presses take key codes)


def ctrl(keysym):
    """Ctrl held down while the key of keysym is pressed."""
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(CONTROL_L, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    pyatspi.Registry.generateKeyboardEvent(CONTROL_L, None, pyatspi.KEY_RELEASE)


def showing(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_SHOWING)


def file_seconds(d, name):
    """The seconds a panel's file time shows; None while it shows none."""
    label = wait_until(lambda: next((l for l in d.find_all("label") if l.description == "File time: " + name), None),
                       10, "the file time of " + name)
    if not showing(label):
        return None
    m = re.match(r"^(\d+):(\d\d)$", label.name)
    check(m, "the file time reads m:ss: %r" % label.name)
    return int(m.group(1)) * 60 + int(m.group(2))


def test_stop_all_and_removing_a_recording_channel_ask_first():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Hall", "Mode": 1}]) as d:
        d.start()
        desk = d.find("check box", "Start/Stop Recording: Desk")
        click(desk)
        wait_until(lambda: "Record started: Desk" in d.daily_log(), 10, "Desk recording")

        # The panel counts its file's time; the idle panel shows none.
        wait_until(lambda: (file_seconds(d, "Desk") or 0) >= 2, 10, "Desk's file time counting")
        check(file_seconds(d, "Hall") is None, "no file time on the idle panel")
        d.screenshot("panel-file-time")

        # Ctrl+S asks, naming the recording channel; Cancel keeps it recording.
        click(d.find("text", None))  # the log pane: the keyboard to the main window
        ctrl(0x73)
        text = answer_alert(d, "Stop the recording channel?", "Cancel")
        check("\nDesk\n" in text and "Hall" not in text, "the question names Desk alone: " + text)
        check(d.checked(desk) and "Record complete: Desk" not in d.daily_log(), "Cancel keeps Desk recording")
        click(d.find("check box", "Start/Stop Recording: Hall"))
        wait_until(lambda: "Record started: Hall" in d.daily_log(), 10, "Hall recording")
        click(d.find("text", None))
        ctrl(0x73)
        d.screenshot("stop-all-question")
        answer_alert(d, "Stop all 2 recording channels?", "Stop All")
        wait_until(lambda: "Record complete: Desk" in d.daily_log() and "Record complete: Hall" in d.daily_log(),
                   10, "both stopped")
        wait_until(lambda: file_seconds(d, "Desk") is None, 5, "no file time once stopped")

        # Removing a recording channel names it and says it records; Cancel keeps it.
        click(d.find("check box", "Start/Stop Recording: Hall"))
        wait_until(lambda: d.daily_log().count("Record started: Hall") == 2, 10, "Hall recording again")
        settings = open_control_panel(d)
        page(d, settings, 1)
        choose(d, "Channels", 1, settings)
        click(d.find("push button", "Remove", root=settings))
        d.screenshot("remove-channel-question")
        text = answer_alert(d, 'Remove the channel "Hall"?', "Cancel")
        check("It is recording now" in text, "the question says Hall records: " + text)
        check(d.find_all("panel", "Hall") and d.daily_log().count("Record complete: Hall") == 1,
              "Cancel keeps Hall and its recording")
        click(d.find("push button", "Remove", root=settings))
        answer_alert(d, 'Remove the channel "Hall"?', "Remove")
        wait_until(lambda: not d.find_all("panel", "Hall"), 10, "Hall's panel gone")
        wait_until(lambda: "Channel removed: Hall" in d.daily_log(), 10, "the removal logged")
        check(d.daily_log().count("Record complete: Hall") == 2, "Hall's recording closed")
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close")


def alt_f4():
    import pyatspi
    alt = 1 << 3  # Mod1
    pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(0xFFC1, None, pyatspi.KEY_SYM)  # F4
    finally:
        pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_UNLOCKMODIFIERS)


def test_exit_while_channels_record_asks_and_names_them():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Hall", "Mode": 1}]) as d:
        d.start()
        click(d.find("push button", "Start All Channels"))
        wait_until(lambda: "Record started: Desk" in d.daily_log() and "Record started: Hall" in d.daily_log(), 10,
                   "both recording")

        # Alt+F4 asks, naming both; Cancel keeps the program and both recordings.
        click(d.find("text", None))  # the log pane: the keyboard to the main window
        alt_f4()
        d.screenshot("exit-question")
        text = answer_alert(d, "Exit ORVA and stop all 2 recording channels?", "Cancel")
        check("\nDesk\nHall\n" in text, "the question names both: " + text)
        check(d.orva.poll() is None, "the program ended after Cancel")
        check("Record complete" not in d.daily_log(), "Cancel stopped a recording")

        # With one left recording, File -> Exit names it; Exit closes in order.
        click(d.find("check box", "Start/Stop Recording: Hall"))
        wait_until(lambda: "Record complete: Hall" in d.daily_log(), 10, "Hall stopped")
        d.act(d.find("menu item", "Exit"), "Press")
        text = answer_alert(d, "Exit ORVA and stop the recording channel?", "Exit")
        check("\nDesk\n" in text and "Hall" not in text, "the question names Desk alone: " + text)
        check(d.orva.wait(30) == 0, "the orderly close after Exit")
        check("ORVA Closed." in d.daily_log(), "the close logged")
        check(glob.glob(os.path.join(d.output, "*-Desk.*")), "Desk's recording kept")

if __name__ == "__main__":
    run_tests([test_stop_all_and_removing_a_recording_channel_ask_first,
               test_exit_while_channels_record_asks_and_names_them])
