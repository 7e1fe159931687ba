"""The main window's commands in the running program: the toolbar and the status log shown and
hidden from the View menu (the window shrinks by exactly the log pane), Start All and Stop All,
the Scheduler, About, Visit Home Page and the help pages (a missing page gives its message)."""
import os
import re
import time

from orva_desktop import OrvaDesktop, answer_alert, check, run_tests, wait_until, fake_opener, read


def main_window(d):
    return wait_until(lambda: next((w for w in d.app if w.name.startswith("Quennick ORVA")), None), 10,
                      "the main window")


def height_of(node):
    import pyatspi
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height


def showing(d, role, name=None):
    import pyatspi
    return [w for w in d.find_all(role, name) if w.getState().contains(pyatspi.STATE_SHOWING)]


def panel_status(d):
    labels = [l.name for l in d.find_all("label") if l.name.startswith("Status: ")]
    return labels[0] if labels else None


def log_lines_cut(d, window):
    """The status log's lines whose last character lies beyond the pane's right edge (or beyond the
    window's); None while the pane shows no line yet."""
    import pyatspi
    panes = [t for t in d.find_all("text", root=window)
             if " @ " in t.queryText().getText(0, -1) and t.getState().contains(pyatspi.STATE_SHOWING)]
    if not panes:
        return None
    pane = panes[0]
    text = pane.queryText()
    whole = text.getText(0, -1)
    box = pane.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    right = min(box.x + box.width, window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x +
                window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width)
    cut = []
    offset = 0
    for line in re.split("[\n\u2029]", whole):
        if line:
            x, _, w, _ = text.getCharacterExtents(offset + len(line) - 1, pyatspi.DESKTOP_COORDS)
            if x + w > right:
                cut.append(line)
        offset += len(line) + 1
    return cut


def test_a_first_opening_shows_the_log_lines_whole():
    # No place stored: the first window opens wide enough for its log lines (it was 252 pixels).
    with OrvaDesktop(channels=[{"Name": "A"}]) as d:
        d.start()
        window = main_window(d)
        wait_until(lambda: log_lines_cut(d, window) is not None, 15, "the status log's first lines")
        time.sleep(1)  # the startup's lines all in
        cut = log_lines_cut(d, window)
        d.screenshot("main-window-first-opening")
        check(cut == [], "log lines cut at the window's edge: %r" % cut)


def test_menus_toolbar_and_status_log():
    with OrvaDesktop(channels=[{"Name": "A"}, {"Name": "B"}]) as d:
        opened = fake_opener(d)
        d.start()
        window = main_window(d)
        wait_until(lambda: len(showing(d, "push button", "Start All Channels")) == 1, 10, "the toolbar")
        for caption in ("Recordings Browser...", "Control Panel...", "Password Settings...", "View Logs...",
                        "Exit", "Scheduler", "Status Log Window", "Toolbar", "Contents", "Visit Home Page",
                        "Check Updates...", "About"):
            check(d.find_all("menu item", caption) or d.find_all("check menu item", caption), "menu item " + caption)
        time.sleep(0.5)
        d.screenshot("main-window-toolbar-and-log")

        # The toolbar hidden and shown again.
        toolbar_item = (d.find_all("check menu item", "Toolbar") or d.find_all("menu item", "Toolbar"))[0]
        d.act(toolbar_item, "Toggle" if "Toggle" in [toolbar_item.queryAction().getName(i)
                                                     for i in range(toolbar_item.queryAction().nActions)] else "Press")
        wait_until(lambda: not showing(d, "push button", "Start All Channels"), 10, "the toolbar hidden")
        time.sleep(0.5)
        d.screenshot("main-window-without-toolbar")

        # The status log hidden: the window shrinks by the pane's 100 pixels exactly.
        before = height_of(window)
        log_item = (d.find_all("check menu item", "Status Log Window") or d.find_all("menu item", "Status Log Window"))[0]
        action = "Toggle" if "Toggle" in [log_item.queryAction().getName(i) for i in range(log_item.queryAction().nActions)] else "Press"
        d.act(log_item, action)
        wait_until(lambda: height_of(window) == before - 100, 10, "the window 100 pixels lower")
        time.sleep(0.5)
        d.screenshot("main-window-without-toolbar-and-log")
        d.act(log_item, action)
        wait_until(lambda: height_of(window) == before, 10, "the window back to its height")
        d.act(toolbar_item, action)
        wait_until(lambda: showing(d, "push button", "Start All Channels"), 10, "the toolbar back")

        # Start All and Stop All.
        d.act(d.find("push button", "Start All Channels"), "Press")
        wait_until(lambda: [l.name for l in d.find_all("label")].count("Status: Recording") == 2, 10, "both recording")
        d.act(d.find("push button", "Stop All Channels"), "Press")
        answer_alert(d, "Stop all 2 recording channels?", "Stop All")
        wait_until(lambda: [l.name for l in d.find_all("label")].count("Status: Idle") == 2, 10, "both idle")

        # Scheduler, About, home page, help contents.
        d.act(d.find("menu item", "Scheduler"), "Press")
        scheduler = d.find("dialog", "Scheduler")
        d.act(d.find("push button", "Ok", root=scheduler), "Press")

        # Without a password on the settings, About is the control panel's About page.
        d.act(d.find("menu item", "About"), "Press")
        about = d.find("dialog", "Settings")
        wait_until(lambda: any(l.name.startswith("Version: 2.") for l in d.find_all("label", root=about)), 10,
                   "the version shown")
        d.screenshot("about")
        d.act(d.find("push button", "Cancel", root=about), "Press")

        d.act(d.find("menu item", "Visit Home Page"), "Press")
        wait_until(lambda: "https://www.quennick.com/" in read(opened), 10, "the home page opened")
        d.act(d.find("menu item", "Contents"), "Press")
        wait_until(lambda: "help/contents.html" in read(opened), 10, "the help contents opened")
        page = read(opened).strip().splitlines()[-1].replace("file://", "")
        check(os.path.isfile(page), "the help page exists beside the program: " + page)
        check(d.orva.poll() is None, "the program still runs")
        check(d.stop() == 0, "the orderly close")


def test_a_missing_help_page_gives_its_message():
    with OrvaDesktop() as d:
        fake_opener(d)
        empty = os.path.join(d.dir, "no-help")
        os.makedirs(empty)
        d.env["ORVA_HELP_DIR"] = empty
        d.start()
        d.act(d.find("menu item", "Contents"), "Press")
        alert = d.find("alert", None, timeout=15)
        texts = [l.name for l in d.find_all("label", root=alert)]
        check(any(t == "Unable to open help file " + os.path.join(empty, "contents.html") for t in texts),
              "the message: %r" % texts)
        d.screenshot("help-missing")
        d.act(d.find("push button", "OK", root=alert), "Press")
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_a_first_opening_shows_the_log_lines_whole, test_menus_toolbar_and_status_log,
               test_a_missing_help_page_gives_its_message])
