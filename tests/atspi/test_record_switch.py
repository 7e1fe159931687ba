"""The panel's record switch in the running program, used the way a screen reader or an
automation tool does: through the accessibility interface's Toggle action, which changes the
switch without a mouse click. The switch must start and stop the channel, and show the
channel's real state."""
import glob
import os

from orva_desktop import OrvaDesktop, answer_alert, check, run_tests, wait_until


def panel_status(d):
    labels = [l.name for l in d.find_all("label") if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def test_toggle_starts_and_stops_a_manual_channel():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        switch = d.find("check box", "Start/Stop Recording: Desk")
        wait_until(lambda: panel_status(d) == "Status: Idle", 10, "the idle status")
        check(not d.checked(switch), "the switch is down before anything started")

        d.act(switch, "Toggle")
        wait_until(lambda: panel_status(d) == "Status: Recording", 10, "the recording status")
        check(d.checked(switch), "the switch shows the running channel")
        wait_until(lambda: glob.glob(os.path.join(d.output, "*Desk.wav")), 10, "the recording file")
        d.screenshot("record-switch-recording")

        d.act(switch, "Toggle")
        wait_until(lambda: panel_status(d) == "Status: Idle", 10, "the idle status after the stop")
        check(not d.checked(switch), "the switch is up after the stop")
        wait_until(lambda: "Record complete: Desk" in d.daily_log(), 10, "the record-complete line")
        check(d.stop() == 0, "the orderly close succeeds")


def test_start_all_puts_every_switch_down():
    with OrvaDesktop(channels=[{"Name": "A", "Mode": 0}, {"Name": "B", "Mode": 0}]) as d:
        d.start()
        switches = [d.find("check box", "Start/Stop Recording: " + name) for name in ("A", "B")]
        d.act(d.find("push button", "Start All Channels"), "Press")
        wait_until(lambda: all(d.checked(s) for s in switches), 10, "both switches down")
        d.act(d.find("push button", "Stop All Channels"), "Press")
        answer_alert(d, "Stop all 2 recording channels?", "Stop All")
        wait_until(lambda: not any(d.checked(s) for s in switches), 10, "both switches up")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_toggle_starts_and_stops_a_manual_channel, test_start_all_puts_every_switch_down])
