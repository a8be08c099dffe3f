"""The browser engine's environment: persistent profile, autoplay, throttling, languages."""
import io
import json
import os
import unittest
import wave

from harness import DesktopCase, TITLE, wait_for

IDENTIFIER = "com.radiozelmora.desktop"

# Reports what the page found in its storage, then stores a value for the next run.
STORAGE_SCRIPT = """
var before = localStorage.getItem('zelmora');
localStorage.setItem('zelmora', 'kept-' + 'across-runs');
fetch('/event/storage', {method: 'POST', body: JSON.stringify({before: before})});
"""

# Plays audio nobody asked for, then counts 50 ms interval ticks for 3 s and reports both, with the
# page's visibility and the size it is laid out at.
PLAY_SCRIPT = """
var audio = new Audio('/media/tone.wav');
audio.play().then(function () { return 'played'; }, function (e) { return e.name; }).then(function (outcome) {
  var ticks = 0, start = Date.now(), visibility = document.visibilityState;
  var interval = setInterval(function () {
    ticks += 1;
    if (Date.now() - start < 3000) return;
    clearInterval(interval);
    fetch('/event/play', {method: 'POST',
                          body: JSON.stringify({outcome: outcome, visibility: visibility, ticks: ticks,
                                                width: innerWidth, height: innerHeight})});
  }, 50);
});
"""


def tone_wav(seconds=5, rate=8000):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        # A square wave, so the element really has something audible to play.
        w.writeframes(b"".join((b"\xff\x3f" if (i // 20) % 2 else b"\x01\xc0") for i in range(seconds * rate)))
    return out.getvalue()


def files_containing(folder, *needles):
    """Paths of files under folder whose bytes contain every needle (in any one file)."""
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(n in data for n in needles):
                found.append(path)
    return found


class Engine(DesktopCase):
    panel = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desktop.station.files["/media/tone.wav"] = ("audio/wav", tone_wav())

    def setUp(self):
        station = self.desktop.station
        station.clear()
        self.addCleanup(setattr, station, "player_script", "")
        self.addCleanup(setattr, station, "cookies", {})

    def report(self, event):
        request = self.desktop.station.wait_request(event, 40)
        return json.loads(request[-1]["body"])

    def test_second_run_finds_the_first_runs_cookie_and_local_storage(self):
        d = self.desktop
        base = os.path.join(d.tmp, "fresh", "not", "yet")
        env = {"XDG_DATA_HOME": os.path.join(base, "data"), "XDG_CACHE_HOME": os.path.join(base, "cache")}
        profile = os.path.join(base, "data", IDENTIFIER)
        d.station.player_script = STORAGE_SCRIPT
        d.station.cookies = {"zelmora_visit": "first-run"}

        first = self.launch(env=env)
        self.assertEqual(self.report("/event/storage"), {"before": None})
        self.assertNotIn("cookie", d.station.requests_to("/")[0]["headers"])
        self.assertTrue(os.path.isdir(os.path.join(base, "cache", IDENTIFIER)))
        # Both are on disk in the profile before the first run ends.
        wait_for(lambda: files_containing(profile, b"first-run"), 20, interval=0.2, what="the cookie on disk")
        value = "kept-across-runs"
        wait_for(lambda: files_containing(profile, value.encode(), value.encode("utf-16-le")), 20, interval=0.2,
                 what="the localStorage value on disk")
        first.kill()

        d.station.clear()
        d.station.cookies = {}
        self.launch(env=env)
        self.assertEqual(self.report("/event/storage"), {"before": value})
        self.assertEqual(d.station.requests_to("/")[0]["headers"].get("cookie"), "zelmora_visit=first-run")

    def test_media_plays_without_a_gesture_and_hidden_pages_run_at_full_rate(self):
        d = self.desktop
        d.station.player_script = PLAY_SCRIPT
        for args, visibility in (((), "visible"), (("--hidden",), "hidden")):
            with self.subTest(args=args):
                d.station.clear()
                app = self.launch(*args)
                report = self.report("/event/play")
                self.assertEqual(report["outcome"], "played")
                self.assertEqual(report["visibility"], visibility)
                # 60 ticks in 3 s unthrottled; a throttled hidden page manages about one a second.
                self.assertGreater(report["ticks"], 25)
                # The window's inner size, shown or never shown.
                self.assertEqual((report["width"], report["height"]), (1280, 840))
                if args:
                    self.assertEqual(d.search_windows(TITLE, pid=app.pid), [])
                app.kill()

    def test_accept_language_follows_the_locale(self):
        d = self.desktop
        for lang, tag in (("de_DE.UTF-8", "de-DE"), ("fa_IR.UTF-8", "fa-IR")):
            with self.subTest(lang=lang):
                d.station.clear()
                app = self.launch(env={"LANG": lang, "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""})
                for path in ("/api/health", "/"):
                    header = d.station.wait_request(path)[0]["headers"].get("accept-language", "")
                    self.assertTrue(header.startswith(tag), f"{path}: {header!r}")
                app.kill()

    def test_developer_tools_are_off(self):
        d = self.desktop
        app = self.launch()
        window = app.wait_window()
        d.station.wait_player_loaded()
        d.station.clear()
        # The page's context menu ends with Reload; with developer tools on, Inspect Element follows it.
        d.choose_from_context_menu(window, "Up", "Return")
        d.station.wait_request("/", 15, where=lambda r: r["query"] == "app=desktop")


if __name__ == "__main__":
    unittest.main()
