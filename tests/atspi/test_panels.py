"""The channel panels in the running program: each panel follows its own channel whatever
happens to the channel list around it (a removal at the end, one before it), and a channel
whose device is gone says so from the start, without covering the panel's "Options" link."""
import os
import re

from orva_desktop import OrvaDesktop, answer_alert, check, click, run_tests, wait_until
from test_settings import choose, close_with, open_control_panel, page


def showing(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_SHOWING)


def status_of(d, name):
    labels = [l.name for l in d.find_all("label", root=d.find("panel", name)) if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def file_seconds(d, name):
    """The seconds a panel's file time shows; None while it shows none."""
    label = wait_until(lambda: next((l for l in d.find_all("label") if l.description == "File time: " + name), None),
                       10, "the file time of " + name)
    if not showing(label):
        return None
    m = re.match(r"^(?:(\d+):)?(\d+):(\d\d)$", label.name)
    check(m, "the file time reads [h:]m:ss: %r" % label.name)
    return int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + int(m.group(3))


def recording_size(d, name):
    files = [f for f in os.listdir(d.output) if f.endswith(name + ".wav")]
    return os.path.getsize(os.path.join(d.output, files[0])) if files else 0


def remove_channel(d, row, name):
    settings = open_control_panel(d)
    page(d, settings, 1)
    choose(d, "Channels", row, settings)
    click(d.find("push button", "Remove", root=settings))
    answer_alert(d, 'Remove the channel "%s"?' % name, "Remove")
    close_with(d, "Ok", settings)
    wait_until(lambda: not d.find_all("panel", name), 10, "the panel of %s gone" % name)


def test_a_recording_channel_keeps_its_panel_when_others_are_removed():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Tower", "Mode": 1},
                               {"Name": "Hall", "Mode": 1}]) as d:
        d.start()
        click(d.find("check box", "Start/Stop Recording: Tower"))
        wait_until(lambda: status_of(d, "Tower") == "Status: Recording", 10, "Tower recording")
        wait_until(lambda: (file_seconds(d, "Tower") or 0) >= 2, 10, "Tower's file time counting")

        # The last channel goes (Tower keeps its place), then the first (Tower moves up).
        for row, name in ((2, "Hall"), (0, "Desk")):
            before = file_seconds(d, "Tower")
            remove_channel(d, row, name)
            check(status_of(d, "Tower") == "Status: Recording", "Tower's panel after %s went: %r"
                  % (name, status_of(d, "Tower")))
            seconds = file_seconds(d, "Tower")
            check(seconds is not None and seconds >= before, "Tower's file time went on (%r, then %r)"
                  % (before, seconds))
            size = recording_size(d, "Tower")
            wait_until(lambda: recording_size(d, "Tower") > size, 10, "Tower's file growing")
        d.screenshot("panels-after-removals")

        # Its switch and the statuses it posts from its new place reach its own panel.
        switch = d.find("check box", "Start/Stop Recording: Tower")
        click(switch)
        wait_until(lambda: status_of(d, "Tower") == "Status: Idle", 10, "Tower stopped")
        check(file_seconds(d, "Tower") is None, "no file time once stopped")
        click(switch)
        wait_until(lambda: status_of(d, "Tower") == "Status: Recording", 10, "Tower recording again")
        check(d.stop() == 0, "the orderly close succeeds")


def extents(node):
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.x + e.width, e.y + e.height


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def test_a_channel_whose_device_is_gone_waits_from_the_start():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Gone", "Card": 5, "Mode": 1}]) as d:
        d.start()
        wait_until(lambda: status_of(d, "Gone") == "Status: Waiting for device", 10,
                   "Gone waiting for its device before anyone starts it")
        check(status_of(d, "Desk") == "Status: Idle", "Desk idle: %r" % status_of(d, "Desk"))
        d.screenshot("panel-waiting-for-device")
        gone = d.find("panel", "Gone")
        status = next(l for l in d.find_all("label", root=gone) if l.name.startswith("Status: "))
        options = d.find("label", "Options: Gone", root=gone)
        check(not overlap(extents(status), extents(options)),
              "the status %r drawn over the Options link %r" % (extents(status), extents(options)))
        check(overlap(extents(status), extents(gone)) and extents(status)[2] <= extents(gone)[2],
              "the status inside its panel")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_a_recording_channel_keeps_its_panel_when_others_are_removed,
               test_a_channel_whose_device_is_gone_waits_from_the_start])
