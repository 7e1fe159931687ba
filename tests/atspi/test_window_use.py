"""The control panel, the channel dialog, the log browser and the main window used as a new user
would, with real key presses and pointer clicks: help that opens, 64 channels on a small screen,
no restarts while stepping through the sample rates, number fields that refuse what they cannot
store, the control panel's modality, OK that leaves a recording alone, actions that cannot act
disabled, and names a screen reader can tell apart."""
import ctypes
import os
import subprocess
import time
import xml.etree.ElementTree as ET

from orva_desktop import (OrvaDesktop, TestFailure, check, fake_opener, find_field, find_named, give_focus, read,
                          run_tests, wait_until)

XK = {"Up": 0xFF52, "Down": 0xFF54, "F1": 0xFFBE, ".": 0x2E, "1": 0x31, "5": 0x35}


# --- helpers ------------------------------------------------------------------------------------

def key(name):
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(XK[name], None, pyatspi.KEY_SYM)
    time.sleep(0.15)


def extents(node):
    import pyatspi
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(node, button="b1c"):
    import pyatspi
    e = extents(node)
    pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, button)
    time.sleep(0.15)


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def showing(node):
    import pyatspi
    return has_state(node, pyatspi.STATE_SHOWING)


def enabled(node):
    import pyatspi
    return has_state(node, pyatspi.STATE_ENABLED)


def focus(node):
    node.queryComponent().grabFocus()
    time.sleep(0.3)




def press(d, caption, root=None):
    d.act(d.find("push button", caption, root=root), "Press")


def open_control_panel(d):
    d.act(d.find("menu item", "Control Panel..."), "Press")
    return d.find("dialog", "Settings")


def page(settings, d, index):
    find_named(d, "Pages", settings).queryTable().addRowSelection(index)
    time.sleep(0.3)


def main_window(d):
    return wait_until(lambda: next((w for w in d.app if w.name.startswith("Quennick ORVA")), None), 10,
                      "the main window")


def config_xml(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot()


def count(d, line):
    return d.daily_log().count(line)


def alert_text(d, alert):
    return " ".join(l.name for l in d.find_all("label", root=alert))


def move_window(d, title_prefix, x, y, width, height):
    """Moves and sizes a window from outside, as a window manager does for a user's drag."""
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", d.env["DISPLAY"]], capture_output=True,
                          text=True).stdout
    line = next(l for l in tree.splitlines() if ('"' + title_prefix) in l)
    window = int(line.split()[0], 16)
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(d.env["DISPLAY"].encode())
    check(display, "a connection to the display")
    x11.XMoveResizeWindow(display, window, x, y, width, height)
    x11.XCloseDisplay(display)


def record_switch(d, name):
    """The record switch of the panel of that channel."""
    return d.find("check box", None, root=d.find("panel", name))


# --- tests --------------------------------------------------------------------------------------

def test_every_help_button_and_f1_opens_its_page():
    with OrvaDesktop(channels=[{"Name": "Desk"}]) as d:
        opened = fake_opener(d)
        d.start()
        settings = open_control_panel(d)
        press(d, "Help", settings)
        wait_until(lambda: "help/defaults.html" in read(opened), 10, "the General page's help")
        page(settings, d, 2)
        focus(find_named(d, "Splitter overlap time (seconds):", settings))
        key("F1")
        wait_until(lambda: "help/mp3options.html" in read(opened), 10, "F1 on the Recording page")
        page(settings, d, 1)
        press(d, "Help", settings)
        wait_until(lambda: "help/channels.html" in read(opened), 10, "the Channels page's help")
        press(d, "Add...", settings)
        form = d.find("dialog", "Channel Properties")
        press(d, "Help", form)
        wait_until(lambda: read(opened).count("help/settings.html") == 1, 10, "the channel dialog's help")
        focus(find_named(d, "Name", form))
        key("F1")
        wait_until(lambda: read(opened).count("help/settings.html") == 2, 10, "F1 in the channel dialog")
        for page_path in read(opened).split():
            check(os.path.isfile(page_path.replace("file://", "")), "the page exists: " + page_path)
        check(not d.find_all("alert"), "no error box")
        press(d, "Cancel", form)
        press(d, "Cancel", settings)
        check(d.stop() == 0, "the orderly close")


