"""The running program driven as a user would: a private X display (Xvfb), a session bus with the
accessibility bus, a private PulseAudio server, and ORVA started with accessibility on, so every
window, menu, button and field can be found by its role and caption and used through AT-SPI.

Used by the window tests in this folder:

    with OrvaDesktop(channels=[...]) as d:
        d.start()
        button = d.find("check box", "Start/Stop Recording: Desk")
        d.act(button, "Toggle")
        d.screenshot("main-window")
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SOURCE_DIR = os.environ.get("ORVA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
BINARY = os.environ.get("ORVA_BINARY", os.path.join(SOURCE_DIR, "build", "orva"))
SOUND_SERVER = os.path.join(SOURCE_DIR, "tools", "test-sound-server.sh")
SCREENSHOTS = os.path.join(os.path.dirname(BINARY), "screenshots")


class TestFailure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise TestFailure(what)


def wait_until(predicate, timeout=10.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise TestFailure("timed out waiting for " + what)


def name_of(node):
    """A node's name, or None when the node vanished since it was found (a view that refreshes
    itself replaces its cells and labels between the lookup and the read)."""
    try:
        return node.name
    except Exception:
        return None


def find_all(role, name=None, root=None):
    """Every widget below root with that role (and name, when given)."""
    return all_in_tree(root, lambda n: n.getRoleName() == role and (name is None or n.name == name))


class OrvaDesktop:
    """One private desktop with one ORVA installation. channels: a list of dicts with the
    keys of a channel entry (Name, Ch, Card, Mode, Folder ...); sources: how many capture
    sources the sound server offers."""

    def __init__(self, channels=None, sources=1, autostart=False, settings=None, screen="1280x900"):
        self.dir = tempfile.mkdtemp(prefix="orva-atspi.")
        self.channels = channels or []
        self.sources = sources
        self.autostart = autostart
        self.settings = settings or {}
        self.screen_size = screen
        self.env = dict(os.environ)
        self.procs = []
        self.orva = None
        self.sound_started = False

    # --- set-up -------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_sound()
            self._start_display()
            self._start_buses()
            self._write_settings()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and self.orva is not None:
            # What the program said is the first thing to read when a test fails.
            sys.stderr.write("--- program output (exit %r) ---\n%s\n" % (self.orva.poll(), self.output_text()[-3000:]))
        if self.orva and self.orva.poll() is None:
            self.orva.send_signal(signal.SIGTERM)
            try:
                self.orva.wait(15)
            except subprocess.TimeoutExpired:
                self.orva.kill()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self.env.get("DBUS_SESSION_BUS_PID"):
            try:
                os.kill(int(self.env["DBUS_SESSION_BUS_PID"]), signal.SIGTERM)
            except OSError:
                pass
        if self.sound_started:
            subprocess.run([SOUND_SERVER, "stop", self.sound_dir], capture_output=True)
        if not os.environ.get("ORVA_KEEP_TEST_DIR"):
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    @property
    def sound_dir(self):
        return os.path.join(self.dir, "sound")

    @property
    def base(self):
        return os.path.join(self.dir, "data", "Quennick", "ORVA", "2.0")

    @property
    def output(self):
        return os.path.join(self.dir, "rec")

    def _start_sound(self):
        os.makedirs(self.sound_dir)
        out = subprocess.run([SOUND_SERVER, "start", self.sound_dir, str(self.sources)], check=True,
                             capture_output=True, text=True).stdout
        self.sound_started = True
        for line in out.splitlines():
            if line.startswith("export "):
                key, _, value = line[len("export "):].partition("=")
                self.env[key] = value
        self.env["PULSE_SERVER"] = self.env["PULSE_SERVER"]

    def _start_display(self):
        # -noreset: Xvfb otherwise resets itself whenever its last client leaves (the
        # accessibility bus's first look at the display), and a program connecting during the
        # reset fails with "could not connect to display".
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", self.screen_size + "x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.procs.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise TestFailure("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        socket = "/tmp/.X11-unix/X" + number.decode().strip()
        wait_until(lambda: os.path.exists(socket) and xvfb.poll() is None, 30, "the X display " + socket)

    def _start_buses(self):
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "XDG_RUNTIME_DIR": runtime,
            "HOME": os.path.join(self.dir, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "ORVA_BASE_DIR": os.path.join(self.dir, "data"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        out = subprocess.run(["dbus-launch", "--sh-syntax"], env=self.env, check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            if "=" in line and not line.startswith("export"):
                key, _, value = line.rstrip(";").partition("=")
                self.env[key] = value.strip("'")
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        # pyatspi finds the accessibility bus through the session bus of this process.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]
        # A program started before the accessibility bus answers never shows up on it, so
        # wait for the bus (a loaded machine can take seconds to bring it up).
        wait_until(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0,
            60, "the accessibility bus")

    def _write_settings(self):
        """A first run without sound writes the default settings; the test's channels go into
        that file, so the file always has every element the program expects."""
        env = dict(self.env)
        env.pop("PULSE_SERVER", None)
        env["PULSE_SERVER"] = "unix:" + os.path.join(self.dir, "nothing-here")
        first = subprocess.Popen([BINARY, "--headless"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.0)
        first.send_signal(signal.SIGTERM)
        first.communicate(timeout=20)
        path = os.path.join(self.base, "config.xml")
        check(os.path.exists(path), "the first run wrote no config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        os.makedirs(self.output, exist_ok=True)
        root.find("Output").set("Path", self.output)
        root.find("Recording").set("Autostart", "-1" if self.autostart else "0")
        for element, attributes in self.settings.items():
            for key, value in attributes.items():
                root.find(element).set(key, str(value))
        channels = root.find("Channels")
        channels.set("Number", str(len(self.channels)))
        entries = channels.findall("Channel")
        for i, wanted in enumerate(self.channels):
            entry = entries[i]
            entry.set("Name", wanted.get("Name", "Channel%d" % i))
            values = {"Ch": 0, "Card": 0, "Mode": 1, "Folder": self.output, "VOXLevel": 10, "VOXTime": 1,
                      "DelIfSmaller": 0}
            values.update({k: v for k, v in wanted.items() if k != "Name"})
            for key, value in values.items():
                entry.find(key).set("Value", str(value))
        tree.write(path, encoding="iso-8859-1", xml_declaration=True)

    # --- the program --------------------------------------------------------------------------

    def start(self, args=()):
        self.log_path = os.path.join(self.dir, "orva.out")
        self.log_file = open(self.log_path, "wb")
        self.orva = subprocess.Popen([BINARY, *args], env=self.env, stdout=self.log_file, stderr=subprocess.STDOUT)
        self.app = wait_until(self._find_app, 60, "ORVA on the accessibility bus")
        return self.app

    def stop(self):
        """SIGTERM, the orderly close; returns the exit code."""
        self.orva.send_signal(signal.SIGTERM)
        return self.orva.wait(30)

    def output_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def daily_log(self):
        logs = os.path.join(self.base, "Logs")
        text = ""
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            with open(os.path.join(logs, name), "rb") as f:
                text += f.read().decode("utf-8", "replace")
        return text

    def _find_app(self):
        import pyatspi
        if self.orva.poll() is not None:
            raise TestFailure("the program ended before it showed its window (exit %r)" % self.orva.poll())
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.name == "ORVA" and app.get_process_id() == self.orva.pid:
                    return app
            except Exception:
                continue
        return None

    # --- finding and using widgets ------------------------------------------------------------

    def find_all(self, role, name=None, root=None):
        return find_all(role, name, root or self.app)

    def find(self, role, name=None, root=None, timeout=10.0):
        return wait_until(lambda: (self.find_all(role, name, root) or [None])[0], timeout,
                          "%s %r" % (role, name))

    def act(self, node, action):
        iface = node.queryAction()
        for i in range(iface.nActions):
            if iface.getName(i) == action:
                iface.doAction(i)
                return
        names = [iface.getName(i) for i in range(iface.nActions)]
        raise TestFailure("%r has no action %r (it has %r)" % (node.name, action, names))

    def checked(self, node):
        import pyatspi
        return node.getState().contains(pyatspi.STATE_CHECKED)

    def text_of(self, node):
        return node.name

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name + ".png")
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path], check=False,
                       capture_output=True)
        return path


def all_in_tree(root, match, first_only=False):
    """The nodes below root (depth first) that match accepts; nodes that vanish while they are
    looked at are passed over."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40 or (first_only and found):
            return
        try:
            if match(node):
                found.append(node)
                if first_only:
                    return
            children = list(node)
        except Exception:
            return
        for child in children:
            walk(child, depth + 1)

    walk(root, 0)
    return found


