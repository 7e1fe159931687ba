"""The control panel's Archive page used as a user would: the values typed, a bad one refused
with its reason and nothing stored, the mended ones applied by OK, stored in config.xml and
acted on by the running recorder (its archive thread tries the catalogue)."""
import os
import time
import xml.etree.ElementTree as ET

from orva_desktop import (OrvaDesktop, answer_alert, check, click, close_with, find_named, open_control_panel,
                          press_key, run_tests, settings_page, showing, wait_until)

BACKSPACE = 0xFF08


def type_into(d, field, text):
    """A real click into the field and one real key press per character."""
    click(field)
    time.sleep(0.3)
    for c in text:
        press_key(ord(c))
        time.sleep(0.05)
    wait_until(lambda: field.queryText().getText(0, -1) == text, 10, "the text %r typed" % text)


def archive_element(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot().find("Archive")


def test_the_archive_page_refuses_a_bad_name_and_applies_the_mended_values():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        settings_page(d, settings, 4)
        title = "Archive recordings in a catalogue shared by many recorders"
        wait_until(lambda: any(l.name == title for l in d.find_all("label", root=settings)), 5, "the page's title")
        check(d.find("label", "The archive is off.", root=settings) is not None, "the archive is off at first")

        database = "host=" + os.path.join(d.dir, "no-server") + " dbname=orva"
        folder = os.path.join(d.dir, "archive")
        type_into(d, find_named(d, "Database", settings), database)
        type_into(d, find_named(d, "Archive folder", settings), folder)
        name = find_named(d, "Recorder name", settings)
        type_into(d, name, "desk/1")
        days = find_named(d, "Keep archived recordings here for", settings)
        days.queryEditableText().setTextContents("7")
        d.screenshot("settings-archive")

        click(d.find("push button", "Apply", root=settings))
        told = answer_alert(d, "A recorder's name in the archive must be a plain name", "OK")
        check("\"/\"" in told, "the reason names the slash: %r" % told)
        check(d.find("label", "Not applied: the recorder refused these values.", root=settings) is not None,
              "the page says nothing was applied")
        check(name.queryText().getText(0, -1) == "desk/1", "the typed name stays to be mended")

        # Mended by hand, and OK applies it.
        click(name)
        for _ in range(2):
            press_key(BACKSPACE)
            time.sleep(0.1)
        wait_until(lambda: name.queryText().getText(0, -1) == "desk", 10, "the name mended")
        click(d.find("push button", "Ok", root=settings))
        wait_until(lambda: not showing(settings), 5, "the control panel closed by OK")
        settings = open_control_panel(d)
        settings_page(d, settings, 4)
        check(d.find("label", "The archive is on.", root=settings) is not None, "the page tells the archive is on")
        check(find_named(d, "Recorder name", settings).queryText().getText(0, -1) == "desk", "the name in force")
        close_with(d, "Cancel", settings)

        # A recording made now goes to the archive, whose catalogue is not there.
        button = d.find("check box", "Start/Stop Recording: Desk")
        d.act(button, "Toggle")
        wait_until(lambda: "Record started: Desk" in d.daily_log(), 10, "the recording")
        time.sleep(1)
        d.act(button, "Toggle")
        wait_until(lambda: "Archive: the catalogue cannot be reached (" in d.daily_log(), 30,
                   "the archive thread trying the catalogue")

        check(d.stop() == 0, "the orderly close succeeds")
        archive = archive_element(d)
        check(archive is not None, "an Archive element stored")
        stored = {k: archive.get(k) for k in ("Database", "Folder", "Recorder", "KeepLocalDays")}
        check(stored == {"Database": database, "Folder": folder, "Recorder": "desk", "KeepLocalDays": "7"},
              "the values stored: %r" % stored)


if __name__ == "__main__":
    run_tests([test_the_archive_page_refuses_a_bad_name_and_applies_the_mended_values])