def test_64_channels_fit_a_1280x800_screen_and_the_window_keeps_its_place():
    channels = [{"Name": "Channel%d" % i} for i in range(64)]
    with OrvaDesktop(channels=channels, screen="1280x800", settings={"Window": {"Columns": 4}}) as d:
        d.start()
        window = main_window(d)
        last = d.find("panel", "Channel63", timeout=20)
        box = wait_until(lambda: extents(window) if extents(window).height > 200 else None, 10, "the window laid out")
        check(box.y >= 0 and box.y + box.height <= 800 and box.x + box.width <= 1280,
              "the window fits the screen: %d,%d %dx%d" % (box.x, box.y, box.width, box.height))
        pane = d.find("text", None, root=window)
        pane_box = extents(pane)
        check(showing(pane) and pane_box.y + pane_box.height <= 800, "the log pane on the screen")

        # The wheel over the panels scrolls them until the last channel is in sight.
        area = find_named(d, "Channels", window)
        area_box = extents(area)
        for _ in range(60):
            if extents(last).y + extents(last).height <= area_box.y + area_box.height:
                break
            click(find_named(d, "Channel Panels", window), "b5c")
        last_box = extents(last)
        check(area_box.y <= last_box.y and last_box.y + last_box.height <= area_box.y + area_box.height,
              "the last channel scrolled into sight")
        time.sleep(0.5)
        d.screenshot("main-window-64-channels-scrolled")
        click(record_switch(d, "Channel63"))
        wait_until(lambda: "Record started: Channel63" in d.daily_log(), 10, "the last channel recording")

        # Each channel's controls carry its name; every toolbar button has one.
        for name in ("Channel0", "Channel63"):
            d.find("check box", "Start/Stop Recording: " + name, root=window)
            find_named(d, "Level: " + name, window)
            d.find("label", "Options: " + name, root=window)
        toolbar = d.find("tool bar", None, root=window)
        buttons = d.find_all("push button", root=toolbar)
        check(buttons and all(b.name for b in buttons), "every toolbar button named: %r" % [b.name for b in buttons])

        # With 64 channels there is no room for another: Add... is disabled.
        settings = open_control_panel(d)
        page(settings, d, 1)
        check(not enabled(d.find("push button", "Add...", root=settings)), "Add... disabled at 64 channels")
        d.screenshot("settings-64-channels")
        press(d, "Ok", settings)

        # A place the user gives the window is kept for the next start.
        move_window(d, "Quennick ORVA", 120, 0, 1100, box.height)
        wait_until(lambda: (extents(window).x, extents(window).y, extents(window).width) == (120, 0, 1100), 10,
                   "the window moved")
        check(d.stop() == 0, "the orderly close")
        stored = config_xml(d).find("Window")
        check((stored.get("Left"), stored.get("Top"), stored.get("Width")) == ("120", "0", "1100"),
              "the place stored: %r" % stored.attrib)
        d.start()
        window = main_window(d)
        wait_until(lambda: (extents(window).x, extents(window).y, extents(window).width) == (120, 0, 1100), 10,
                   "the window where it was left (%r)" % (extents(window),))
        check(d.stop() == 0, "the second orderly close")


