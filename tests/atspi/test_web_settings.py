"""The web console's fields of the control panel, used from the keyboard and the pointer: a new
port reaches config.xml and the running console at once; an address other machines can reach is
refused without a certificate and the console keeps listening where it was."""
import os
import socket
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

from orva_desktop import (OrvaDesktop, answer_alert, check, click, find_named, give_focus, open_control_panel,
                          press_key, run_tests, wait_until)

BACKSPACE = 0xFF08


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    """Whether an HTTP server answers on the port (any status: the page wants a session)."""
    try:
        urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=2)
        return True
    except urllib.error.HTTPError:
        return True
    except OSError:
        return False


def web_element(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot().find("Web")


def select_all():
    """Ctrl+A, as a user selects a field's whole text."""
    import pyatspi
    control = 1 << 2
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(ord("a"), None, pyatspi.KEY_SYM)
    finally:
        pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_UNLOCKMODIFIERS)
    time.sleep(0.2)


def type_into(field, text):
    """Clears a field and types the text, key by key, as a user does."""
    give_focus(field)
    select_all()
    press_key(BACKSPACE)
    time.sleep(0.2)
    for c in text:
        press_key(ord(c))
    wait_until(lambda: field.queryText().getText(0, -1) == text, 5,
               "%r typed (the field shows %r)" % (text, field.queryText().getText(0, -1)))


def switch_console_off(d):
    """The default settings leave the Web element out; the test's copy starts with the console off,
    so no other program's port is in the way."""
    path = os.path.join(d.base, "config.xml")
    tree = ET.parse(path)
    ET.SubElement(tree.getroot(), "Web", {"Address": "127.0.0.1", "Port": "0", "Certificate": "", "Key": ""})
    tree.write(path, encoding="iso-8859-1", xml_declaration=True)


def test_the_port_typed_in_the_control_panel_moves_the_running_console():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}], ) as d:
        switch_console_off(d)
        d.start()
        port = free_port()
        settings = open_control_panel(d)
        check(find_named(d, "Web console port", settings).queryText().getText(0, -1) == "Off",
              "the console shown as off")
        type_into(find_named(d, "Web console port", settings), str(port))
        click(d.find("push button", "Apply Web Settings", root=settings))
        wait_until(lambda: web_element(d).get("Port") == str(port), 10, "the port stored in config.xml")
        wait_until(lambda: answers(port), 10, "the console answering on port %d" % port)
        d.screenshot("settings-web")

        type_into(find_named(d, "Web console address", settings), "0.0.0.0")
        click(d.find("push button", "Apply Web Settings", root=settings))
        text = answer_alert(d, "without a certificate", "OK")
        check("0.0.0.0" in text, "the refusal names the address (%r)" % text)
        check(web_element(d).get("Address") == "127.0.0.1", "the refused address not stored")
        check(answers(port), "the console still listening where it was")
        check(d.stop() == 0, "the orderly close succeeds")
        check(web_element(d).get("Port") == str(port), "the port kept after the close")


if __name__ == "__main__":
    run_tests([test_the_port_typed_in_the_control_panel_moves_the_running_console])
