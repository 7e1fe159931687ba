"""The scheduler's windows in the running program: an entry made with the Add/Edit dialog
whose window contains the present moment starts its channel when the scheduler is switched
on, and its stop a few seconds later ends the recording; the schedule is saved at the close.
An entry limited to weekdays is made with real clicks and key presses and saved with its days;
an entry whose start equals its stop is refused with a message and the dialog stays open."""
import datetime
import os
import xml.etree.ElementTree as ET

from orva_desktop import OrvaDesktop, check, press_key, run_tests, wait_until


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


def click(node):
    import pyatspi
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")


def focused(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def open_entry_dialog(d):
    d.act(d.find("menu item", "Scheduler"), "Press")
    window = d.find("dialog", "Scheduler")
    click(d.find("push button", "Add", root=window))
    return window, d.find("dialog", "Add/Edit Schedule")


def saved_entries(d):
    path = os.path.join(d.base, "scheduler.xml")
    if not os.path.exists(path):
        return []
    return [e for e in ET.parse(path).getroot() if e.tag.startswith("Schedule") and e.tag != "Scheduler"]


def test_an_entry_for_weekdays_is_made_with_clicks_and_keys_and_saved_with_its_days():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 0}]) as d:
        d.start()
        window, entry = open_entry_dialog(d)
        check(d.find("label", "Days:", root=entry) is not None, "the days have a visible caption")
        days = {name: d.find("check box", name, root=entry) for name in
                ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")}
        wait_until(lambda: all(d.checked(b) for b in days.values()), 5, "every day proposed")
        set_time(d, d.find("spin button", "Start time:", root=entry), datetime.datetime(2027, 5, 10, 8, 0))
        set_time(d, d.find("spin button", "Stop time:", root=entry), datetime.datetime(2027, 5, 10, 17, 0))
        # Saturday with a click; Sunday from the keyboard: Tab from Saturday, then space.
        click(days["Saturday"])
        wait_until(lambda: not d.checked(days["Saturday"]), 5, "Saturday cleared by the click")
        wait_until(lambda: focused(days["Saturday"]), 5, "Saturday focused by the click")
        press_key(0xFF09)  # Tab
        wait_until(lambda: focused(days["Sunday"]), 5, "Sunday reached with Tab")
        press_key(0x0020)  # space
        wait_until(lambda: not d.checked(days["Sunday"]), 5, "Sunday cleared with the space bar")
        d.screenshot("scheduler-add-edit-days")
        click(d.find("push button", "Ok", root=entry))

        table = d.find("tree", "Schedule", root=window).queryTable()
        wait_until(lambda: table.nRows == 1, 5, "the new row")
        check(table.getAccessibleAt(0, 3).name == "Mon, Tue, Wed, Thu, Fri", "the row shows the days: %r"
              % table.getAccessibleAt(0, 3).name)
        d.screenshot("scheduler-window-days")
        # Saved at once, with its days, Monday first.
        wait_until(lambda: len(saved_entries(d)) == 1, 5, "the entry saved")
        saved = saved_entries(d)[0]
        check(saved.get("Days") == "1111100", "saved with Days=%r" % saved.get("Days"))
        check(saved.get("Start") == "08:00:00" and saved.get("Stop") == "17:00:00", "saved with its times")
        check(d.stop() == 0, "the orderly close succeeds")


def test_an_entry_that_starts_where_it_stops_is_refused_and_the_dialog_stays_open():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 0}]) as d:
        d.start()
        window, entry = open_entry_dialog(d)
        same = datetime.datetime(2027, 5, 10, 10, 0)
        set_time(d, d.find("spin button", "Start time:", root=entry), same)
        set_time(d, d.find("spin button", "Stop time:", root=entry), same)
        click(d.find("push button", "Ok", root=entry))
        alert = d.find("alert", None, timeout=10)
        texts = [l.name for l in d.find_all("label", root=alert)]
        check(any("The start and stop times are the same." in t for t in texts), "the message: %r" % texts)
        d.screenshot("scheduler-add-edit-refused")
        press_key(0xFF0D)  # Return: the message's OK
        wait_until(lambda: not showing(alert), 5, "the message closed")
        check(showing(entry), "the entry dialog stays open")
        check(d.find("tree", "Schedule", root=window).queryTable().nRows == 0, "no row added")
        check(saved_entries(d) == [], "nothing saved")
        check(d.stop() == 0, "the orderly close succeeds")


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
               test_an_entry_for_weekdays_is_made_with_clicks_and_keys_and_saved_with_its_days,
               test_an_entry_that_starts_where_it_stops_is_refused_and_the_dialog_stays_open,
               test_deleting_the_last_entry_switches_the_scheduler_off])
