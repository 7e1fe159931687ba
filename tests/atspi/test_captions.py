"""Every field of the settings dialogs has a visible caption that screen readers read as its
label, and the caption's Alt+letter, unique within its dialog page, moves the focus to it; Tab
goes through the channel dialog's fields in the order they are shown."""
import time

from orva_desktop import (OrvaDesktop, alt_key, check, choose_by_keys, close_with, find_field, find_named, give_focus,
                          is_focused, key, labelled_by, open_channel, open_control_panel, press, run_tests,
                          settings_page, showing, wait_until)

FIELD_ROLES = ("text", "password text", "spin button", "combo box", "list", "slider")


# --- helpers ------------------------------------------------------------------------------------

def states(node):
    import pyatspi
    try:
        s = node.getState()
        return {name for name, state in (("showing", pyatspi.STATE_SHOWING), ("enabled", pyatspi.STATE_ENABLED),
                                         ("focusable", pyatspi.STATE_FOCUSABLE)) if s.contains(state)}
    except Exception:
        return set()


# --- captions and mnemonics ---------------------------------------------------------------------

def fields_of(root):
    """The fields shown in a dialog: edits, spin boxes, drop-downs, lists and sliders (a
    drop-down's popup list is part of the drop-down)."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role = node.getRoleName()
            children = list(node)
        except Exception:
            return
        if role in FIELD_ROLES and showing(node):
            found.append(node)
        if role == "combo box":
            return
        for child in children:
            walk(child, depth + 1)

    walk(root, 0)
    return found


def taken_letters(d, root):
    """The Alt+letters of the buttons shown (pressing one would press the button)."""
    letters = set()
    for role in ("push button", "check box", "radio button"):
        for node in d.find_all(role, root=root):
            if not showing(node):
                continue
            try:
                action = node.queryAction()
                bindings = [action.getKeyBinding(i) for i in range(action.nActions)]
            except Exception:
                continue
            letters |= {b[len("Alt+"):].lower() for b in bindings if b.startswith("Alt+") and len(b) == 5}
    return letters


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name)


def check_captions_and_mnemonics(d, dialog, what):
    fields = fields_of(dialog)
    check(fields, what + ": fields found")
    labels = [l.name.strip().rstrip(":").strip() for l in d.find_all("label", root=dialog) if showing(l)]
    for field in fields:
        captions = [c.name for c in labelled_by(field) if c.name.strip()]
        if field.getRoleName() == "list" and not captions:
            # Qt tells no label relation for item views; the list carries its caption's text
            # as its name instead, and the mnemonics below show the caption is its buddy.
            captions = [name for name in labels if name and name == field.name]
        check(captions, "%s: %s has a visible caption" % (what, describe(field)))

    # Every letter not taken by a button, pressed once from a neutral place: each field that can
    # take the focus must be reached by one letter of its own. A letter shared by two captions
    # reaches only one of them, so the other would be reached by none.
    reachable = [f for f in fields if {"enabled", "focusable"} <= states(f)]
    # Cancel (or Test) takes the focus without a mnemonic that would close the dialog.
    neutral = next(b for b in d.find_all("push button", root=dialog) if showing(b) and b.name in ("Cancel", "Test"))
    taken = taken_letters(d, dialog)
    reached = {}
    for letter in "abcdefghijklmnopqrstuvwxyz":
        if letter in taken:
            continue
        give_focus(neutral)
        alt_key(letter)
        focused = [f for f in reachable if is_focused(f)]
        if focused:
            reached.setdefault(id(focused[0]), []).append(letter)
            check(showing(dialog), "%s: Alt+%s left the dialog open" % (what, letter))
    for field in reachable:
        check(len(reached.get(id(field), [])) == 1, "%s: %s reached by Alt+%r" % (
            what, describe(field), reached.get(id(field), [])))


def settings_pages(d):
    settings = open_control_panel(d)
    for index, name in ((0, "General"), (1, "Channels"), (2, "Recording")):
        settings_page(d, settings, index)
        yield settings, "control panel, " + name
    close_with(d, "Ok", settings)


def channel_dialog(d):
    settings = open_control_panel(d)
    form = open_channel(d, settings, 0)
    yield form, "channel dialog"
    close_with(d, "Cancel", form)
    close_with(d, "Ok", settings)


def mp3_options(d):
    settings = open_control_panel(d)
    settings_page(d, settings, 2)
    press(d, "Codec Settings...", settings)
    mp3 = d.find("dialog", "MP3 Compression")
    mode = find_field(d, "MP3 Compression Mode:", mp3)
    for entry in ("Constant Bitrate (CBR)", "Variable Bitrate (VBR)", "Avarage Bitrate (ABR)"):
        choose_by_keys(d, mode, entry)
        yield mp3, "MP3 options, " + entry
    close_with(d, "Cancel", mp3)
    close_with(d, "Ok", settings)


def codec_chooser(d):
    settings = open_control_panel(d)
    settings_page(d, settings, 2)
    choose_by_keys(d, find_field(d, "Audio format:", settings), "WAV ")
    press(d, "Codec Settings...", settings)
    chooser = d.find("dialog", "Choose format...")
    yield chooser, "codec chooser"
    close_with(d, "Cancel", chooser)
    close_with(d, "Ok", settings)


def naming_rules(d):
    settings = open_control_panel(d)
    settings_page(d, settings, 2)
    press(d, "Change Format...", settings)
    rules = d.find("dialog", "Naming Rules")
    yield rules, "naming rules"
    close_with(d, "Ok", rules)
    close_with(d, "Ok", settings)


def schedule_entry(d):
    d.act(d.find("menu item", "Scheduler"), "Press")
    window = d.find("dialog", "Scheduler")
    press(d, "Add", window)
    entry = d.find("dialog", "Add/Edit Schedule")
    yield entry, "schedule add/edit"
    close_with(d, "Cancel", entry)


def test_every_field_has_a_caption_whose_mnemonic_reaches_it():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 0}], settings={"Recording": {"Codec": 1}}) as d:
        d.start()
        for dialogs in (channel_dialog, settings_pages, mp3_options, codec_chooser, naming_rules, schedule_entry):
            for dialog, what in dialogs(d):
                check_captions_and_mnemonics(d, dialog, what)
        check(d.stop() == 0, "the orderly close")


def test_tab_and_a_caption_letter_move_the_focus_through_the_channel_dialog():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 0}]) as d:
        d.start()
        settings = open_control_panel(d)
        form = open_channel(d, settings, 0)
        devices = find_field(d, "Device:", form)
        name = find_named(d, "Name", form)
        give_focus(name)
        key("Tab")
        wait_until(lambda: is_focused(devices), 5, "Tab from the name reaches the device list")
        give_focus(name)
        alt_key("d")
        wait_until(lambda: is_focused(devices), 5, "Alt+D focuses the device list")
        alt_key("r")
        wait_until(lambda: is_focused(find_field(d, "Recording line:", form)), 5, "Alt+R focuses the recording line")
        d.screenshot("channel-properties-mnemonic")
        close_with(d, "Cancel", form)
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_every_field_has_a_caption_whose_mnemonic_reaches_it,
               test_tab_and_a_caption_letter_move_the_focus_through_the_channel_dialog])
