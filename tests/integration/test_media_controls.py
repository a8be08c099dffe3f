"""The desktop's media controls: the program's MPRIS player on the private bus, driven with playerctl
(as a media key or a panel would) and read back with Gio, against a player page that plays a tone,
from an element in the page or from one the page never attaches."""
import json
import os
import subprocess
import threading
import time
import unittest
import urllib.parse

from gi.repository import Gio, GLib

from harness import DesktopCase, wait_for
from test_engine import tone_wav
from tray_host import TrayHost, main_window, run_glib_loop

BUS_NAME = "org.mpris.MediaPlayer2.radiozelmora"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
LOGO = os.path.join(os.path.dirname(__file__), "../../ui/logo.png")

# The station's player as the test has it: the button toggles a looping tone, the page names what
# plays, says whether it can see our channel, and after each pause fakes the events of playback.
PLAYER_SCRIPT = """
var audio = document.createElement('audio');
audio.loop = true;
audio.src = '/media/tone.wav';
document.body.appendChild(audio);
document.getElementById('playBtn').addEventListener('click', function () {
  if (audio.paused) audio.play(); else audio.pause();
});
audio.addEventListener('pause', function () {
  audio.dispatchEvent(new Event('play'));
  audio.dispatchEvent(new Event('playing'));
});
if (window.MediaMetadata) navigator.mediaSession.metadata = new MediaMetadata({title: 'Zelmora Live \u00b7 test'});
fetch('/event/isolation', {method: 'POST', body: JSON.stringify({
  reachable: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelmora_media)})});
audio.play();
"""

# Players the top document's script cannot see, so that only the engine knows they play: an
# element in no document, and one in a frame. The page reports whether the audio is paused, so a
# test can tell a press from a pause done behind its back.
DETACHED_SCRIPT = """
var audio = new Audio('/media/tone.wav');
document.getElementById('playBtn').addEventListener('click', function () {
  if (audio.paused) audio.play(); else audio.pause();
});
setInterval(function () { fetch('/event/audio', {method: 'POST', body: String(audio.paused)}); }, 250);
audio.play();
"""
FRAMED_SCRIPT = """
var frame = document.createElement('iframe');
frame.src = '/media/frame.html';
document.body.appendChild(frame);
document.getElementById('playBtn').addEventListener('click', function () {
  var audio = frame.contentDocument.querySelector('audio');
  if (audio.paused) audio.play(); else audio.pause();
});
setInterval(function () {
  var audio = frame.contentDocument && frame.contentDocument.querySelector('audio');
  if (audio) fetch('/event/audio', {method: 'POST', body: String(audio.paused)});
}, 250);
"""
FRAME_PAGE = b"<!doctype html><audio src='/media/tone.wav' autoplay></audio>"


