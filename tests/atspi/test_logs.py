"""The log browser in the running program: "View Logs..." lists today's daily log, prints it to a
PDF that holds its lines, views it through the desktop (or, without a desktop opener, in a
window of its own) and deletes it (button and Delete key) after asking, each deletion logged;
F1 opens its help page."""
import datetime
import os
import re
import subprocess
import time

from orva_desktop import (OrvaDesktop, answer_alert, check, click, click_cell, fake_opener, hide_openers, press_key,
                          read, run_tests, wait_until)


def rows(table):
    cells = [table.getAccessibleAt(r, 0) for r in range(table.nRows)]
    return [c.name for c in cells] if all(cells) else None  # None while the list is being filled


def printed_words(pdf):
    """(word, right edge, page width) of every word pdftotext finds in the PDF."""
    import html
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    placed = []
    width = 0.0
    for line in out.splitlines():
        page = re.search(r'<page width="([\d.]+)"', line)
        if page:
            width = float(page.group(1))
        word = re.search(r'<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">(.*)</word>', line)
        if word:
            placed.append((html.unescape(word.group(2)), float(word.group(1)), width))
    return placed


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
        # It holds a line far wider than the paper: words, and a "word" without spaces.
        words = ["word%03d" % i for i in range(80)]
        token = "Z" + "0123456789" * 25
        with open(os.path.join(logs, "2020-01-02.log"), "wb") as f:
            f.write(b"02.01.2020 @ 10:00:00; an old line\r\n")
            f.write(("02.01.2020 @ 10:00:01; " + " ".join(words) + " " + token + "\r\n").encode())

        d.act(d.find("menu item", "View Logs..."), "Press")
        window = d.find("dialog", "ORVA Log Browser")
        table = d.find("tree", "Log files", root=window).queryTable()
        wait_until(lambda: rows(table) == ["2020-01-02.log", today], 10, "both logs listed")
        d.screenshot("log-browser")

        # Printed, the long line is wrapped: every word on the paper, none beyond its edge.
        table.addRowSelection(0)
        d.act(d.find("push button", "Print", root=window), "Press")
        wait_until(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 20, "the PDF of the old log")
        time.sleep(0.5)
        placed = printed_words(pdf)
        check(placed, "words in the PDF")
        check(all(right <= width for _, right, width in placed), "no word beyond the paper's edge: %r" %
              [w for w in placed if w[1] > w[2]][:5])
        printed = [w for w, _, _ in placed]
        check(all(w in printed for w in words), "every word printed: %r" % [w for w in words if w not in printed])
        check(token in "".join(printed), "the long word printed whole, over several lines")
        os.remove(pdf)

        table.removeRowSelection(0)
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

        # Delete asks first, naming the file and saying it is today's; Cancel keeps it.
        click(d.find("push button", "Delete", root=window))
        question = answer_alert(d, "Delete the log file " + today + "?", "Cancel")
        check("It is today's log" in question, "the question says it is today's log: " + question)
        check(os.path.exists(os.path.join(logs, today)) and rows(table) == ["2020-01-02.log", today],
              "Cancel keeps today's log")
        click(d.find("push button", "Delete", root=window))
        d.screenshot("log-delete-question")
        answer_alert(d, "Delete the log file " + today + "?", "Delete")
        wait_until(lambda: rows(table) == ["2020-01-02.log"], 10, "today's row gone")
        # The deletion is the first line of today's log again.
        wait_until(lambda: "Log file deleted: " + today in read(os.path.join(logs, today)), 10,
                   "the deletion logged")
        # The last row was deleted: the new last row is selected; the Delete key removes it.
        check(table.isRowSelected(0), "the remaining row selected")
        click_cell(table, 0, 0)  # the pointer and the keyboard to the list
        press_key(0xFFFF)  # XK_Delete
        question = answer_alert(d, "Delete the log file 2020-01-02.log?", "Delete")
        check("today's" not in question, "an old log is not called today's: " + question)
        wait_until(lambda: rows(table) == [], 10, "the Delete key removing the row")
        check("Log file deleted: 2020-01-02.log" in read(os.path.join(logs, today)), "the key's deletion logged")
        check(not os.path.exists(os.path.join(logs, "2020-01-02.log")), "the old log deleted by the key")
        # F1 in the window opens its help page.
        click(d.find("tree", "Log files", root=window))  # the keyboard back to the window after the question
        press_key(0xFFBE)  # XK_F1
        wait_until(lambda: "help/logs.html" in read(opened), 10, "the log browser's help page opened")
        d.act(d.find("push button", "Close", root=window), "Press")
        check(d.stop() == 0, "the orderly close")


def test_views_a_log_without_a_desktop_opener():
    with OrvaDesktop(channels=[{"Name": "A"}]) as d:
        hide_openers(d)
        d.start()
        today = datetime.date.today().strftime("%Y-%m-%d") + ".log"
        wait_until(lambda: "ORVA System Activated." in d.daily_log(), 20, "the startup lines in the log")
        d.act(d.find("menu item", "View Logs..."), "Press")
        window = d.find("dialog", "ORVA Log Browser")
        table = d.find("tree", "Log files", root=window).queryTable()
        wait_until(lambda: rows(table) == [today], 10, "today's log listed")
        click_cell(table, 0, 0)
        wait_until(lambda: table.isRowSelected(0), 5, "the row selected by the click")
        click(d.find("push button", "View", root=window))
        viewer = d.find("text", "Log " + today, timeout=10)
        text = viewer.queryText().getText(0, -1)
        check("ORVA System Activated." in text, "the window shows the log's lines: " + text[:200])
        check(not viewer.getState().contains(__import__("pyatspi").STATE_EDITABLE), "the text is read-only")
        d.screenshot("log-text-window")
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_lists_prints_views_and_deletes_todays_log, test_views_a_log_without_a_desktop_opener])
