"""Nothing takes the player away: drops on the window, links and new windows that lead off the
station's site (they go to the default browser), downloads (to the browser, or refused; nothing is
saved), e-mail and phone links (to their handler), and the web content process dying (the start
page comes back and hands off again). A page gets nothing by itself: no permission, and nothing
handed to the browser without a press of the listener's."""
import json
import os
import signal
import subprocess
import sys
import unittest
import urllib.parse

from harness import DESKTOP, STATION_ORIGIN, DesktopCase, OutputDrain, descendants, wait_for, x11_only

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


# Asks for every permission a page can ask for from script: once as the page loads, and again on each
# press of its button (which fills the window and has the keyboard's focus), since some kinds are
# only asked with the listener's gesture. Posts what each got to /event/permission, then
# /event/asked with the round.
PERMISSIONS_SCRIPT = """
function settle(kind, promise) {
  return promise.then(function (value) { return String(value); },
                      function (error) { return 'error ' + (error && error.name || error); })
      .then(function (got) { return {kind: kind, got: got}; });
}
var kinds = {
  geolocation: function () {
    return new Promise(function (done) {
      navigator.geolocation.getCurrentPosition(function () { done('granted'); },
                                               function (error) { done('error ' + error.code); });
    });
  },
  notifications: function () { return Notification.requestPermission(); },
  user_media: function () {
    return navigator.mediaDevices.getUserMedia({audio: true}).then(function () { return 'granted'; });
  },
  devices: function () {
    return navigator.mediaDevices.enumerateDevices().then(function (devices) {
      return devices.some(function (d) { return d.label || d.deviceId; }) ? 'granted' : 'nothing';
    });
  },
  pointer_lock: function () {
    return new Promise(function (done) {
      document.addEventListener('pointerlockchange', function () { done('granted'); }, {once: true});
      document.addEventListener('pointerlockerror', function () { done('error'); }, {once: true});
      var asked = document.body.requestPointerLock();
      if (asked && asked.catch) asked.catch(function (error) { done('error ' + error.name); });
    });
  },
  clipboard: function () { return navigator.clipboard.readText().then(function () { return 'granted'; }); },
};
var round = 0;
function ask_all() {
  var mine = round++;
  // All at once, while the press still counts as the listener's gesture.
  var asked = Object.keys(kinds).map(function (kind) {
    return settle(kind, new Promise(function (done) { done(kinds[kind]()); }));
  });
  Promise.all(asked).then(async function (answers) {
    for (var answer of answers)
      await fetch('/event/permission', {method: 'POST', body: JSON.stringify(answer)});
    fetch('/event/asked', {method: 'POST', body: String(mine)});
  });
}
var button = document.createElement('button');
button.textContent = 'ask';
button.setAttribute('style', 'position:fixed;left:0;top:0;width:100%;height:100%');
button.onclick = ask_all;
document.body.appendChild(button);
button.focus();
ask_all();
"""

# A page that tries, by itself, to have the browser open things: a download link clicked in a loop, a
# pop-up and a link to a new window; /event/tried when done. Its link for the listener has the
# keyboard's focus and fills the left half.
UNASKED_SCRIPT = """
function link(href, attribute) {
  var a = document.createElement('a');
  a.href = href;
  a.setAttribute(attribute, attribute === 'target' ? '_blank' : '');
  return a;
}
var loop = link('/files/plain.txt', 'download');
var clicks = 0;
var timer = setInterval(function () {
  loop.click();
  if (++clicks < %(loop)d) return;
  clearInterval(timer);
  window.open('%(elsewhere)s');
  link('%(elsewhere)s', 'target').click();
  fetch('/event/tried', {method: 'POST'});
}, 20);
var own = link('/files/plain.txt', 'download');
own.textContent = 'download';
own.setAttribute('style', 'position:fixed;left:0;top:0;width:50%%;height:100%%;display:block');
document.body.appendChild(own);
own.focus();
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

    def press(self):
        """A press of the listener's on the page's element with the keyboard's focus: a click on the
        left half on X11, Return on Wayland, where there is no pointer here."""
        if DESKTOP == "x11":
            self.click(0.25)
        else:
            wait_for(lambda: self.desktop.active_window() == self.window, 10, what="the window to take the focus")
            self.desktop.key("Return")

    def test_every_permission_a_page_asks_for_is_refused_and_logged_once_per_kind(self):
        station = self.desktop.station
        station.player_script = PERMISSIONS_SCRIPT
        app = self.launch()
        self.window = app.wait_window()
        station.wait_request("/event/asked", 60)
        for round in (b"1", b"2"):
            self.press()
            station.wait_request("/event/asked", 30, where=lambda r: r["body"] == round)
        answers = [json.loads(r["body"]) for r in station.requests_to("/event/permission")]
        self.assertEqual(len(answers), 3 * 6, answers)
        # Each kind's refusal as the page sees it; the others fail with an error of their own.
        refused = {"geolocation": "error 1", "notifications": "denied", "devices": "nothing"}
        for answer in answers:
            with self.subTest(**answer):
                if answer["kind"] in refused:
                    self.assertEqual(answer["got"], refused[answer["kind"]])
                else:
                    self.assertTrue(answer["got"].startswith("error"), answer["got"])
        logged = [l for l in app.stderr_text().splitlines() if "refusing what a page asks for: " in l]
        kinds = [l.split("refusing what a page asks for: ")[1].split(" for ")[0] for l in logged]
        # The engine asks the program only for what it can give: without a capture device on the
        # machine it refuses the camera, the microphone and their list itself.
        self.assertEqual(sorted(k for k in kinds if k not in ("camera, microphone or screen capture",
                                                               "device information")),
                         ["clipboard read", "geolocation", "notifications", "pointer lock"])
        self.assertEqual(len(kinds), len(set(kinds)), logged)

    def refusals_told(self, app):
        """The refused hand-overs the log tells of: the lines, and how many refusals they count."""
        lines = [l for l in app.stderr_text().splitlines() if "refused without the listener's input" in l]
        counted = sum(1 if "more refused" not in l else int(l.split(": ")[-1].split()[0]) for l in lines)
        return lines, counted

    def test_a_page_alone_opens_nothing_in_the_browser_and_a_press_of_the_listener_does(self):
        station = self.desktop.station
        station.files["/files/plain.txt"] = ("text/plain", b"plain")
        self.addCleanup(station.files.pop, "/files/plain.txt")
        loop = 20
        station.player_script = UNASKED_SCRIPT % {"loop": loop, "elsewhere": ELSEWHERE}
        app = self.launch()
        self.window = app.wait_window()
        station.wait_request("/event/tried", 40)
        # The first refusal in a line of its own, the others in one count a while later. The pop-up
        # and the new window's link never reach the program: the engine blocks pop-ups without a gesture.
        wait_for(lambda: self.refusals_told(app)[1] >= loop, 60, what="the count of the refusals")
        lines, counted = self.refusals_told(app)
        self.assertEqual(len([l for l in lines if "more refused" not in l]), 1, lines)
        self.assertLessEqual(len(lines), 3, lines)
        self.assertEqual(self.opened_addresses(), [])

        self.press()
        self.assertEqual(wait_for(self.opened_addresses, 30, what="the default browser"),
                         [STATION_ORIGIN + "/files/plain.txt"])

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