class MediaControls(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Longer than any test: a loop would ask the stand-in for a byte range it does not serve.
        cls.desktop.station.files["/media/tone.wav"] = ("audio/wav", tone_wav(seconds=120))
        cls.desktop.station.files["/media/frame.html"] = ("text/html", FRAME_PAGE)
        run_glib_loop()

    def setUp(self):
        station = self.desktop.station
        station.clear()
        station.player_script = PLAYER_SCRIPT
        station.health_delay = 0.0
        self.tray = TrayHost(self.desktop)
        self.addCleanup(self.tray.close)
        self.tray.start_watcher()  # a tray host, so that a hidden start stays hidden
        self.bus = self.tray.bus

    def launch_hidden(self):
        app = self.launch("--hidden")
        window = main_window(self.desktop, app)
        wait_for(lambda: not self.desktop.is_viewable(window), 10, what="the window to hide")
        return app, window

    # --- the player, as the desktop sees it --------------------------------------------------
    def playerctl(self, *args):
        result = subprocess.run(["playerctl", "-p", "radiozelmora", *args], env=self.desktop.env,
                                capture_output=True, text=True, timeout=20)
        return result.stdout.strip() if result.returncode == 0 else None

    def players(self):
        return subprocess.run(["playerctl", "-l"], env=self.desktop.env, capture_output=True, text=True,
                              timeout=20).stdout.split()

    def playerctl_as(self, player, *args):
        """playerctl as a media key uses it: the named player, or with None the one it picks itself."""
        chosen = ["-p", player] if player else []
        result = subprocess.run(["playerctl", *chosen, *args], env=self.desktop.env, capture_output=True, text=True,
                                timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)

    def audio_paused(self):
        reports = self.desktop.station.requests_to("/event/audio")
        return reports[-1]["body"] == b"true" if reports else None

    def wait_status(self, status, timeout=20):
        wait_for(lambda: self.playerctl("status") == status, timeout, what=f"the status {status}")

    def properties(self, interface):
        reply = self.bus.call_sync(BUS_NAME, PATH, "org.freedesktop.DBus.Properties", "GetAll",
                                   GLib.Variant("(s)", (interface,)), None, Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def call(self, interface, method):
        self.bus.call_sync(BUS_NAME, PATH, interface, method, None, None, Gio.DBusCallFlags.NONE, 5000, None)

    def clicks(self):
        return len(self.desktop.station.requests_to("/event/playBtn"))

    def watch_changes(self):
        """Every PropertiesChanged the player sends, as (interface, changed) pairs."""
        changes, lock = [], threading.Lock()

        def received(conn, sender, path, interface, signal, params):
            with lock:
                changes.append((params[0], params[1]))
        owner = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", GLib.Variant("(s)", (BUS_NAME,)), None, Gio.DBusCallFlags.NONE,
                                   5000, None).unpack()[0]
        sub = self.bus.signal_subscribe(owner, "org.freedesktop.DBus.Properties", "PropertiesChanged", PATH, None,
                                        Gio.DBusSignalFlags.NONE, received)
        self.addCleanup(self.bus.signal_unsubscribe, sub)

        def snapshot():
            with lock:
                return list(changes)
        return snapshot

    # --- the tests -----------------------------------------------------------------------------
    def test_listed_stopped_on_the_start_page_then_playing_while_hidden(self):
        d = self.desktop
        d.station.health_delay = 4.0  # the start page waits that long for the station
        app, window = self.launch_hidden()
        wait_for(lambda: "radiozelmora" in self.players(), 20, what="the player in the list")
        self.assertFalse(d.station.requests_to("/event/loaded"))  # still the start page
        self.assertEqual(self.playerctl("status"), "Stopped")
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "Radio Zelmora")

        d.station.wait_player_loaded()
        self.wait_status("Playing")
        wait_for(lambda: self.playerctl("metadata", "xesam:title") == "Zelmora Live \u00b7 test", 10,
                 what="the page's title")
        self.assertFalse(d.is_viewable(window))
        self.assertEqual(self.clicks(), 0)

        # The picture is the logo, in a file the desktop can read.
        art = urllib.parse.urlsplit(self.playerctl("metadata", "mpris:artUrl"))
        self.assertEqual(art.scheme, "file")
        path = urllib.parse.unquote(art.path)
        self.assertTrue(path.startswith(os.path.join(d.env["XDG_CACHE_HOME"], "com.radiozelmora.desktop") + "/"), path)
        with open(path, "rb") as mine, open(LOGO, "rb") as logo:
            self.assertEqual(mine.read(), logo.read())

        # The page never sees the channel the status comes through.
        [report] = d.station.requests_to("/event/isolation")
        self.assertEqual(json.loads(report["body"]), {"reachable": False})

    def test_play_pause_presses_the_page_button_and_the_status_follows(self):
        d = self.desktop
        app, window = self.launch_hidden()
        d.station.wait_player_loaded()
        self.wait_status("Playing")
        changes = self.watch_changes()

        # (command, clicks after it, status after it): the button is pressed only for a change. A
        # press that should not have happened is still seen: the counts only grow, so the next wait
        # for an exact count fails; after the last press, only time shows that no further one comes.
        steps = [("play-pause", 1, "Paused"), ("pause", 1, "Paused"), ("stop", 1, "Paused"), ("play", 2, "Playing"),
                 ("play", 2, "Playing"), ("stop", 3, "Paused"), ("play-pause", 4, "Playing")]
        for command, clicks, status in steps:
            self.assertIsNotNone(self.playerctl(command), command)
            wait_for(lambda: self.clicks() == clicks, 10, what=f"{clicks} clicks after {command}")
            self.wait_status(status)
        time.sleep(0.5)
        self.assertEqual(self.clicks(), 4)
        self.assertFalse(d.is_viewable(window))

        statuses = [c["PlaybackStatus"] for interface, c in changes() if interface == PLAYER and "PlaybackStatus" in c]
        self.assertEqual(statuses, ["Paused", "Playing", "Paused", "Playing"])

    def test_a_hidden_player_one_player_of_ours_and_every_command_presses_the_button(self):
        for name, script in [("detached", DETACHED_SCRIPT), ("in a frame", FRAMED_SCRIPT)]:
            with self.subTest(name):
                self.desktop.station.clear()
                self.desktop.station.player_script = script
                app, window = self.launch_hidden()
                try:
                    self.check_hidden_player(window)
                finally:
                    app.kill()  # the next launch would hand over to this one

    def check_hidden_player(self, window):
        d = self.desktop
        d.station.wait_player_loaded()
        self.wait_status("Playing")  # only the engine hears it

        players = self.players()
        self.assertEqual(players.count("radiozelmora"), 1, players)
        engine = [p for p in players if p != "radiozelmora" and p != "playerctld"]
        # The engine's own player cannot be taken off the bus; it may only ask the page's button.
        self.assertTrue(all(".Sandboxed." in p for p in engine), engine)

        # (player, command, clicks after it, whether the audio is paused after it). None is the
        # player playerctl picks itself, as a media key would have it.
        steps = [(None, "play-pause", 1, True), ("radiozelmora", "play", 2, False), ("radiozelmora", "play", 2, False),
                 ("radiozelmora", "pause", 3, True), ("radiozelmora", "stop", 3, True),
                 ("radiozelmora", "play-pause", 4, False)]
        steps += [(p, command, clicks, paused) for p in engine for command, clicks, paused in
                  [("pause", 5, True), ("play", 6, False), ("play", 6, False), ("stop", 7, True)]]
        for player, command, clicks, paused in steps:
            self.playerctl_as(player, command)
            wait_for(lambda: self.clicks() == clicks, 10, what=f"{clicks} clicks after {command} to {player}")
            wait_for(lambda: self.audio_paused() is paused, 10, what=f"the audio to follow {command}")
            self.wait_status("Stopped" if paused else "Playing")
        time.sleep(0.5)  # a wrong press would have reached the station by now
        self.assertEqual(self.clicks(), steps[-1][2])
        self.assertFalse(d.is_viewable(window))

    def test_a_player_page_on_another_origin_is_logged_once(self):
        d = self.desktop
        # The same stand-in under another name, twice over, as a redirect to www. would land.
        d.station.player_script = """
var visit = Number(new URLSearchParams(location.search).get('visit') || 0);
if (visit < 2) location.href = 'http://localhost:%d/?visit=' + (visit + 1) + '&token=private';
""" % d.station.port
        app, window = self.launch_hidden()
        d.station.wait_request("/event/loaded", where=lambda r: "visit=2" in r["headers"].get("referer", ""))
        # Logged when the second page was committed, before the third one loaded; the reader may lag.
        warnings = wait_for(lambda: [line for line in app.stderr_text().splitlines()
                                     if "do not read pages of another origin" in line], 10, what="the warning")
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn(f"http://localhost:{d.station.port},", warnings[0])
        self.assertNotIn("private", warnings[0])

    def test_what_the_player_offers_raise_and_quit(self):
        d = self.desktop
        app, window = self.launch_hidden()
        d.station.wait_player_loaded()
        self.wait_status("Playing")

        root = self.properties(ROOT)
        self.assertEqual(root, {"CanQuit": True, "CanRaise": True, "HasTrackList": False, "Identity": "Radio Zelmora",
                                "DesktopEntry": "com.radiozelmora.desktop", "SupportedUriSchemes": [],
                                "SupportedMimeTypes": []})
        player = self.properties(PLAYER)
        for name, value in {"CanPlay": True, "CanPause": True, "CanControl": True, "CanSeek": False,
                            "CanGoNext": False, "CanGoPrevious": False, "PlaybackStatus": "Playing"}.items():
            self.assertEqual(player[name], value, name)
        track = player["Metadata"]["mpris:trackid"]
        self.assertFalse(track.startswith("/org/mpris/"), track)

        # Next and Seek change nothing; the track stays the same one.
        self.playerctl("next")
        self.playerctl("position", "10")
        time.sleep(0.5)  # a wrong press would have reached the station by now; no event shows its absence
        self.assertEqual(self.clicks(), 0)
        self.assertEqual(self.properties(PLAYER)["Metadata"]["mpris:trackid"], track)

        # Volume and Rate can be written, and a write changes neither; a Rate of 0 is a Pause.
        for name, value, clicks in [("Volume", 0.25, 0), ("Rate", 2.0, 0), ("Rate", 0.0, 1)]:
            self.bus.call_sync(BUS_NAME, PATH, "org.freedesktop.DBus.Properties", "Set",
                               GLib.Variant("(ssv)", (PLAYER, name, GLib.Variant("d", value))), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
            wait_for(lambda: self.clicks() == clicks, 10, what=f"{clicks} clicks after {name} = {value}")
            self.assertEqual(self.properties(PLAYER)[name], 1.0, name)
        self.wait_status("Paused")

        self.call(ROOT, "Raise")
        wait_for(lambda: d.is_viewable(window) and d.active_window() == window, 10, what="the window to show")
        self.call(ROOT, "Quit")
        self.assertEqual(app.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
