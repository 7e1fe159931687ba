"""The control panel, the channel dialog, the MP3 options and the codec chooser in the running
program, each change seen where it lands: in the files the recorder writes next, in the
PulseAudio source volume, in the panels, the schedule and config.xml after the close."""
import glob
import os
import struct
import subprocess
import time
import xml.etree.ElementTree as ET

from orva_desktop import (OrvaDesktop, TestFailure, answer_alert, check, choose_by_keys, click, find_alert,
                          find_field, find_named, give_focus, key, run_tests, wait_until)


# --- helpers ------------------------------------------------------------------------------------



def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def has_label(d, root, text, prefix=False):
    return any(l.name == text or (prefix and l.name.startswith(text)) for l in d.find_all("label", root=root))


def choose(d, name, row, root=None):
    """Chooses a row of a list box (the pages, the channels), as a user selecting it."""
    node = find_named(d, name, root)
    node.queryTable().addRowSelection(row)
    time.sleep(0.3)


def choose_text(d, caption, text, root=None):
    """Chooses an entry of the drop-down with that caption, from the keyboard."""
    choose_by_keys(d, find_field(d, caption, root), text)


def press(d, caption, root=None):
    d.act(d.find("push button", caption, root=root), "Press")


def close_with(d, caption, dialog):
    """Presses a button that closes its dialog and waits until it has: a press is carried out
    a moment later, and a close of the program must not overtake it."""
    press(d, caption, dialog)
    wait_until(lambda: not showing(dialog), 5, "the dialog closed by " + caption)


def open_control_panel(d):
    d.act(d.find("menu item", "Control Panel..."), "Press")
    return d.find("dialog", "Settings")


def page(d, settings, index):
    choose(d, "Pages", index, root=settings)


def set_text(d, field, text):
    field.queryEditableText().setTextContents(text)
    wait_until(lambda: field.queryText().getText(0, -1) == text, 5, "the text typed")


def panel(d, name):
    return d.find("panel", name, timeout=10)


def record_for(d, panel_name, seconds):
    button = d.find("check box", "Start/Stop Recording: " + panel_name, root=panel(d, panel_name))
    d.act(button, "Toggle")
    wait_until(lambda: "Record started: " + panel_name in d.daily_log(), 10, "the recording of " + panel_name)
    time.sleep(seconds)
    d.act(button, "Toggle")
    wait_until(lambda: "Record complete: " + panel_name in d.daily_log(), 10, "the end of " + panel_name)


def outputs(d, pattern):
    return sorted(glob.glob(os.path.join(d.output, pattern)))


def ffprobe(path, entry):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=" + entry, "-of", "default=nw=1:nk=1", path],
                          capture_output=True, text=True).stdout.strip()


def sidecars(d):
    return glob.glob(os.path.join(d.dir, "**", "*.orva"), recursive=True)