def first_in_tree(root, match):
    """The first node below root that match accepts, or None."""
    found = all_in_tree(root, match, first_only=True)
    return found[0] if found else None


def find_named(d, name, root=None, timeout=10.0, labels=False):
    """A widget by its accessible name whatever its role (lists, trees, sliders); captions
    (labels) only when asked for, since most fields carry their caption's text."""
    skip = ("list item", "table cell") if labels else ("label", "list item", "table cell")
    return wait_until(lambda: first_in_tree(root or d.app, lambda n: n.name == name and n.getRoleName() not in skip),
                      timeout, "widget %r" % name)


def labelled_by(node):
    """The captions a screen reader reads for a field: the labels it is labelled by."""
    import pyatspi
    captions = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                captions += [relation.getTarget(i) for i in range(relation.getNTargets())]
    except Exception:
        pass
    return [c for c in captions if c is not None and c.getRoleName() == "label"]


def find_field(d, caption, root=None, timeout=10.0):
    """A field by its visible caption (the label it is labelled by), as a user finds it. A
    drop-down's own name is its current entry, so this is how drop-downs are found."""
    def captioned(node):
        return node.getRoleName() != "label" and any(l.name == caption for l in labelled_by(node))
    return wait_until(lambda: first_in_tree(root or d.app, captioned), timeout, "field captioned %r" % caption)


