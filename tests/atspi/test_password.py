"""Password protection in the running program: with the exit guard, a wrong answer on Exit keeps
the program and its recordings running, and "Stop All Channels" asks once for every running
channel; "Password Settings..." asks whenever a password is set, and what it stores reaches
config.xml (readable by its owner only); the control panel and the log browser open only after
the right answer."""
import glob
import os
import stat
import struct
import time
import xml.etree.ElementTree as ET

from orva_desktop import OrvaDesktop, check, run_tests, wait_until


def recording_of(d, name):
    files = glob.glob(os.path.join(d.output, "*-%s.wav" % name))
    return files[0] if files else None


def header_is_complete(path):
    """The WAV header promises exactly the bytes the file holds."""
    with open(path, "rb") as f:
        head = f.read(44)
    size = os.path.getsize(path)
    return (len(head) == 44 and struct.unpack_from("<I", head, 40)[0] == size - 44
            and struct.unpack_from("<I", head, 4)[0] == size - 8)


def growing(d, name):
    size = os.path.getsize(recording_of(d, name))
    return wait_until(lambda: os.path.getsize(recording_of(d, name)) > size, 10, name + " still recording")


def switch_of(d, name):
    return d.find("check box", "Start/Stop Recording: " + name, root=d.find("panel", name))


def answer(d, text, screenshot=None):
    """Types into the "Password" prompt and presses Ok."""
    prompt = d.find("dialog", "Password")
    field = d.find("password text", "Password", root=prompt)
    field.queryEditableText().setTextContents(text)
    if screenshot:
        d.screenshot(screenshot)
    d.act(d.find("push button", "Ok", root=prompt), "Press")
    wait_until(lambda: gone(prompt), 10, "the prompt closed")


def gone(node):
    """The next prompt may already be open: this one must have closed."""
    import pyatspi
    try:
        state = node.getState()
        return state.contains(pyatspi.STATE_DEFUNCT) or not state.contains(pyatspi.STATE_SHOWING)
    except Exception:
        return True


def no_prompt(d, seconds=1.5):
    time.sleep(seconds)
    return not d.find_all("dialog", "Password")


def showing(d, role, name):
    import pyatspi
    return [w for w in d.find_all(role, name) if w.getState().contains(pyatspi.STATE_SHOWING)]


PASSWORD = {"Password": {"Key": "Secret", "Exit": "-1", "Settings": "0", "Browser": "0"}}


def test_exit_and_stop_all_ask_for_the_password():
    with OrvaDesktop(channels=[{"Name": "A"}, {"Name": "B"}, {"Name": "C"}], settings=PASSWORD) as d:
        d.start()
        d.act(d.find("push button", "Start All Channels"), "Press")  # starting never asks
        for name in "ABC":
            wait_until(lambda: recording_of(d, name), 10, "the recording of " + name)
        check(no_prompt(d, 0.5), "starting asked for a password")

        # Exit with a wrong answer (the letter case differs): everything goes on.
        d.act(d.find("menu item", "Exit"), "Press")
        answer(d, "secret", screenshot="password-prompt")
        check(d.orva.poll() is None, "the program ended after a wrong password")
        for name in "ABC":
            growing(d, name)

        # Stop All: one prompt per running channel; the wrong answer at the second keeps B.
        d.act(d.find("push button", "Stop All Channels"), "Press")
        answer(d, "Secret")
        answer(d, "wrong")
        answer(d, "Secret")
        check(no_prompt(d), "a fourth prompt")
        wait_until(lambda: not d.checked(switch_of(d, "A")) and not d.checked(switch_of(d, "C")), 10,
                   "A and C stopped")
        check(d.checked(switch_of(d, "B")), "B's switch is still down")
        growing(d, "B")
        wait_until(lambda: "Record complete: A" in d.daily_log() and "Record complete: C" in d.daily_log(), 10,
                   "A and C closed")
        check("Record complete: B" not in d.daily_log(), "B was closed")

        # A panel's own switch asks too; a wrong answer puts it back down.
        d.act(switch_of(d, "B"), "Toggle")
        answer(d, "nope")
        wait_until(lambda: d.checked(switch_of(d, "B")), 5, "B's switch back down")
        growing(d, "B")

        # The right answer on Exit closes in order.
        d.act(d.find("menu item", "Exit"), "Press")
        answer(d, "Secret")
        check(d.orva.wait(30) == 0, "the orderly close after the right password")
        check("ORVA Closed." in d.daily_log(), "the close is logged")
        check(header_is_complete(recording_of(d, "B")), "B's file closed with its header")