def test_stepping_through_the_sample_rates_restarts_nothing_until_ok():
    # VBR from 64 to 160 kbit/s: all three are in the 22050 Hz list, 160 is not in the 8000 Hz one.
    mp3 = {"Mode": 1, "Bitrate": 9, "VBRMax": 4}
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}], settings={"MP3": mp3, "Recording": {"Codec": 1}}) as d:
        d.start()
        d.act(record_switch(d, "Desk"), "Toggle")
        wait_until(lambda: count(d, "Record started: Desk") == 1, 10, "the recording")
        settings = open_control_panel(d)
        page(settings, d, 2)
        rates = find_field(d, "Hardware Record Samplerate: ", settings)
        check(rates.name == "44100", "the rate in force shown (%r)" % rates.name)
        give_focus(rates)
        for _ in range(3):
            key("Up")  # 44100 -> 32000 -> 22050 -> 16000
        key("Down")  # 22050
        wait_until(lambda: rates.name == "22050", 5, "22050 chosen (%r)" % rates.name)
        d.screenshot("settings-rate-chosen")
        # Nothing has restarted: the page's next action, Cancel-less OK, is the first that acts.
        check(count(d, "Record started: Desk") == 1 and count(d, "Record complete: Desk") == 0,
              "no restart while stepping")
        press(d, "Ok", settings)
        wait_until(lambda: count(d, "Record started: Desk") == 2, 10, "one restart at OK")
        check(not d.find_all("alert"), "the VBR settings fit 22050 Hz: no message")
        root = config_xml(d)

        # To 8000 Hz, where 160 kbit/s does not exist: the MP3 settings start over, and say so.
        settings = open_control_panel(d)
        page(settings, d, 2)
        check(rates.name == "22050", "the rate in force shown (%r)" % rates.name)
        give_focus(rates)
        for _ in range(3):
            key("Up")  # 22050 -> 16000 -> 11025 -> 8000
        press(d, "Ok", settings)
        alert = d.find("alert", None, timeout=15)
        check("cannot be used at 8000 Hz" in alert_text(d, alert), "the message: " + alert_text(d, alert))
        d.screenshot("settings-mp3-start-over")
        press(d, "OK", alert)
        d.act(record_switch(d, "Desk"), "Toggle")
        wait_until(lambda: count(d, "Record complete: Desk") == 3, 10, "the stop")
        check(count(d, "Record started: Desk") == 3, "one restart per OK, no more")
        check(d.stop() == 0, "the orderly close")
        root = config_xml(d)
        check(root.find("Recording").get("SamplingRate") == "0", "8000 Hz stored")
        check(root.find("MP3").get("Mode") == "0", "CBR after the impossible rate")


def test_number_fields_take_only_whole_numbers_and_say_so():
    with OrvaDesktop(channels=[{"Name": "Desk"}]) as d:
        d.start()
        settings = open_control_panel(d)
        page(settings, d, 2)
        overlap = find_named(d, "Splitter overlap time (seconds):", settings)
        overlap.queryEditableText().setTextContents("")
        focus(overlap)
        for k in ("1", ".", "5"):
            key(k)
        text = wait_until(lambda: overlap.queryText().getText(0, -1) or None, 5, "the typed text")
        check(text == "15", "the fraction's point refused while typing (%r)" % text)
        # A fraction put in whole (a paste, an assistive tool) is refused at OK, with a message.
        overlap.queryEditableText().setTextContents("2.5")
        press(d, "Ok", settings)
        alert = d.find("alert", None, timeout=15)
        check("whole number" in alert_text(d, alert), "the message: " + alert_text(d, alert))
        d.screenshot("settings-overlap-refused")
        press(d, "OK", alert)
        check(showing(settings), "the panel stays open")
        overlap.queryEditableText().setTextContents("15")
        press(d, "Ok", settings)
        wait_until(lambda: not showing(settings), 5, "the panel closed")
        check(d.stop() == 0, "the orderly close")
        check(config_xml(d).find("Recording").get("Overlap") == "15", "15 stored")


def scheduler_shown(d):
    return any(showing(w) for w in d.find_all("dialog", "Scheduler"))


def beside_main_window(d, dialog, title):
    """Moves a dialog off the main window (it opens centred over it), so that a click on the
    main window reaches the main window."""
    box = extents(dialog)
    move_window(d, title, 520, 0, box.width, box.height)
    wait_until(lambda: extents(dialog).x == 520, 10, "the dialog moved aside")


def test_the_control_panel_is_modal_without_a_password():
    with OrvaDesktop(channels=[{"Name": "Desk"}]) as d:
        d.start()
        window = main_window(d)
        # Without a password the panel is modal: a click on the main window's Scheduler button
        # does nothing. A click on the panel's Recording page after it shows that the first
        # click has been dealt with.
        settings = open_control_panel(d)
        beside_main_window(d, settings, "Settings")
        click(d.find("push button", "Scheduler", root=window))
        click(find_named(d, "Pages", settings).queryTable().getAccessibleAt(2, 0))
        wait_until(lambda: any(l.name == "Select recording format and compression options"
                               for l in d.find_all("label", root=settings)), 5, "the Recording page")
        check(not scheduler_shown(d), "the main window blocked while the panel is modal")
        press(d, "Cancel", settings)
        wait_until(lambda: not showing(settings), 5, "the panel closed")
        # "About" shows the panel's About page, not modal.
        d.act(d.find("menu item", "About"), "Press")
        wait_until(lambda: showing(settings), 5, "the panel on its About page")
        check(any(l.name == "About Quennick ORVA System" for l in d.find_all("label", root=settings)),
              "the About page")
        beside_main_window(d, settings, "Settings")
        click(d.find("push button", "Scheduler", root=window))
        wait_until(lambda: scheduler_shown(d), 5, "the scheduler opened beside the About page")
        press(d, "Cancel", settings)
        check(d.stop() == 0, "the orderly close")


