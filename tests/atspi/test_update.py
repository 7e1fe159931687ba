"""The update check in the running program against a loopback HTTP server that plays the maker's
web site: a newer version gives the question, an equal one the up-to-date message, a server that
closes early the warning, a description without a length (chunked) is accepted, and a download
address that is not a web address is refused. A check shows that it runs, with Cancel; a second
check while one downloads is answered "already running" and starts nothing."""
import os
import re
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from orva_desktop import SOURCE_DIR, OrvaDesktop, answer_alert, check, click, find_named, run_tests, wait_until


def own_version():
    text = open(os.path.join(SOURCE_DIR, "CMakeLists.txt")).read()
    return re.search(r"project\(ORVA VERSION ([0-9.]+)", text).group(1)


def pad(version, url):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO><Program_Info><Program_Name>ORVA</Program_Name>"
            "<Program_Version>%s</Program_Version></Program_Info><Web_Info><Download_URLs>"
            "<Primary_Download_URL>%s</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>\n"
            % (version, url)).encode()


class Site:
    """Serves /pad.xml the way the test says: whole, cut short, or chunked."""

    def __init__(self):
        self.body = b""
        self.mode = "whole"
        self.requests = []
        site = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(dict(self.headers))
                body = site.body
                if site.mode == "slow":
                    time.sleep(3)
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                if site.mode == "chunked":
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for i in range(0, len(body), 40):
                        part = body[i:i + 40]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    self.wfile.write(b"0\r\n\r\n")
                    return
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body[: len(body) // 2] if site.mode == "short" else body)
                self.wfile.flush()
                self.close_connection = True

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/pad.xml" % self.server.server_address[1]


def alert_text(alert):
    import pyatspi
    texts = []

    def walk(node):
        for child in node:
            if child.getRoleName() == "label":
                texts.append(child.name)
            walk(child)

    walk(alert)
    return "\n".join(texts)


def check_updates(d, site, count):
    d.act(d.find("menu item", "Check Updates..."), "Press")
    wait_until(lambda: len(site.requests) >= count, 10, "the request")
    alert = d.find("alert", None, timeout=20)
    return alert, alert_text(alert)


def close_alert(d, alert, button):
    d.act(d.find("push button", button, root=alert), "Press")
    wait_until(lambda: not d.find_all("alert"), 10, "the message closed")


def test_update_check_against_a_loopback_server():
    site = Site()
    with OrvaDesktop() as d:
        d.env["ORVA_UPDATE_URL"] = site.url
        d.start()

        site.body = pad("99.0.0.0", "https://example.org/orva.deb")
        alert, text = check_updates(d, site, 1)
        check("There's a new version 99.0.0.0 of this program" in text, "the question: " + text)
        check("available at: www.quennick.com" in text and "Do you want to download it now?" in text,
              "the question reads right: " + text)
        check(site.requests[0].get("Cache-Control") == "no-cache", "the cache is bypassed")
        d.screenshot("update-new-version")
        close_alert(d, alert, "No")

        site.body = pad(own_version(), "https://example.org/orva.deb")
        alert, text = check_updates(d, site, 2)
        check("You already have the latest version %s of this program" % own_version() in text, "up to date: " + text)
        d.screenshot("update-up-to-date")
        close_alert(d, alert, "OK")

        site.mode = "short"
        site.body = pad("99.0.0.0", "https://example.org/orva.deb")
        alert, text = check_updates(d, site, 3)
        check("Couldn't download file version information from:" in text and site.url in text,
              "the warning: " + text)
        d.screenshot("update-download-failed")
        close_alert(d, alert, "OK")

        site.mode = "chunked"
        alert, text = check_updates(d, site, 4)
        check("There's a new version 99.0.0.0" in text, "a chunked description accepted: " + text)
        close_alert(d, alert, "No")

        # A second check while one is still downloading starts nothing and says why.
        site.mode = "slow"
        site.body = pad(own_version(), "https://example.org/orva.deb")
        item = d.find("menu item", "Check Updates...")
        d.act(item, "Press")
        wait_until(lambda: len(site.requests) == 5, 10, "the slow request")
        d.act(item, "Press")
        answer_alert(d, "The update check is already running", "OK")
        alert = d.find("alert", None, timeout=20)
        check("You already have the latest version" in alert_text(alert), "the slow answer shown")
        close_alert(d, alert, "OK")
        time.sleep(1.0)
        check(len(site.requests) == 5 and not d.find_all("alert"), "the second check was not ignored")

        site.mode = "whole"
        site.body = pad("99.0.0.0", "file:///etc/passwd")
        alert, text = check_updates(d, site, 6)
        check("not a web address" in text and "file:///etc/passwd" in text, "the refusal: " + text)
        d.screenshot("update-refused-address")
        close_alert(d, alert, "OK")
        check(d.stop() == 0, "the orderly close")


def check_updates_by_pointer(d):
    click(d.find("menu item", "Help"))
    click(d.find("menu item", "Check Updates..."))


def test_a_check_that_gets_no_answer_shows_it_runs():
    # A server that takes the connection and never answers: the check waits its 30 seconds.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    with OrvaDesktop() as d:
        d.env["ORVA_UPDATE_URL"] = "http://127.0.0.1:%d/pad.xml" % silent.getsockname()[1]
        d.start()
        check_updates_by_pointer(d)
        progress = find_named(d, "Checking for updates", timeout=10)
        check(any(l.name == "Checking for updates at www.quennick.com..." for l in d.find_all("label", root=progress)),
              "the progress window says what runs")
        d.screenshot("update-checking")
        check_updates_by_pointer(d)
        text = answer_alert(d, "already running", "OK")
        check("The update check is already running" in text, "the second click answered: " + text)
        check(progress.getState().contains(__import__("pyatspi").STATE_SHOWING), "the first check still shown")
        # Cancel ends the check: the next one starts at once instead of being "already running".
        click(d.find("push button", "Cancel", root=progress))
        wait_until(lambda: not progress.getState().contains(__import__("pyatspi").STATE_SHOWING), 10,
                   "the progress window closed by Cancel")
        check_updates_by_pointer(d)
        wait_until(lambda: progress.getState().contains(__import__("pyatspi").STATE_SHOWING), 10,
                   "a new check after Cancel")
        check(not any("already running" in t for t in [a.name for a in d.find_all("alert")]),
              "a new check after Cancel is not refused")
        check(d.stop() == 0, "the orderly close")
    silent.close()


if __name__ == "__main__":
    run_tests([test_update_check_against_a_loopback_server, test_a_check_that_gets_no_answer_shows_it_runs])