def config_xml(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot()


# --- tests --------------------------------------------------------------------------------------

def test_every_page_and_a_new_channel_that_records_its_own_files():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        check(has_label(d, settings, "ORVA Settings"), "the first title line")
        d.screenshot("settings-general")
        for index, title, shot in ((2, "Select recording format and compression options", "settings-recording"),
                                   (3, "About Quennick ORVA System", "settings-about"),
                                   (1, "Add, remove or change channel properties", "settings-channels")):
            page(d, settings, index)
            wait_until(lambda: has_label(d, settings, title), 5, "the title " + title)
            d.screenshot(shot)

        press(d, "Add...", settings)
        form = d.find("dialog", "Channel Properties")
        set_text(d, find_named(d, "Name", form), "desk")
        d.act(d.find("radio button", "Manual Recording", root=form), "Toggle")
        d.screenshot("channel-properties")
        press(d, "Ok", form)
        box = find_named(d, "Input error!")
        d.screenshot("channel-name-clash")
        press(d, "OK", box)

        set_text(d, find_named(d, "Name", form), "Kitchen")
        press(d, "Ok", form)
        wait_until(lambda: not showing(form), 5, "the dialog closed")
        channels = find_named(d, "Channels", settings)
        wait_until(lambda: len(list(channels)) == 2, 5, "the new line")
        close_with(d, "Ok", settings)

        record_for(d, "Kitchen", 2)
        wait_until(lambda: [f for f in outputs(d, "*Kitchen*") if not f.endswith(".pcm")], 30,
                   "a file named by the new channel")
        check(d.stop() == 0, "the orderly close succeeds")
        root = config_xml(d)
        check(root.find("Channels").get("Number") == "2", "two channels stored")
        check(root.find("Channels").findall("Channel")[1].get("Name") == "Kitchen", "the new channel stored")


def test_sample_rate_and_mp3_vbr_reach_the_next_recordings():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        page(d, settings, 2)
        choose_text(d, "Hardware Record Samplerate: ", "22050", settings)
        choose_text(d, "Audio format:", "MP3", settings)
        press(d, "Codec Settings...", settings)
        mp3 = d.find("dialog", "MP3 Compression")
        choose_text(d, "MP3 Compression Mode:", "Variable Bitrate (VBR)", mp3)
        d.screenshot("mp3-options-vbr")
        close_with(d, "Ok", mp3)
        wait_until(lambda: has_label(d, settings, "MP3 Mode: VBR;", prefix=True), 5, "the VBR format label")
        close_with(d, "Ok", settings)

        record_for(d, "Desk", 3)
        mp3s = wait_until(lambda: outputs(d, "*Desk*.mp3"), 60, "the compressed MP3")
        check(ffprobe(mp3s[0], "sample_rate") == "22050", "recorded at the new rate")
        with open(mp3s[0], "rb") as f:
            head = f.read(4096)
        check(b"Xing" in head and b"Info" not in head, "a VBR header in the MP3")
        records = [open(p, "rb").read() for p in sidecars(d)]
        check(records, "a sidecar")
        mode, = struct.unpack_from("<i", records[0], 952)
        rate, = struct.unpack_from("<i", records[0], 417)
        check(mode == 1 and rate == 22050, "the sidecar says VBR at 22050 Hz (%d, %d)" % (mode, rate))
        check(d.stop() == 0, "the orderly close succeeds")
        root = config_xml(d)
        check(root.find("Recording").get("SamplingRate") == "3", "the rate stored")
        check(root.find("Recording").get("Codec") == "1", "MP3 stored")
        check(root.find("MP3").get("Mode") == "1", "VBR stored")


def test_ima_adpcm_chosen_in_the_codec_chooser_makes_codec_wav_files():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        page(d, settings, 2)
        choose_text(d, "Audio format:", "WAV ", settings)
        press(d, "Codec Settings...", settings)
        chooser = d.find("dialog", "Choose format...")
        choose_text(d, "Format:", "IMA ADPCM", chooser)
        d.screenshot("codec-chooser")
        close_with(d, "OK", chooser)
        wait_until(lambda: has_label(d, settings, "WAV IMA ADPCM", prefix=True), 5, "the IMA ADPCM label")
        close_with(d, "Ok", settings)
        record_for(d, "Desk", 2)

        def compressed():
            return [f for f in outputs(d, "*Desk*.wav") if ffprobe(f, "codec_name") == "adpcm_ima_wav"]
        wait_until(compressed, 60, "an IMA ADPCM WAV file")
        check(d.stop() == 0, "the orderly close succeeds")


def test_opus_and_flac_options_reach_config_and_the_next_recordings():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        page(d, settings, 2)
        choose_text(d, "Audio format:", "Opus", settings)
        press(d, "Codec Settings...", settings)
        opus = d.find("dialog", "Opus Compression")
        bitrate = find_named(d, "Bitrate per channel (Kb/s):", opus)
        give_focus(bitrate)
        for _ in range(8):
            key("Down")
        wait_until(lambda: bitrate.queryText().getText(0, -1) == "16", 5, "16 Kb/s typed")
        d.screenshot("opus-options")
        close_with(d, "Ok", opus)
        wait_until(lambda: has_label(d, settings, "Opus Bitrate: 16 Kb/s per channel;", prefix=True), 5,
                   "the Opus format label")

        choose_text(d, "Audio format:", "FLAC", settings)
        press(d, "Codec Settings...", settings)
        flac = d.find("dialog", "FLAC Compression")
        level = find_named(d, "Compression level:", flac)
        give_focus(level)
        for _ in range(3):
            key("Up")
        wait_until(lambda: level.queryText().getText(0, -1) == "8", 5, "level 8 typed")
        d.screenshot("flac-options")
        close_with(d, "Ok", flac)
        wait_until(lambda: has_label(d, settings, "FLAC Level: 8;"), 5, "the FLAC format label")
        d.screenshot("settings-recording-flac")
        close_with(d, "Ok", settings)

        record_for(d, "Desk", 2)
        flacs = wait_until(lambda: outputs(d, "*Desk*.flac"), 60, "the compressed FLAC")
        check(ffprobe(flacs[0], "codec_name") == "flac", "a FLAC file")
        check(d.stop() == 0, "the orderly close succeeds")
        root = config_xml(d)
        check(root.find("Recording").get("Codec") == "3", "FLAC stored")
        check(root.find("Opus").get("Bitrate") == "16", "the Opus bitrate stored")
        check(root.find("Opus").get("Complexity") == "10", "the Opus complexity kept")
        check(root.find("Flac").get("Level") == "8", "the FLAC level stored")


def source_volumes():
    out = subprocess.run(["pactl", "list", "short", "sources"], capture_output=True, text=True).stdout
    volumes = {}
    for line in out.splitlines():
        name = line.split("\t")[1]
        if name.endswith(".monitor"):
            continue
        text = subprocess.run(["pactl", "get-source-volume", name], capture_output=True, text=True).stdout
        volumes[name] = text
    return volumes


def test_the_recording_level_sets_the_pulseaudio_source_volume():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1, "Ch": 2}]) as d:
        d.start()
        os.environ["PULSE_SERVER"] = d.env["PULSE_SERVER"]
        settings = open_control_panel(d)
        page(d, settings, 1)
        choose(d, "Channels", 0, settings)
        press(d, "Properties...", settings)
        form = d.find("dialog", "Channel Properties")
        check(find_named(d, "Name", form).queryText().getText(0, -1) == "Desk", "the dialog shows the channel")
        find_named(d, "Volume:", form).queryValue().currentValue = 32768
        # Half the level is half the amplitude: -6.02 dB on PulseAudio's scale.
        wait_until(lambda: any("-6.02 dB" in v for v in source_volumes().values()), 10,
                   "the source at half volume (%r)" % source_volumes())
        close_with(d, "Ok", form)
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close succeeds")
        entry = config_xml(d).find("Channels").findall("Channel")[0]
        check(entry.find("Volume").get("Value") == "32768", "the level stored with the channel")


