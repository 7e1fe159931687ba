"""The settings dialogs' drop-down lists as a keyboard and pointer user meets them: a device and a
sample rate chosen with the arrow keys or with two clicks reach the running recorder, and a
device plugged in while the channel dialog is open appears in its list."""
import os
import re
import subprocess
import time
import xml.etree.ElementTree as ET

from orva_desktop import (OrvaDesktop, check, choose_by_keys, choose_by_pointer, close_with, entries, find_field,
                          find_named, open_channel, open_control_panel, run_tests, settings_page, wait_until)


# --- helpers ------------------------------------------------------------------------------------

def config_xml(d):
    return ET.parse(os.path.join(d.base, "config.xml")).getroot()


def pactl(d, *args):
    return subprocess.run(["pactl", *args], env=d.env, check=True, capture_output=True, text=True).stdout.strip()


def plug_in(d, name, description):
    """A capture device appears on the sound server, as a USB microphone does when plugged in."""
    return pactl(d, "load-module", "module-remap-source", "master=dev0.monitor", "source_name=" + name,
                 "source_properties=device.description=" + description)


# --- drop-down lists ----------------------------------------------------------------------------

def device_and_rate_reach_the_running_recorder(choose):
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}], sources=2) as d:
        d.start()
        settings = open_control_panel(d)
        form = open_channel(d, settings, 0)
        devices = find_field(d, "Device:", form)
        offered = entries(devices)
        check(len(offered) >= 2 and devices.name == offered[0], "the channel's device shown first of %r" % offered)
        choose(d, devices, offered[1])
        d.screenshot("channel-properties-device-chosen")
        close_with(d, "Ok", form)
        lines = [item.name for item in find_named(d, "Channels", settings)]
        check(any(offered[1] in line for line in lines), "the channel list names the new device: %r" % lines)
        wait_until(lambda: config_xml(d).find("Channels").findall("Channel")[0].find("Card").get("Value") == "1", 5,
                   "the channel's device saved")

        settings_page(d, settings, 2)
        rates = find_field(d, "Hardware Record Samplerate: ", settings)
        choose(d, rates, "22050")
        close_with(d, "Ok", settings)
        wait_until(lambda: config_xml(d).find("Recording").get("SamplingRate") == "3", 5, "22050 Hz saved")
        check(d.stop() == 0, "the orderly close")
        check(config_xml(d).find("Channels").findall("Channel")[0].find("Card").get("Value") == "1",
              "the device kept at the close")


def test_a_device_and_a_sample_rate_chosen_with_the_keyboard():
    device_and_rate_reach_the_running_recorder(choose_by_keys)


def test_a_device_and_a_sample_rate_chosen_with_the_pointer():
    device_and_rate_reach_the_running_recorder(choose_by_pointer)


# --- devices plugged in and out while the dialog is open ----------------------------------------

def test_a_device_plugged_in_while_the_channel_dialog_is_open_appears_and_one_unplugged_goes():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.start()
        settings = open_control_panel(d)
        form = open_channel(d, settings, 0)
        devices = find_field(d, "Device:", form)
        shown = devices.name
        before = entries(devices)

        first = plug_in(d, "usb_a", "USB-Microphone-A")
        second = plug_in(d, "usb_b", "USB-Microphone-B")
        wait_until(lambda: {"USB-Microphone-A", "USB-Microphone-B"} <= set(entries(devices)), 10,
                   "the plugged-in devices listed (%r)" % entries(devices))
        check(devices.name == shown, "the channel's device still chosen (%r)" % devices.name)
        check(entries(devices)[:len(before)] == before, "the devices known before keep their places")
        choose_by_keys(d, devices, "USB-Microphone-A")

        # One that is not chosen leaves the list; the chosen one stays, marked, so the user sees it.
        pactl(d, "unload-module", second)
        wait_until(lambda: "USB-Microphone-B" not in entries(devices), 10, "the unplugged device gone")
        pactl(d, "unload-module", first)
        wait_until(lambda: devices.name == "USB-Microphone-A (not connected)", 10,
                   "the chosen device marked (%r)" % devices.name)
        time.sleep(0.5)  # the dialog widens for the longer name
        d.screenshot("channel-properties-device-unplugged")
        close_with(d, "Cancel", form)
        close_with(d, "Ok", settings)
        check(re.search(r"Sound card \d+: USB-Microphone-A", d.daily_log()), "the new device logged with its index")
        check(d.stop() == 0, "the orderly close")


if __name__ == "__main__":
    run_tests([test_a_device_and_a_sample_rate_chosen_with_the_keyboard,
               test_a_device_and_a_sample_rate_chosen_with_the_pointer,
               test_a_device_plugged_in_while_the_channel_dialog_is_open_appears_and_one_unplugged_goes])