KEYSYMS = {"Up": 0xFF52, "Down": 0xFF54, "Home": 0xFF50, "Return": 0xFF0D, "Tab": 0xFF09, "Escape": 0xFF1B,
           "F1": 0xFFBE, "space": 0x20}


def key(name):
    """One real key press: a name of KEYSYMS or a single character."""
    press_key(KEYSYMS[name] if name in KEYSYMS else ord(name))
    time.sleep(0.15)


def alt_key(letter):
    """Alt and a letter, as a user presses a caption's mnemonic."""
    import pyatspi
    alt = 1 << 3  # Mod1
    pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(ord(letter.lower()), None, pyatspi.KEY_SYM)
    finally:
        pyatspi.Registry.generateKeyboardEvent(alt, None, pyatspi.KEY_UNLOCKMODIFIERS)
    time.sleep(0.2)


def click(node, button="b1c"):
    """A real pointer click in the middle of a widget."""
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, button)
    time.sleep(0.15)


def click_cell(table, row, column):
    """A real pointer click in the middle of a table cell. A view that refreshes itself replaces
    its cells between the lookup and the click, so the cell is looked up again until its place
    can be read."""
    import pyatspi

    def extents():
        try:
            return table.getAccessibleAt(row, column).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return None

    e = wait_until(extents, 5, "the place of cell %d, %d" % (row, column))
    pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, "b1c")
    time.sleep(0.15)


def entries(combo):
    """The entries of a drop-down, in order."""
    return [item.name for popup in combo for item in popup]


def choose_by_keys(d, combo, text):
    """Chooses a drop-down's entry from the keyboard: the focus, then Down or Up until it shows."""
    offered = entries(combo)
    check(text in offered, "the drop-down offers %r (it has %r)" % (text, offered))
    give_focus(combo)
    steps = offered.index(text) - offered.index(combo.name) if combo.name in offered else offered.index(text) + 1
    for _ in range(abs(steps)):
        key("Down" if steps > 0 else "Up")
    wait_until(lambda: combo.name == text, 5, "%r chosen (it shows %r)" % (text, combo.name))


def choose_by_pointer(d, combo, text):
    """Chooses a drop-down's entry with the pointer: a click opens the popup, a click on the entry
    chooses it."""
    import pyatspi
    check(text in entries(combo), "the drop-down offers %r (it has %r)" % (text, entries(combo)))
    click(combo)

    def shown_entry():
        for popup in combo:
            for item in popup:
                if item.name == text and item.getState().contains(pyatspi.STATE_SHOWING):
                    return item
        return None
    click(wait_until(shown_entry, 5, "the popup with %r" % text))
    wait_until(lambda: combo.name == text, 5, "%r chosen (it shows %r)" % (text, combo.name))


def give_focus(node):
    """Moves the keyboard focus to a widget: through the accessibility interface where the
    widget takes it that way, otherwise with Tab presses, as a keyboard user reaches it."""
    try:
        node.queryComponent().grabFocus()
    except Exception:
        pass
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        if is_focused(node):
            return
        time.sleep(0.05)
    activate_window_of(node)
    for _ in range(60):
        key("Tab")
        if is_focused(node):
            return
    raise TestFailure("Tab never reached %s %r" % (node.getRoleName(), node.name))


