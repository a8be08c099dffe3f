"""Nothing takes the player away: drops on the window, links and new windows that lead off the
station's site (they go to the default browser), downloads (to the browser, or refused; nothing is
saved), e-mail and phone links (to their handler), and the web content process dying (the start
page comes back and hands off again)."""
import json
import os
import signal
import subprocess
import sys
import unittest
import urllib.parse

from harness import STATION_ORIGIN, DesktopCase, OutputDrain, descendants, wait_for, x11_only

ELSEWHERE = "https://elsewhere.example/page?from=zelmora"
SCHEMES = ("http", "https", "mailto", "tel")

# Every player page in this module: a beacon when the page goes away, the left half of the window for
# the case's element and the right half for a button that proves the player is still there.
PLAYER_SCRIPT = """
addEventListener('pagehide', function () { navigator.sendBeacon('/event/pagehide'); });
document.body.insertAdjacentHTML('beforeend',
  '<div style="position:fixed;left:0;top:0;width:50%%;height:100%%">' + %s + '</div>' +
  '<button style="position:fixed;right:0;top:0;width:50%%;height:100%%" ' +
  'onclick="fetch(\\'/event/here\\', {method: \\'POST\\'})">here</button>');
"""

FILL = 'style="display:block;width:100%;height:100%"'

# A GTK window on the test display that offers one address as text/uri-list when dragged, and says
# on standard output when the target accepts it, asks for the data and when the drag ends.
DRAG_SOURCE = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk

def say(*words):
    print(*words, flush=True)

window = Gtk.Window(title="zelmora drag source")
window.set_default_size(160, 160)
window.move(20, 20)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-begin", lambda w, context: context.connect(
    "action-changed", lambda c, action: say("accepted" if action else "refused")))
def data_get(widget, context, data, info, time):
    data.set_uris([sys.argv[1]])
    say("data-get")
box.connect("drag-data-get", data_get)
box.connect("drag-end", lambda w, context: say("drag-end"))
window.connect("map-event", lambda *a: say("ready"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def install_default_browser(desktop, record):
    """Makes a script that appends each address it is given to `record` the user's web browser and
    their handler for e-mail and phone links."""
    script = os.path.join(desktop.tmp, "record-uri")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, 0o755)
    applications = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "zelmora-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in SCHEMES) + "\n")
    with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=zelmora-test-browser.desktop\n"
                                                    for s in SCHEMES))


def web_processes(app):
    return {pid for pid, name in descendants(app.pid).items() if name.startswith("WebKitWebProces")}