def test_removing_a_channel_removes_its_panel_and_schedule():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Hall", "Mode": 1}]) as d:
        with open(os.path.join(d.base, "scheduler.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\n<Scheduler Version="3"><Scheduler Enabled="0" Count="2"/>'
                    '<Schedule0 Channel="0" Start="01:00:00" Stop="02:00:00"/>'
                    '<Schedule1 Channel="1" Start="03:00:00" Stop="04:00:00"/></Scheduler>\n')
        d.start()
        panel(d, "Desk")
        settings = open_control_panel(d)
        page(d, settings, 1)
        choose(d, "Channels", 0, settings)
        click(d.find("push button", "Remove", root=settings))
        answer_alert(d, 'Remove the channel "Desk"?', "Remove")
        wait_until(lambda: not d.find_all("panel", "Desk"), 5, "the panel gone")
        panel(d, "Hall")
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close succeeds")
        root = ET.parse(os.path.join(d.base, "scheduler.xml")).getroot()
        check(root.find("Scheduler").get("Count") == "1", "one schedule entry left")
        check(root.find("Schedule0").get("Channel") == "0" and root.find("Schedule0").get("Start") == "03:00:00",
              "Hall's entry, renumbered")
        names = [c.get("Name") for c in config_xml(d).find("Channels").findall("Channel")]
        check(config_xml(d).find("Channels").get("Number") == "1" and names[0] == "Hall", "Hall alone stored")


def stored_settings(d):
    """config.xml as a comparable list: every element's path and attributes, less the device ids
    (filled in by the recorder's first save), the window's place (the desktop's doing) and the
    unused channel slots beyond Number (a removal moves them up)."""
    out = []
    root = config_xml(d)
    used = int(root.find("Channels").get("Number"))

    def walk(node, path):
        attributes = dict(node.attrib)
        if node.tag == "Window":
            for place in ("Left", "Top", "Width", "Height"):
                attributes.pop(place, None)
        if node.tag == "Cards":
            return
        out.append((path, sorted(attributes.items())))
        for i, child in enumerate(node):
            if node.tag == "Channels" and i >= used:
                break
            walk(child, "%s/%s[%d]" % (path, child.tag, i))
    walk(root, "ORVA")
    return out


def test_cancel_leaves_the_recorder_and_config_as_they_were():
    """Cancel after changes on every page: the fields that wait for OK show the settings again at
    the next opening (an OK then stores nothing new), and what acted at once is put back: the
    columns, stay on top, the gain control, the splitting, the format, a channel added and a
    channel changed. A removal says it cannot be undone, and stays."""
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}, {"Name": "Hall", "Mode": 1}]) as d:
        d.start()
        panel(d, "Hall")
        before = stored_settings(d)
        settings = open_control_panel(d)
        set_text(d, find_named(d, "Auto-delete recordings from hard drive after :", settings), "5")
        choose_text(d, "Arrange channels in:  ", "Two Columns", settings)
        d.act(d.find("check box", "Always stay on top", root=settings), "Toggle")
        d.act(d.find("check box", "Use Automatic Gain Control (AGC)", root=settings), "Toggle")
        page(d, settings, 2)
        set_text(d, find_named(d, "Splitter overlap time (seconds):", settings), "-7")
        choose_text(d, "Split recordings by:", "5 Min", settings)
        choose_text(d, "Audio format:", "FLAC", settings)
        wait_until(lambda: has_label(d, settings, "FLAC Level:", prefix=True), 5, "the FLAC format label")
        page(d, settings, 1)
        press(d, "Add...", settings)
        form = d.find("dialog", "Channel Properties")
        set_text(d, find_named(d, "Name", form), "Kitchen")
        close_with(d, "Ok", form)
        panel(d, "Kitchen")
        choose(d, "Channels", 1, settings)
        press(d, "Properties...", settings)
        form = d.find("dialog", "Channel Properties")
        set_text(d, find_named(d, "Name", form), "Hallway")
        close_with(d, "Ok", form)
        panel(d, "Hallway")
        check(stored_settings(d) != before, "the changes that act at once reached config.xml")
        d.screenshot("settings-before-cancel")
        close_with(d, "Cancel", settings)

        wait_until(lambda: not d.find_all("panel", "Kitchen") and not d.find_all("panel", "Hallway"), 10,
                   "the channel added gone and the one changed back")
        panel(d, "Hall")
        try:
            wait_until(lambda: stored_settings(d) == before, 10, "config.xml as it was at the opening")
        except TestFailure:
            now = stored_settings(d)
            raise TestFailure("config.xml differs from the opening: %r" %
                              [(a, b) for a, b in zip(before, now) if a != b][:6])

        # The next opening shows the settings in force; its OK stores nothing new.
        settings = open_control_panel(d)
        days = find_named(d, "Auto-delete recordings from hard drive after :", settings)
        check(days.queryText().getText(0, -1) == "100", "the days field shows %r" % days.queryText().getText(0, -1))
        check(not d.checked(d.find("check box", "Always stay on top", root=settings)), "stay on top shown off")
        close_with(d, "Ok", settings)
        check(stored_settings(d) == before, "an OK after Cancel stored what Cancel dropped")

        # A removal asks, says it cannot be undone, and Cancel keeps it.
        settings = open_control_panel(d)
        page(d, settings, 1)
        choose(d, "Channels", 0, settings)
        click(d.find("push button", "Remove", root=settings))
        text = answer_alert(d, 'Remove the channel "Desk"?', "Remove")
        check("This cannot be undone" in text, "the question says it is final: " + text)
        wait_until(lambda: not d.find_all("panel", "Desk"), 5, "Desk's panel gone")
        close_with(d, "Cancel", settings)
        check(d.stop() == 0, "the orderly close succeeds")
        root = config_xml(d)
        names = [c.get("Name") for c in root.find("Channels").findall("Channel")]
        check(root.find("Channels").get("Number") == "1" and names[0] == "Hall", "Desk stays removed: %r" % names[:2])
        check(root.find("Cleanup").get("Days") == "100", "the days kept")
        check(root.find("Window").get("Columns") == "1", "the columns kept")


