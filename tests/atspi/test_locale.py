"""The recorder's windows in a session whose language writes decimals with a comma (German): what
it writes for programs keeps the decimal point, so the web console's answers stay JSON and the
log's lengths read the same in every language."""
import json
import os
import subprocess
import urllib.request
import xml.etree.ElementTree as ET

from orva_desktop import OrvaDesktop, check, run_tests, wait_until
from test_browser import record_one
from test_web_settings import free_port


def german(folder):
    """The de_DE.UTF-8 locale built into a folder of the test's own (LOCPATH), so the machine's
    locales are left as they are."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "de_DE.UTF-8")
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target], capture_output=True)
    check(os.path.exists(os.path.join(target, "LC_NUMERIC")), "the German locale could not be built")
    return folder


def console_on(d, port):
    path = os.path.join(d.base, "config.xml")
    tree = ET.parse(path)
    ET.SubElement(tree.getroot(), "Web", {"Address": "127.0.0.1", "Port": str(port), "Certificate": "", "Key": ""})
    tree.write(path, encoding="iso-8859-1", xml_declaration=True)


def test_a_comma_language_keeps_the_point_in_the_consoles_json():
    with OrvaDesktop(channels=[{"Name": "Desk", "Mode": 1}]) as d:
        d.env.update({"LOCPATH": german(os.path.join(d.dir, "locales")), "LC_ALL": "de_DE.UTF-8"})
        port = free_port()
        console_on(d, port)
        d.start()
        record_one(d)
        with open(os.path.join(d.base, "web-token")) as f:
            token = f.read().strip()
        request = urllib.request.Request("http://127.0.0.1:%d/api/recordings" % port,
                                         headers={"Authorization": "Bearer " + token})
        body = urllib.request.urlopen(request, timeout=10).read().decode()
        try:
            rows = json.loads(body)["rows"]
        except ValueError:
            check(False, "the recordings list is not JSON: %s" % body[:300])
        check(len(rows) == 1 and isinstance(rows[0]["duration"], float) and 3 < rows[0]["duration"] < 10,
              "one recording of a few seconds: %s" % body[:300])
        check(d.stop() == 0, "the orderly close succeeds")


if __name__ == "__main__":
    run_tests([test_a_comma_language_keeps_the_point_in_the_consoles_json])