class Navigation(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.opened = os.path.join(cls.desktop.tmp, "opened-addresses")
        install_default_browser(cls.desktop, cls.opened)

    def setUp(self):
        self.addCleanup(setattr, self.desktop.station, "player_script", "")
        self.forget()

    def forget(self):
        """A clean slate: no requests seen, no addresses opened."""
        self.desktop.station.clear()
        with open(self.opened, "w"):
            pass

    def start_player(self, left_html="''"):
        """Runs the program until the player page (with the given left-half element) has loaded."""
        self.desktop.station.player_script = PLAYER_SCRIPT % left_html
        app = self.launch()
        self.window = app.wait_window()
        self.desktop.station.wait_player_loaded(40)
        return app

    def click(self, fraction_x):
        x, y, width, height = self.desktop.geometry(self.window)
        self.desktop.x(["xdotool", "mousemove", "--sync", str(x + int(width * fraction_x)), str(y + height // 2),
                        "click", "1"])

    def opened_addresses(self):
        with open(self.opened) as f:
            return [line for line in f.read().splitlines() if line]

    def assert_player_stays(self):
        """The player page answers a click and has never gone away."""
        station = self.desktop.station
        self.click(0.75)
        station.wait_request("/event/here", 30)
        self.assertEqual(station.requests_to("/event/pagehide"), [])
        self.assertEqual(len(station.requests_to("/event/loaded")), 1, "the player page was loaded again")

    @x11_only("pointer clicks")
    def test_links_and_new_windows_off_the_site_open_in_the_browser(self):
        station = urllib.parse.urlsplit(STATION_ORIGIN)
        other_port = f"{station.scheme}://{station.hostname}:{(station.port or 80) + 1}/other-port"
        # A station address as a prefix, but the host is elsewhere: the station's origin is only user info.
        prefixed = f"{STATION_ORIGIN}@elsewhere.example/prefixed"
        cases = [
            ("followed link", f'<a href="{ELSEWHERE}" {FILL}>out</a>', ELSEWHERE),
            ("link to the station's host on another port", f'<a href="{other_port}" {FILL}>out</a>', other_port),
            ("link with the station as a prefix", f'<a href="{prefixed}" {FILL}>out</a>', prefixed),
            ("target=_blank", f'<a href="{ELSEWHERE}" target="_blank" {FILL}>out</a>', ELSEWHERE),
            ("window.open", f'<button {FILL} onclick="window.open(\'{ELSEWHERE}\')">out</button>', ELSEWHERE),
        ]
        for what, element, address in cases:
            with self.subTest(what):
                self.forget()
                app = self.start_player(json.dumps(element))
                try:
                    self.click(0.25)
                    opened = wait_for(self.opened_addresses, 30, what="the default browser")[0]
                    got, want = urllib.parse.urlsplit(opened), urllib.parse.urlsplit(address)
                    self.assertEqual((got.scheme, got.hostname, got.port, got.path),
                                     (want.scheme, want.hostname, want.port, want.path))
                    self.assert_player_stays()
                    self.assertEqual(self.opened_addresses(), [opened], "opened more than once")
                finally:
                    app.kill()  # the next case's run must not find this one running

    def files_saved(self):
        """Every file under the home, where the engine would save a download."""
        return [os.path.join(folder, name) for folder, _, names in os.walk(self.desktop.env["HOME"]) for name in names]

    @x11_only("pointer clicks")
    def test_downloads_go_to_the_browser_and_mail_and_phone_links_to_their_handler(self):
        station = self.desktop.station
        served = {
            "/files/report.txt": ("text/plain", b"report", [("Content-Disposition", 'attachment; filename="r.txt"')]),
            "/files/recording.zmr": ("application/x-zelmora-recording", b"\0" * 64),
            "/files/plain.txt": ("text/plain", b"plain"),
        }
        station.files.update(served)
        self.addCleanup(lambda: [station.files.pop(path) for path in served])
        saved_before = self.files_saved()
        mail = "mailto:studio@radiozelmora.example?subject=Hello"
        phone = "tel:+49-30-1234567"
        cases = [
            ("attachment", "/files/report.txt", STATION_ORIGIN + "/files/report.txt"),
            ("type the view cannot show", "/files/recording.zmr", STATION_ORIGIN + "/files/recording.zmr"),
            ("download attribute", '/files/plain.txt" download="', STATION_ORIGIN + "/files/plain.txt"),
            ("e-mail link", mail, mail),
            ("phone link", phone, phone),
            ("e-mail link with target=_blank", mail + '" target="_blank', mail),
        ]
        for what, href, address in cases:
            with self.subTest(what):
                self.forget()
                app = self.start_player(json.dumps(f'<a href="{href}" {FILL}>out</a>'))
                try:
                    self.click(0.25)
                    wait_for(self.opened_addresses, 30, what="the handler")
                    self.assert_player_stays()
                    self.assertEqual(self.opened_addresses(), [address])
                    self.assertEqual(self.files_saved(), saved_before)
                finally:
                    app.kill()

    @x11_only("pointer clicks")
    def test_download_the_browser_cannot_fetch_again_is_refused(self):
        # The address is the file itself: no browser could fetch it again.
        address = "data:text/plain,made"
        saved_before = self.files_saved()
        app = self.start_player(json.dumps(f'<a href="{address}" download="made.txt" {FILL}>make</a>'))
        log = app.stderr
        self.click(0.25)
        self.assertRegex(log.wait(address)[0], "deciding where a page goes: not (opened|downloaded): ")
        self.assert_player_stays()
        self.assertEqual(self.opened_addresses(), [])
        self.assertEqual(self.files_saved(), saved_before)

    @x11_only("pointer clicks")
    def test_link_within_the_station_is_followed(self):
        self.start_player(json.dumps(f'<a href="/?app=desktop&amp;page=2" {FILL}>next</a>'))
        self.click(0.25)
        self.desktop.station.wait_request("/", 30, where=lambda r: "page=2" in r["query"])
        wait_for(lambda: len(self.desktop.station.requests_to("/event/loaded")) == 2, 30, what="the second page")
        self.assertEqual(self.opened_addresses(), [])

    @x11_only("dragging with the pointer")
    def test_drop_on_the_window_keeps_the_player(self):
        app = self.start_player()
        dropped = STATION_ORIGIN + "/dropped"
        source = self.spawn([sys.executable, "-c", DRAG_SOURCE, dropped], stdout=subprocess.PIPE)
        said = OutputDrain(source.stdout)
        self.addCleanup(said.close)
        said.wait("ready")
        source_window = wait_for(lambda: self.desktop.search_windows("zelmora drag source"), 30,
                                 what="the drag source's window")[0]
        sx, sy, sw, sh = self.desktop.geometry(source_window)
        x, y, width, height = self.desktop.geometry(self.window)
        tx, ty = x + width // 4, y + height // 2

        move = lambda px, py: self.desktop.x(["xdotool", "mousemove", "--sync", str(px), str(py)])
        move(sx + sw // 2, sy + sh // 2)
        self.desktop.x(["xdotool", "mousedown", "1"])
        for step in range(1, 11):  # past GTK's drag threshold, then over to the window
            move(sx + sw // 2 + (tx - sx - sw // 2) * step // 10, sy + sh // 2 + (ty - sy - sh // 2) * step // 10)
        # Keep moving over the window until it has answered the drag.
        nudges = iter(range(1000))

        def answered():
            move(tx + next(nudges) % 3, ty)
            return {"accepted", "refused"} & set(said.text().splitlines())
        wait_for(answered, 30, interval=0.2, what="the window's answer to the drag")
        self.assertIn("accepted", said.text().splitlines())
        self.desktop.x(["xdotool", "mouseup", "1"])
        said.wait("data-get")  # the window took the drop
        said.wait("drag-end")

        self.assert_player_stays()
        self.assertEqual(self.desktop.station.requests_to("/dropped"), [])
        self.assertTrue(app.alive())

    def test_web_process_that_dies_is_replaced_after_a_growing_pause(self):
        station = self.desktop.station
        app = self.start_player()
        log = app.stderr

        # The first end: the start page comes back at once, probes and hands off to the player again.
        killed = web_processes(app)
        self.assertTrue(killed, descendants(app.pid))
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        log.wait("loading the start page again in 0 s")
        wait_for(lambda: len(station.requests_to("/api/health")) == 2, 40, what="the second probe")
        wait_for(lambda: len(station.requests_to("/event/loaded")) == 2, 40, what="the player again")

        # Another end straight after: now there is a pause before the next start.
        fresh = wait_for(lambda: web_processes(app) - killed, 30, what="the new web process")
        for pid in fresh:
            os.kill(pid, signal.SIGKILL)
        log.wait("loading the start page again in 1 s")
        wait_for(lambda: len(station.requests_to("/event/loaded")) == 3, 60, what="the player once more")
        ends = [l for l in log.text().splitlines() if "web content process ended" in l]
        self.assertEqual(len(ends), 2, ends)
        self.assertTrue(app.alive())
        # One probe per start: nothing kept reloading in between.
        self.assertEqual(len(station.requests_to("/api/health")), 3)


if __name__ == "__main__":
    unittest.main()
