"""Help and keys in the running program: each window's Help and F1 open that window's own page
(the Archive page, the web console's fields, the Scheduler, the Recordings Browser), the
Recording page's help tells of every format it offers, Enter on a browser row plays it, and
Escape or Cancel closes the Naming Rules without changing the rule."""
import os
import re

from orva_desktop import (OrvaDesktop, check, click, fake_opener, find_named, give_focus, key, read, run_tests, settings_page,
                          showing, wait_until)
from test_browser import click_row, label_starting, open_browser, record_one, row_of
from test_window_use import focus, open_control_panel, page, press


def opened_pages(opened):
    return [os.path.basename(p) for p in read(opened).split()]


def test_help_and_f1_open_each_windows_own_page():
    with OrvaDesktop(channels=[{"Name": "Desk"}]) as d:
        opened = fake_opener(d)
        d.start()
        settings = open_control_panel(d)
        page(settings, d, 4)
        press(d, "Help", settings)
        wait_until(lambda: opened_pages(opened)[-1:] == ["archive.html"], 10, "the Archive page's help")
        page(settings, d, 0)
        focus(find_named(d, "Web console address", settings))
        key("F1")
        wait_until(lambda: opened_pages(opened)[-1:] == ["web.html"], 10, "F1 in the web console's fields")
        page(settings, d, 2)
        press(d, "Help", settings)
        wait_until(lambda: opened_pages(opened)[-1:] == ["mp3options.html"], 10, "the Recording page's help")
        press(d, "Cancel", settings)
        wait_until(lambda: not showing(settings), 5, "the control panel closed")

        d.act(d.find("menu item", "Scheduler"), "Press")
        scheduler = d.find("dialog", "Scheduler")
        press(d, "Help", scheduler)
        wait_until(lambda: opened_pages(opened)[-1:] == ["scheduler.html"], 10, "the Scheduler's help")
        focus(find_named(d, "Schedule", scheduler))
        key("F1")
        wait_until(lambda: opened_pages(opened)[-2:] == ["scheduler.html"] * 2, 10, "F1 in the Scheduler")
        press(d, "Ok", scheduler)

        browser = open_browser(d)
        press(d, "Help", browser)
        wait_until(lambda: opened_pages(opened)[-1:] == ["browser.html"], 10, "the browser's help")
        focus(d.find("table", "Recordings", root=browser))
        key("F1")
        wait_until(lambda: opened_pages(opened)[-2:] == ["browser.html"] * 2, 10, "F1 in the browser")

        for path in read(opened).split():
            check(os.path.isfile(path.replace("file://", "")), "the page exists: " + path)
        pages = os.path.dirname(read(opened).split()[0].replace("file://", ""))
        recording = read(os.path.join(pages, "mp3options.html"))
        check(all(word in recording for word in ("Opus", "FLAC", "MP3", "WAV")),
              "the Recording page's help tells of every format")
        check(not d.find_all("alert"), "no error box")
        check(d.stop() == 0, "the orderly close")


def test_enter_on_a_browser_row_plays_it():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        record_one(d)
        window = open_browser(d)
        table = d.find("table", "Recordings", root=window).queryTable()
        wait_until(lambda: row_of(table, "Desk") is not None, 15, "the recording listed")
        d.find("slider", "Volume:", root=window).queryValue().currentValue = -10000
        click_row(table, row_of(table, "Desk"))
        key("Return")
        wait_until(lambda: re.match(r"^0:\d\d / 0:\d\d$", label_starting(d, window, "0:") or ""), 10,
                   "the player's played / total time after Enter")
        check(not d.find_all("alert"), "no message")
        check(d.stop() == 0, "the orderly close")


def test_escape_and_cancel_close_the_naming_rules_without_a_change():
    with OrvaDesktop(channels=[{"Name": "Desk"}]) as d:
        d.start()
        settings = open_control_panel(d)
        settings_page(d, settings, 2)
        def typed_shown():
            return any(l.name.startswith("typed-") for l in d.find_all("label", root=settings))
        for close_by in ("Escape", "Cancel"):
            press(d, "Change Format...", settings)
            rules = d.find("dialog", "Naming Rules")
            wait_until(lambda: showing(rules), 5, "the Naming Rules shown")
            expression = d.find("text", None, root=rules)
            expression.queryEditableText().setTextContents("typed-%name%")
            if close_by == "Escape":
                give_focus(expression)
                key("Escape")
            else:
                click(d.find("push button", "Cancel", root=rules))
            wait_until(lambda: not showing(rules), 5, "the Naming Rules closed by " + close_by)
            check(not typed_shown(), "the rule unchanged after " + close_by)
        press(d, "Cancel", settings)
        check(d.stop() == 0, "the orderly close")
        check("typed-" not in read(os.path.join(d.base, "config.xml")), "the typed rule not stored")


if __name__ == "__main__":
    run_tests([test_help_and_f1_open_each_windows_own_page, test_enter_on_a_browser_row_plays_it,
               test_escape_and_cancel_close_the_naming_rules_without_a_change])