def status_of(d, name):
    labels = [l.name for l in d.find_all("label", root=d.find("panel", name)) if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def test_guarded_stop_all_stops_a_channel_waiting_for_its_device():
    """A channel waiting for its device would start on its own once the device is back: the
    guarded Stop All asks for it and stops it like a recording one."""
    with OrvaDesktop(channels=[{"Name": "A"}, {"Name": "Gone", "Card": 5}], settings=PASSWORD) as d:
        d.start()
        d.act(d.find("push button", "Start All Channels"), "Press")
        wait_until(lambda: recording_of(d, "A"), 10, "the recording of A")
        wait_until(lambda: status_of(d, "Gone") == "Status: Waiting for device", 10, "Gone waiting for its device")
        d.act(d.find("push button", "Stop All Channels"), "Press")
        answer(d, "Secret")
        answer(d, "Secret")
        check(no_prompt(d), "a third prompt")
        wait_until(lambda: status_of(d, "Gone") == "Status: Idle", 10, "Gone stopped")
        wait_until(lambda: status_of(d, "A") == "Status: Idle", 10, "A stopped")
        d.act(d.find("menu item", "Exit"), "Press")
        answer(d, "Secret")
        check(d.orva.wait(30) == 0, "the orderly close after the right password")


def stored_key(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot().find("Password").get("Key")


def typed(field):
    """How many characters a password field holds (its text is never shown)."""
    return field.queryText().characterCount


def type_keys(d, field, text):
    """Real key presses into a field, as a user types."""
    from orva_desktop import give_focus, key
    give_focus(field)
    for c in text:
        key(c)
    wait_until(lambda: typed(field) == len(text), 5, "%d characters typed" % len(text))


def test_password_settings_keep_a_hash_and_ask_twice_for_a_new_password():
    """An older config.xml with the password as plain text: it still opens the window, and the
    file holds its hash from the start on. A new password is typed twice; the field shows
    "(unchanged)" and an Ok with it empty keeps the password."""
    from orva_desktop import answer_alert
    settings = {"Password": {"Key": "pw", "Exit": "0", "Settings": "0", "Browser": "0"}}
    with OrvaDesktop(channels=[{"Name": "A"}], settings=settings) as d:
        d.start()
        wait_until(lambda: "it is now kept as a salted hash" in d.daily_log(), 10, "the hashing logged")
        check(stored_key(d).startswith("$y$"), "config.xml holds a hash: %r" % stored_key(d))
        item = d.find("menu item", "Password Settings...")
        d.act(item, "Press")
        answer(d, "PW")
        time.sleep(1.0)
        check(not showing(d, "dialog", "Password Settings"), "the window opened after a wrong password")
        wait_until(lambda: 'Wrong password typed for "Password Settings".' in d.daily_log(), 10,
                   "the wrong password logged")

        d.act(item, "Press")
        answer(d, "pw")
        window = d.find("dialog", "Password Settings")
        field = d.find("password text", "Password:", root=window)
        confirm = d.find("password text", "Confirm:", root=window)
        check(typed(field) == 0 and field.description == "(unchanged)",
              "an empty field reading (unchanged): %d, %r" % (typed(field), field.description))
        d.screenshot("password-settings")
        type_keys(d, field, "n3w pass")
        type_keys(d, confirm, "n3w pas")
        d.act(d.find("push button", "Ok", root=window), "Press")
        answer_alert(d, "The two passwords differ.", "OK")
        check(showing(d, "dialog", "Password Settings"), "the window closed on two different passwords")
        check(stored_key(d).startswith("$y$") and typed(confirm) == 0, "nothing stored, the second field cleared")
        type_keys(d, confirm, "n3w pass")
        for box in ("Settings", "Exit or Stop"):
            d.act(d.find("check box", box, root=window), "Toggle")
        d.act(d.find("push button", "Ok", root=window), "Press")
        wait_until(lambda: not showing(d, "dialog", "Password Settings"), 10, "the window closed")
        new_key = stored_key(d)
        check(new_key.startswith("$y$") and "n3w" not in new_key, "the new password stored as a hash: %r" % new_key)

        # The new password opens the window; Ok with the field left empty keeps it.
        d.act(item, "Press")
        answer(d, "n3w pass")
        window = d.find("dialog", "Password Settings")
        check(typed(d.find("password text", "Password:", root=window)) == 0, "the field empty again")
        d.act(d.find("push button", "Ok", root=window), "Press")
        wait_until(lambda: not showing(d, "dialog", "Password Settings"), 10, "the window closed")

        # The new exit guard is in force at once: the close from outside still runs in order.
        check(d.stop() == 0, "the orderly close")
        path = os.path.join(d.base, "config.xml")
        password = ET.parse(path).getroot().find("Password")
        check(password.get("Key") == new_key, "the password unchanged by the empty field")
        check(password.get("Settings") == "-1" and password.get("Exit") == "-1", "the switches stored")
        check(password.get("Browser") == "0", "the browser switch unchanged")
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "config.xml is readable by its owner only")


def test_browser_guard_on_the_log_browser():
    settings = {"Password": {"Key": "Secret", "Exit": "0", "Settings": "0", "Browser": "-1"}}
    with OrvaDesktop(channels=[{"Name": "A"}], settings=settings) as d:
        d.start()
        d.act(d.find("menu item", "View Logs..."), "Press")
        answer(d, "Secre")
        time.sleep(1.0)
        check(not showing(d, "dialog", "ORVA Log Browser"), "the log browser opened after a wrong password")
        d.act(d.find("menu item", "View Logs..."), "Press")
        answer(d, "Secret")
        window = d.find("dialog", "ORVA Log Browser")
        d.act(d.find("push button", "Close", root=window), "Press")
        check(d.stop() == 0, "the orderly close")


def test_control_panel_asks_when_the_settings_are_guarded():
    settings = {"Password": {"Key": "Secret", "Exit": "0", "Settings": "-1", "Browser": "0"}}
    with OrvaDesktop(channels=[{"Name": "A"}], settings=settings) as d:
        d.start()
        item = d.find("menu item", "Control Panel...")
        import pyatspi
        if not item.getState().contains(pyatspi.STATE_ENABLED):
            print("SKIP: this build has no control panel window", flush=True)
            return
        d.act(item, "Press")
        answer(d, "wrong")
        time.sleep(1.5)
        check(not showing(d, "dialog", "Settings"), "the control panel opened after a wrong password")
        d.act(item, "Press")
        answer(d, "Secret")
        d.find("dialog", "Settings")
        d.screenshot("control-panel-after-password")
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_exit_and_stop_all_ask_for_the_password, test_guarded_stop_all_stops_a_channel_waiting_for_its_device,
               test_password_settings_keep_a_hash_and_ask_twice_for_a_new_password,
               test_browser_guard_on_the_log_browser, test_control_panel_asks_when_the_settings_are_guarded])