def test_the_control_panel_is_not_modal_after_a_correct_password():
    with OrvaDesktop(channels=[{"Name": "Desk"}], settings={"Password": {"Key": "pw", "Settings": -1}}) as d:
        d.start()
        window = main_window(d)
        d.act(d.find("menu item", "Control Panel..."), "Press")
        prompt = d.find("dialog", "Password")
        d.find("password text", "Password", root=prompt).queryEditableText().setTextContents("pw")
        press(d, "Ok", prompt)
        settings = d.find("dialog", "Settings")
        wait_until(lambda: showing(settings), 5, "the panel after the password")
        beside_main_window(d, settings, "Settings")
        # Not modal after a correct password: the main window still takes a click.
        click(d.find("push button", "Scheduler", root=window))
        wait_until(lambda: scheduler_shown(d), 5, "the scheduler opened beside the panel")
        d.screenshot("settings-after-password")
        press(d, "Cancel", settings)
        wait_until(lambda: not showing(settings), 5, "the panel closed")
        # "About" while the settings are guarded leads to the stand-alone window only.
        d.act(d.find("menu item", "About"), "Press")
        about = d.find("dialog", "About Quennick ORVA System")
        check(not showing(settings), "no way into the guarded panel through About")
        press(d, "Ok", about)
        check(d.stop() == 0, "the orderly close")


def test_ok_without_changes_add_and_the_log_browser_buttons():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        switch = record_switch(d, "Desk")
        d.act(switch, "Toggle")
        wait_until(lambda: count(d, "Record started: Desk") == 1, 10, "the recording")
        settings = open_control_panel(d)
        page(settings, d, 1)
        find_named(d, "Channels", settings).queryTable().addRowSelection(0)
        time.sleep(0.3)
        press(d, "Properties...", settings)
        form = d.find("dialog", "Channel Properties")
        wait_until(lambda: find_named(d, "Name", form).queryText().getText(0, -1) == "Desk", 5, "Desk's properties")
        press(d, "Ok", form)
        wait_until(lambda: not showing(form), 5, "the dialog closed")
        d.act(record_switch(d, "Desk"), "Toggle")  # the panels were made anew after OK
        wait_until(lambda: count(d, "Record complete: Desk") >= 1, 10, "the stop")
        check(count(d, "Record started: Desk") == 1 and count(d, "Record complete: Desk") == 1,
              "one recording from start to stop: OK without changes left it alone")
        # Add starts from a new channel, not from Desk edited last.
        press(d, "Add...", settings)
        wait_until(lambda: showing(form), 5, "the dialog in add mode")
        check(find_named(d, "Name", form).queryText().getText(0, -1) == "", "an empty name for a new channel")
        d.screenshot("channel-properties-add")
        press(d, "Cancel", form)
        press(d, "Ok", settings)

        # The log browser: View, Print and Delete wait for a chosen file.
        d.act(d.find("menu item", "View Logs..."), "Press")
        logs = d.find("dialog", "ORVA Log Browser")
        table = d.find("tree", "Log files", root=logs)
        wait_until(lambda: table.queryTable().nRows >= 1, 10, "today's log listed")
        buttons = [d.find("push button", c, root=logs) for c in ("View", "Print", "Delete")]
        check(not any(enabled(b) for b in buttons), "nothing chosen: View, Print and Delete disabled")
        table.queryTable().addRowSelection(0)
        wait_until(lambda: all(enabled(b) for b in buttons), 5, "a chosen file enables them")
        press(d, "Close", logs)
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_every_help_button_and_f1_opens_its_page,
               test_64_channels_fit_a_1280x800_screen_and_the_window_keeps_its_place,
               test_stepping_through_the_sample_rates_restarts_nothing_until_ok,
               test_number_fields_take_only_whole_numbers_and_say_so,
               test_the_control_panel_is_modal_without_a_password,
               test_the_control_panel_is_not_modal_after_a_correct_password,
               test_ok_without_changes_add_and_the_log_browser_buttons])
