"""Faults of devices and channels in the running program: each is logged, the panels say what
their channels do, and the user sees one notice that counts them, never a stack of modal
boxes; the notice stays within reach while the control panel (a modal window) is open."""
import os

from orva_desktop import OrvaDesktop, alert_text, check, click, run_tests, wait_until
from test_settings import open_control_panel, close_with

MISSING = ["Roof", "Gate", "Yard", "Dock"]


def status_of(d, name):
    labels = [l.name for l in d.find_all("label", root=d.find("panel", name)) if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def alerts(d):
    return [(a, alert_text(a)) for a in d.find_all("alert") if showing(a)]


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def start_all(d):
    d.act(d.find("push button", "Start All Channels"), "Press")


def test_start_all_on_four_missing_devices_gives_one_notice():
    channels = [{"Name": "Desk", "Mode": 1}] + [{"Name": n, "Card": 5 + i, "Mode": 1} for i, n in enumerate(MISSING)]
    with OrvaDesktop(channels=channels) as d:
        d.start()
        start_all(d)
        wait_until(lambda: all("Could not start " + n in d.daily_log() for n in MISSING), 15, "each fault logged")
        wait_until(lambda: alerts(d) and "4 errors" in alerts(d)[0][1], 10, "the notice counting four")
        shown = alerts(d)
        check(len(shown) == 1, "one notice, not %d boxes" % len(shown))
        alert, text = shown[0]
        check(all("Could not start " + n in text for n in MISSING), "the notice names each channel: %r" % text)
        for name in MISSING:
            check(status_of(d, name) == "Status: Waiting for device", "%s's panel: %r" % (name, status_of(d, name)))
        check(status_of(d, "Desk") == "Status: Recording", "Desk records: %r" % status_of(d, "Desk"))
        d.screenshot("fault-notice")

        # Closed, it counts again from the next fault.
        click(d.find("push button", "OK", root=alert))
        wait_until(lambda: not alerts(d), 10, "the notice closed")
        start_all(d)
        wait_until(lambda: alerts(d) and "4 errors" in alerts(d)[0][1], 10, "a new notice counting four")
        check(len(alerts(d)) == 1, "still one notice")
        check(d.orva.poll() is None, "the program still runs")
        check(d.stop() == 0, "the orderly close succeeds")


def test_the_notice_stays_within_reach_of_the_control_panel():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Roof", "Card": 5, "Mode": 1}]) as d:
        d.start()
        start_all(d)
        wait_until(lambda: alerts(d), 10, "the notice of Roof's fault")
        # The control panel opens over the notice, then a fault comes while it is open.
        settings = open_control_panel(d)
        path = os.path.join(d.base, "config.xml")
        os.remove(path)
        os.makedirs(path)  # a folder where the file must go: the next change cannot be saved
        click(d.find("check box", "Use Automatic Gain Control (AGC)", root=settings))
        wait_until(lambda: alerts(d) and "2 errors" in alerts(d)[0][1], 15, "the notice counting two")
        check(len(alerts(d)) == 1, "one notice")
        alert, text = alerts(d)[0]
        check("config.xml" in text and "Could not start Roof" in text, "both faults: %r" % text)
        d.screenshot("fault-notice-over-control-panel")
        click(d.find("push button", "OK", root=alert))
        wait_until(lambda: not alerts(d), 10, "the notice closed by a click while the control panel is open")
        os.rmdir(path)
        close_with(d, "Cancel", settings)
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_start_all_on_four_missing_devices_gives_one_notice,
               test_the_notice_stays_within_reach_of_the_control_panel])