def activate_window_of(node):
    """Makes the window of a widget the one that gets the keys, with a click on one of its
    captions: without a window manager no window takes the keyboard back when a dialog over it
    closes, where a user would click on it."""
    window = node
    while window is not None and window.getRoleName() not in ("dialog", "frame"):
        window = window.parent
    if window is None:
        return
    caption = next((l for l in find_all("label", root=window) if showing(l) and l.name), None)
    if caption is not None:
        click(caption)
        time.sleep(0.2)


def is_focused(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def press(d, caption, root=None):
    d.act(d.find("push button", caption, root=root), "Press")


def close_with(d, caption, dialog):
    """Presses a button that closes its dialog and waits until it has."""
    press(d, caption, dialog)
    wait_until(lambda: not showing(dialog), 5, "the dialog closed by " + caption)


def open_control_panel(d):
    d.act(d.find("menu item", "Control Panel..."), "Press")
    return d.find("dialog", "Settings")


def settings_page(d, settings, index):
    """Shows a page of the control panel (0 General, 1 Channels, 2 Recording, 3 About)."""
    find_named(d, "Pages", settings).queryTable().addRowSelection(index)
    time.sleep(0.3)


def open_channel(d, settings, row):
    """The channel dialog of the channel in that row of the control panel's list."""
    settings_page(d, settings, 1)
    find_named(d, "Channels", settings).queryTable().addRowSelection(row)
    time.sleep(0.3)
    press(d, "Properties...", settings)
    return d.find("dialog", "Channel Properties")
def press_key(keysym):
    """A real key press and release, to the window that has the keyboard."""
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def alert_text(alert):
    """The texts of a message box's labels, one a line."""
    texts = []

    def walk(node, depth):
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            try:
                if child.getRoleName() == "label":
                    texts.append(child.name)
            except Exception:
                continue
            if depth < 10:
                walk(child, depth + 1)

    walk(alert, 0)
    return "\n".join(texts)


def find_alert(d, containing, timeout=15.0):
    """The message box showing a text, and its whole text."""
    def look():
        for alert in d.find_all("alert"):
            text = alert_text(alert)
            if containing in text:
                return alert, text
        return None
    return wait_until(look, timeout, "a message box saying %r" % containing)


def answer_alert(d, containing, button, timeout=15.0):
    """Clicks a button of the message box showing a text, waits for the box to close and
    returns the text it showed."""
    alert, text = find_alert(d, containing, timeout)
    click(d.find("push button", button, root=alert))
    wait_until(lambda: not any(containing in alert_text(a) for a in d.find_all("alert")), 10,
               "the message box %r closed" % containing)
    return text


def fake_opener(d):
    """An xdg-open that notes what the desktop was asked to open."""
    bin_dir = os.path.join(d.dir, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    opened = os.path.join(d.dir, "opened.txt")
    script = os.path.join(bin_dir, "xdg-open")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % opened)
    os.chmod(script, 0o755)
    d.env["PATH"] = bin_dir + ":" + d.env.get("PATH", "")
    return opened


def hide_openers(d):
    """A PATH without xdg-open and the browsers a desktop opener falls back to, as on a
    machine without a desktop: every other program of the PATH stays reachable."""
    bin_dir = os.path.join(d.dir, "bin-no-opener")
    os.makedirs(bin_dir, exist_ok=True)
    hidden = {"xdg-open", "gnome-open", "kde-open", "kfmclient", "google-chrome", "firefox", "mozilla", "opera"}
    for folder in d.env.get("PATH", "").split(":"):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            target = os.path.join(bin_dir, name)
            if name not in hidden and not os.path.lexists(target):
                os.symlink(os.path.join(folder, name), target)
    d.env["PATH"] = bin_dir
    d.env.pop("BROWSER", None)
    d.env.pop("XDG_CURRENT_DESKTOP", None)


def read(path):
    return open(path).read() if os.path.exists(path) else ""


def run_tests(tests):
    """Runs each test function in a process of its own (the accessibility registry stays bound
    to the first session bus a process used); prints one line per test and the closing count."""
    if len(sys.argv) > 1:
        test = {t.__name__: t for t in tests}[sys.argv[1]]
        try:
            test()
        except Exception as e:  # a failing check or a broken desktop: the test failed either way
            print("FAIL", test.__name__, "-", type(e).__name__, e, flush=True)
            sys.exit(1)
        sys.exit(0)
    passed = failed = 0
    for test in tests:
        result = subprocess.run([sys.executable, sys.argv[0], test.__name__])
        if result.returncode == 0:
            print("PASS", test.__name__, flush=True)
            passed += 1
        else:
            print("FAIL", test.__name__, flush=True)
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
