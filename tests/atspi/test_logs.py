"""The log browser in the running program: "View Logs..." lists today's daily log, prints it to a
PDF that holds its lines, views it through the desktop and deletes it (button and Delete key);
F1 opens its help page."""
import datetime
import os
import subprocess
import time

from orva_desktop import OrvaDesktop, check, run_tests, wait_until, fake_opener, read


def rows(table):
    cells = [table.getAccessibleAt(r, 0) for r in range(table.nRows)]
    return [c.name for c in cells] if all(cells) else None  # None while the list is being filled


def test_lists_prints_views_and_deletes_todays_log():
    with OrvaDesktop(channels=[{"Name": "A"}]) as d:
        pdf = os.path.join(d.dir, "printed.pdf")
        d.env["ORVA_PRINT_PDF"] = pdf
        opened = fake_opener(d)
        d.start()
        logs = os.path.join(d.base, "Logs")
        today = datetime.date.today().strftime("%Y-%m-%d") + ".log"
        wait_until(lambda: "ORVA System Activated." in d.daily_log(), 20, "the startup lines in the log")
        # An older day's log beside today's.
        with open(os.path.join(logs, "2020-01-02.log"), "wb") as f:
            f.write(b"02.01.2020 @ 10:00:00; an old line\r\n")

        d.act(d.find("menu item", "View Logs..."), "Press")
        window = d.find("dialog", "ORVA Log Browser")
        table = d.find("tree", "Log files", root=window).queryTable()
        wait_until(lambda: rows(table) == ["2020-01-02.log", today], 10, "both logs listed")
        d.screenshot("log-browser")

        table.addRowSelection(1)
        d.act(d.find("push button", "Print", root=window), "Press")
        wait_until(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 20, "the PDF")
        time.sleep(0.5)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
        with open(os.path.join(logs, today), "rb") as f:
            first_lines = f.read().decode("utf-8", "replace").split("\r\n")[:3]
        for line in first_lines:
            if line:
                check(line.split("; ", 1)[1] in text, "the PDF holds %r" % line)

        d.act(d.find("push button", "View", root=window), "Press")
        wait_until(lambda: today in read(opened), 10, "the log handed to the desktop")
        check(read(opened).strip().endswith(os.path.join(logs, today)), "the whole path opened: " + read(opened))

        d.act(d.find("push button", "Delete", root=window), "Press")
        wait_until(lambda: rows(table) == ["2020-01-02.log"], 10, "today's row gone")
        check(not os.path.exists(os.path.join(logs, today)), "today's log file deleted")
        # The last row was deleted: the new last row is selected; the Delete key removes it.
        check(table.isRowSelected(0), "the remaining row selected")
        table.addRowSelection(0)
        d.find("tree", "Log files", root=window).queryComponent().grabFocus()
        import pyatspi
        pyatspi.Registry.generateKeyboardEvent(0xFFFF, None, pyatspi.KEY_SYM)  # XK_Delete
        wait_until(lambda: rows(table) == [], 10, "the Delete key removing the row")
        check(not os.path.exists(os.path.join(logs, "2020-01-02.log")), "the old log deleted by the key")
        # F1 in the window opens its help page.
        pyatspi.Registry.generateKeyboardEvent(0xFFBE, None, pyatspi.KEY_SYM)  # XK_F1
        wait_until(lambda: "help/logs.html" in read(opened), 10, "the log browser's help page opened")
        d.act(d.find("push button", "Close", root=window), "Press")
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_lists_prints_views_and_deletes_todays_log])
