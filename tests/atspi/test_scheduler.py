"""The scheduler's windows in the running program: an entry made with the Add/Edit dialog
whose window contains the present moment starts its channel when the scheduler is switched
on, and its stop a few seconds later ends the recording; the schedule is saved at the close."""
import datetime
import os
import xml.etree.ElementTree as ET

from orva_desktop import OrvaDesktop, check, run_tests, wait_until


def panel_status(d):
    labels = [l.name for l in d.find_all("label") if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def set_time(d, field, when):
    field.queryEditableText().setTextContents(when.strftime("%H:%M:%S"))
    wait_until(lambda: field.queryText().getText(0, -1) == when.strftime("%H:%M:%S"), 5, "the time typed")


def test_an_entry_made_in_the_dialog_starts_and_stops_its_channel():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        d.act(d.find("menu item", "Scheduler"), "Press")
        window = d.find("dialog", "Scheduler")
        d.act(d.find("push button", "Add", root=window), "Press")
        entry = d.find("dialog", "Add/Edit Schedule")
        now = datetime.datetime.now()
        set_time(d, d.find("spin button", "Start time:", root=entry), now - datetime.timedelta(minutes=1))
        stop = now + datetime.timedelta(seconds=12)
        set_time(d, d.find("spin button", "Stop time:", root=entry), stop)
        d.screenshot("scheduler-add-edit-schedule")
        d.act(d.find("push button", "Ok", root=entry), "Press")

        table = d.find("tree", "Schedule", root=window).queryTable()
        wait_until(lambda: table.nRows == 1, 5, "the new row")
        check(table.getAccessibleAt(0, 0).name == "Desk", "the row names the channel")
        check(table.getAccessibleAt(0, 2).name == stop.strftime("%H:%M:%S"), "the row shows the stop time")

        d.act(d.find("check box", "Enable Scheduler", root=window), "Toggle")
        wait_until(lambda: panel_status(d) == "Status: Recording", 10, "the scheduled start")
        d.screenshot("scheduler-window")
        check("Scheduler turned ON." in d.daily_log(), "the switch-on is logged")
        wait_until(lambda: panel_status(d) == "Status: Idle", 30, "the scheduled stop")
        wait_until(lambda: "Record complete: Desk" in d.daily_log(), 10, "the recording closed")
        check(d.stop() == 0, "the orderly close succeeds")

        root = ET.parse(os.path.join(d.base, "scheduler.xml")).getroot()
        check(root.find("Scheduler").get("Enabled") == "-1", "the schedule was saved switched on")
        check(root.find("Schedule0").get("Stop") == stop.strftime("%H:%M:%S"), "the entry was saved")


def test_deleting_the_last_entry_switches_the_scheduler_off():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 0}]) as d:
        d.start()
        d.act(d.find("menu item", "Scheduler"), "Press")
        window = d.find("dialog", "Scheduler")
        d.act(d.find("push button", "Add", root=window), "Press")
        entry = d.find("dialog", "Add/Edit Schedule")
        d.act(d.find("push button", "Ok", root=entry), "Press")
        table = d.find("tree", "Schedule", root=window).queryTable()
        wait_until(lambda: table.nRows == 1, 5, "the row")
        box = d.find("check box", "Enable Scheduler", root=window)
        d.act(box, "Toggle")
        wait_until(lambda: d.checked(box), 5, "the scheduler on")
        table.addRowSelection(0)
        d.act(d.find("push button", "Delete", root=window), "Press")
        wait_until(lambda: table.nRows == 0, 5, "the row gone")
        wait_until(lambda: not d.checked(box), 5, "the box cleared")
        wait_until(lambda: "Scheduler turned OFF." in d.daily_log(), 5, "the switch-off logged")
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_an_entry_made_in_the_dialog_starts_and_stops_its_channel,
               test_deleting_the_last_entry_switches_the_scheduler_off])