def test_ok_stores_the_fields_that_wait_for_it_clamped():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        set_text(d, find_named(d, "Auto-delete recordings from hard drive after :", settings), "2000")
        page(d, settings, 2)
        set_text(d, find_named(d, "Splitter overlap time (seconds):", settings), "-7")
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close succeeds")
        root = config_xml(d)
        check(root.find("Cleanup").get("Days") == "1095",
              "2000 days stored as 1095 (%r)" % root.find("Cleanup").get("Days"))
        check(root.find("Recording").get("Overlap") == "-7", "any whole overlap stored")


def test_an_error_raised_while_the_panel_is_open_can_be_read_and_closed():
    """The recorder's error box, raised while the modal control panel is open (the settings cannot
    be saved), opens where the user can reach it: a click on its OK closes it, and the panel then
    answers again."""
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        path = os.path.join(d.base, "config.xml")
        os.remove(path)
        os.makedirs(path)  # a folder where the file must go
        agc = d.find("check box", "Use Automatic Gain Control (AGC)", root=settings)
        was = d.checked(agc)
        click(agc)
        find_alert(d, "config.xml", timeout=15)
        d.screenshot("error-over-control-panel")
        answer_alert(d, "config.xml", "OK")
        os.rmdir(path)
        click(agc)
        wait_until(lambda: d.checked(agc) == was, 5, "the panel answers the next click")
        close_with(d, "Ok", settings)
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_every_page_and_a_new_channel_that_records_its_own_files,
               test_sample_rate_and_mp3_vbr_reach_the_next_recordings,
               test_ima_adpcm_chosen_in_the_codec_chooser_makes_codec_wav_files,
               test_opus_and_flac_options_reach_config_and_the_next_recordings,
               test_the_recording_level_sets_the_pulseaudio_source_volume,
               test_removing_a_channel_removes_its_panel_and_schedule,
               test_cancel_leaves_the_recorder_and_config_as_they_were,
               test_ok_stores_the_fields_that_wait_for_it_clamped,
               test_an_error_raised_while_the_panel_is_open_can_be_read_and_closed])
