"""A radio left playing in the tray for hours: the station's stream drops, the station goes away and
comes back, the engine's page process dies, the machine sleeps, the network changes. The program
started hidden, the test as its tray host and as logind on a private system bus, a player page that
plays the station's live stream and reports what its audio element does."""
import json
import os
import subprocess
import time
import unittest

from harness import NO_OWN_NETWORK, TIME_SCALE, DesktopCase, OutputDrain, descendants, wait_for, x11_only
from tray_host import TOGGLE, Logind, main_window

# The program's own timings: silence it forgives, the player's moment to start by itself (never
# shortened), the pause between attempts, which doubles after each failure.
GRACE = 10 * TIME_SCALE
SETTLE = 2


def pause(failures):
    return 3 * TIME_SCALE * 2 ** (failures - 1)


# The station's player as the test has it: an audio element on the live stream, opened only once it
# plays (a live player buffers nothing ahead), the button toggles it, and every media event and every
# second the page tells the station where its audio is.
PLAYER_SCRIPT = """
var audio = document.createElement('audio');
audio.preload = 'none';
audio.src = '/stream.wav';
document.body.appendChild(audio);
var load = Math.random().toString(36).slice(2);
function report(what) {
  fetch('/event/audio', {method: 'POST', body: JSON.stringify(
    {load: load, what: what, paused: audio.paused, time: audio.currentTime})}).catch(function () {});
}
['playing', 'pause', 'waiting', 'stalled', 'error', 'ended'].forEach(function (name) {
  audio.addEventListener(name, function () { report(name); });
});
setInterval(function () { report('tick'); }, 1000);
document.getElementById('playBtn').addEventListener('click', function () {
  if (audio.paused) audio.play(); else audio.pause();
});
"""
# Started once the page has loaded: an element that plays meanwhile may hold the page's load back.
AUTOPLAY = "addEventListener('load', function () { audio.play(); });\n"


def tree_cpu_seconds(pid):
    """CPU time used so far by the process and every process below it."""
    total = 0
    for each in (pid, *descendants(pid)):
        try:
            with open(f"/proc/{each}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        fields = stat[stat.rindex(")") + 2:].split()
        total += int(fields[11]) + int(fields[12])  # utime and stime
    return total / os.sysconf("SC_CLK_TCK")


def attempts_since(station, since):
    """When the start page asked the station, one time per attempt: the engine may send a request
    again at once over a fresh connection when the reused one was reset."""
    times = sorted(r["time"] for r in station.requests_to("/api/health") if r["time"] > since)
    return [t for i, t in enumerate(times) if i == 0 or t - times[i - 1] > 1.0]


@x11_only("watches the window's mapping with xev")
class Recovery(DesktopCase):
    panel = True  # a hidden start stays hidden

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.logind = Logind(cls.tray_host)
        cls.addClassCleanup(cls.logind.close)

    def setUp(self):
        station = self.desktop.station
        station.clear()
        station.player_script = PLAYER_SCRIPT + AUTOPLAY
        self.addCleanup(setattr, station, "down", False)
        self.addCleanup(station.drop_streams)

    # --- the program and what it shows ---------------------------------------------------------
    def launch_hidden(self):
        """The program started hidden, pointed at the test's logind; and a watch on its window that
        records every time it is mapped."""
        self.started = time.monotonic()
        app = self.app = self.launch("--hidden", env={"DBUS_SYSTEM_BUS_ADDRESS": self.tray_host.address})
        window = main_window(self.desktop, app)
        wait_for(lambda: not self.desktop.is_viewable(window), 10, what="the window to hide")
        xev = self.spawn(["xev", "-id", str(window), "-event", "structure"], stdout=subprocess.PIPE)
        maps = OutputDrain(xev.stdout)
        self.addCleanup(maps.close)
        app.maps = lambda: [line for line in maps.text().splitlines() if line.startswith("MapNotify")]
        return app

    def launch_playing(self):
        app = self.launch_hidden()
        self.wait_playing(0)
        return app

    def attempt_lines(self, app):
        return [line for line in app.stderr_text().splitlines() if "bringing the radio back" in line]

    def clicks(self):
        return len(self.desktop.station.requests_to("/event/playBtn"))

    def mpris_status(self):
        result = subprocess.run(["playerctl", "-p", "radiozelmora", "status"], env=self.desktop.env,
                                capture_output=True, text=True, timeout=20)
        return result.stdout.strip()

    def mpris(self, command):
        subprocess.run(["playerctl", "-p", "radiozelmora", command], env=self.desktop.env, check=True,
                       capture_output=True, timeout=20)

    def expect(self, predicate, timeout, what):
        """wait_for, and on a timeout the story of the run so far."""
        try:
            return wait_for(predicate, timeout, interval=0.2, what=what)
        except AssertionError as timed_out:
            raise AssertionError(f"{timed_out}{self.story()}") from None

    def story(self):
        """What the station received and the program logged, for a failure's message."""
        lines, since = [], self.started
        for r in list(self.desktop.station.requests):
            if r["time"] <= since:
                continue
            what = r["path"]
            if what == "/event/audio":
                report = json.loads(r["body"])
                if report["what"] == "tick":
                    continue
                what += f" {report['load'][:4]} {report['what']} paused={report['paused']} time={report['time']:.1f}"
            lines.append(f"{r['time'] - since:7.1f} {r['method']} {what}")
        return (f"\nthe station received:\n" + "\n".join(lines) + f"\nthe media controls say: {self.mpris_status()}"
                f"\nthe program wrote:\n{self.app.stderr_text()}")

    # --- the player page, as it reports ----------------------------------------------------------
    def loads(self, since):
        """The player pages that reported after `since`, oldest first: each a list of its reports."""
        pages = {}
        for request in self.desktop.station.requests_to("/event/audio"):
            report = json.loads(request["body"])
            pages.setdefault(report["load"], []).append(dict(report, at=request["time"]))
        return [reports for reports in pages.values() if reports[0]["at"] > since]

    def playing(self, since, seconds=1.0):
        """Whether a player page loaded after `since` plays: unpaused, its audio `seconds` or more
        further on than in an earlier report of its own."""
        for reports in self.loads(since):
            running = [r for r in reports if not r["paused"]]
            if running and not reports[-1]["paused"] and running[-1]["time"] - running[0]["time"] >= seconds:
                return True
        return False

    def wait_playing(self, since, timeout=30, seconds=1.0):
        self.expect(lambda: self.playing(since, seconds), timeout, f"a player page that plays {seconds} s")

    def wait_paused(self, since, timeout=10):
        """Waits until the newest player page reports its audio paused after `since`."""
        def paused():
            pages = self.loads(0)
            return pages and pages[-1][-1]["paused"] and pages[-1][-1]["at"] > since
        self.expect(paused, timeout, "the player's audio paused")

    def wait_stuck(self, since, timeout=20):
        """Waits until the newest player page's audio has not moved on for two seconds of its reports."""
        def stuck():
            pages = self.loads(0)
            reports = [r for r in pages[-1] if r["at"] > since and not r["paused"]] if pages else []
            return any(later["at"] - r["at"] >= 2 and later["time"] == r["time"] for r in reports for later in reports)
        self.expect(stuck, timeout, "the player's audio to stop moving on")

    # --- the tests -----------------------------------------------------------------------------------
    def test_a_stream_that_drops_or_hangs_plays_again_once_the_station_answers(self):
        station = self.desktop.station
        app = self.launch_playing()
        for how in ("drops", "hangs"):
            with self.subTest(how):
                logged_before = len(self.attempt_lines(app))
                cut = time.monotonic()
                if how == "drops":
                    station.go_down()
                else:  # the connection stays open and nothing more comes
                    station.hang_streams()
                    station.down = True
                # Tried while the station is down: the grace, then the start page fails at once.
                self.expect(lambda: attempts_since(station, cut), GRACE + 20, "an attempt")
                outage = GRACE + pause(1) + pause(2) + 1
                time.sleep(max(0.0, cut + outage - time.monotonic()))  # only time ends the outage
                station.down = False
                back = time.monotonic()
                # Within the outage fit the grace and two pauses at most: the pause then running is at
                # most the third; then the start page, the hand-off and the player's start.
                self.wait_playing(back, pause(3) + 30)

                self.assertTrue([r for r in station.requests_to("/stream.wav") if r["time"] > back])
                self.assertEqual(self.clicks(), 0)  # the page plays by itself: Play is not pressed
                self.expect(lambda: self.mpris_status() == "Playing", 10, "the media controls to say Playing")
                # Each attempt logged once, numbered, with its cause; the first one is the silence.
                lines = self.attempt_lines(app)[logged_before:]
                self.assertEqual(len(lines), len(attempts_since(station, cut)), self.story())
                self.assertIn("the sound stopped", lines[0])
                for number, line in enumerate(lines, 1):
                    self.assertIn(f"(attempt {number})", line)
        self.assertEqual(app.maps(), [])

    def test_a_station_down_for_long_is_tried_with_growing_pauses_and_no_spin(self):
        station = self.desktop.station
        app = self.launch_playing()
        dropped, spent_before = time.monotonic(), tree_cpu_seconds(app.pid)
        station.go_down()
        # The grace, then three pauses: four attempts, each failing at once.
        attempts = self.expect(lambda: (a := attempts_since(station, dropped))[3:] and a,
                               GRACE + 10 + pause(1) + pause(2) + pause(3) + 4 * 10, "four attempts")
        spent, period = tree_cpu_seconds(app.pid) - spent_before, time.monotonic() - dropped

        gaps = [later - earlier for earlier, later in zip(attempts, attempts[1:])]
        self.assertGreater(gaps[0], 0.9 * pause(1), gaps)  # never a tight poll
        for earlier, later in zip(gaps, gaps[1:]):
            self.assertGreater(later, 1.5 * earlier, gaps)  # each pause about twice the one before
        # The program and its engine over the outage: a loop that spins would take a whole core.
        self.assertLess(spent, 0.15 * period, f"{spent:.1f} s of CPU in {period:.0f} s")

        station.down = False
        back = time.monotonic()
        # The fourth pause is running; then the start page, the hand-off and the player's start.
        self.wait_playing(back, pause(4) + 30)
        self.assertEqual(app.maps(), [])

    def test_paused_by_the_listener_a_dropped_stream_stays_paused(self):
        station = self.desktop.station
        app = self.launch_playing()
        paused = time.monotonic()
        self.mpris("pause")
        self.wait_paused(paused)
        station.drop_streams()
        # Only time shows that nothing follows: past the grace and the settle, a recovery would have
        # loaded the start page, which asks the station, and the player page again.
        time.sleep(GRACE + SETTLE + 5)
        self.assertEqual(attempts_since(station, paused), [], self.story())
        self.assertEqual([r for r in station.requests_to("/") if r["time"] > paused], [], self.story())
        self.assertEqual(self.attempt_lines(app), [])
        self.assertEqual(self.clicks(), 1, self.story())  # the pause itself
        self.wait_paused(paused)

    def test_an_ended_page_process_comes_back_playing_or_paused_as_the_listener_left_it(self):
        station = self.desktop.station
        station.player_script = PLAYER_SCRIPT  # a player that waits for its button
        app = self.launch_hidden()
        service = self.tray_host.wait_item(app)
        self.expect(lambda: station.requests_to("/event/loaded"), 30, "the player page")
        self.tray_host.click(service, TOGGLE)
        self.wait_playing(0)

        def kill_page_process():
            pids = [pid for pid, name in descendants(app.pid).items() if name.startswith("WebKitWebProces")]
            self.assertTrue(pids, descendants(app.pid))
            for pid in pids:
                os.kill(pid, 9)
            return time.monotonic()

        # Playing: the player page comes back, and Play is pressed once, since it does not start by itself.
        killed = kill_page_process()
        self.wait_playing(killed, 40)
        self.assertEqual(self.clicks(), 2, self.story())
        self.assertTrue(any("the engine's page process ended" in line for line in self.attempt_lines(app)),
                        app.stderr_text())

        # Paused from the tray: the page comes back paused. One that starts by itself is paused again
        # through its button; one that waits is left alone.
        self.tray_host.click(service, TOGGLE)
        self.wait_paused(time.monotonic())
        for autoplay, presses in [(False, 0), (True, 1)]:
            with self.subTest(autoplay=autoplay):
                station.player_script = PLAYER_SCRIPT + (AUTOPLAY if autoplay else "")
                clicks = self.clicks()
                killed = kill_page_process()
                self.expect(lambda: [r for r in station.requests_to("/event/loaded") if r["time"] > killed], 40,
                            "the player page again")
                self.expect(lambda: self.clicks() == clicks + presses, SETTLE + 10, f"{presses} presses")
                self.wait_paused(killed)
                time.sleep(SETTLE + 2)  # only time shows that no further press follows the player's load
                self.assertEqual(self.clicks(), clicks + presses)
                self.wait_paused(killed)
        self.assertEqual(app.maps(), [])

    def test_started_hidden_while_the_station_is_down_plays_once_it_answers(self):
        station = self.desktop.station
        station.down = True
        app = self.launch_hidden()
        # The start page gives up at once; hidden, it is tried again after one pause, then a longer one.
        attempts = self.expect(lambda: (a := attempts_since(station, 0))[2:] and a, pause(1) + pause(2) + 3 * 15,
                               "two retries")
        gaps = [later - earlier for earlier, later in zip(attempts, attempts[1:])]
        self.assertGreater(gaps[1], 1.5 * gaps[0], gaps)
        station.down = False
        back = time.monotonic()
        # The pause then running is at most the third; then the start page, the hand-off and the player's start.
        self.wait_playing(back, pause(3) + 30)
        self.assertEqual(self.clicks(), 0)
        self.assertEqual(app.maps(), [])
        lines = self.attempt_lines(app)
        self.assertEqual(len(lines), len(attempts_since(station, 0)) - 1, lines)  # the first was the start
        self.assertTrue(all("the start page could not reach the station" in line for line in lines), lines)

    def test_a_network_change_tries_again_at_once(self):
        if NO_OWN_NETWORK:
            self.skipTest(NO_OWN_NETWORK)
        station = self.desktop.station
        station.down = True
        app = self.launch_hidden()
        # The start, then three retries after growing pauses: the program then waits the fourth.
        attempts = self.expect(lambda: (a := attempts_since(station, 0))[3:] and a,
                               pause(1) + pause(2) + pause(3) + 4 * 15, "three retries")
        station.down = False
        changed = time.monotonic()
        # A network comes up: an address, and its route.
        subprocess.run(["ip", "address", "add", "10.213.0.1/24", "dev", "lo"], check=True, timeout=10)
        subprocess.run(["ip", "route", "add", "10.213.0.0/24", "dev", "lo"], check=True, timeout=10)
        self.addCleanup(subprocess.run, ["ip", "address", "del", "10.213.0.1/24", "dev", "lo"], timeout=10)
        # Well before the fourth pause would end.
        station.wait_request("/api/health", attempts[-1] + pause(4) - 4 * TIME_SCALE - time.monotonic(),
                             where=lambda r: r["time"] > changed)
        self.assertIn("the network changed", self.attempt_lines(app)[-1])
        self.wait_playing(changed, 30)
        self.assertEqual(app.maps(), [])

    def test_a_wake_from_sleep_checks_the_stream_and_brings_a_dead_one_back(self):
        station = self.desktop.station
        app = self.launch_playing()
        # Awake with the stream playing: nothing to do.
        woke = time.monotonic()
        self.logind.sleep_and_wake()
        time.sleep(SETTLE + 3)  # only time shows that nothing follows
        self.assertEqual(attempts_since(station, woke), [], self.story())

        # Awake with the stream hung (its connection open, no more data): brought back at once,
        # within the grace the silence alone would have.
        hung = time.monotonic()
        station.hang_streams()
        self.wait_stuck(hung)
        woke = time.monotonic()
        self.logind.sleep_and_wake()
        self.wait_playing(woke, 30)
        lines = self.attempt_lines(app)
        self.assertEqual(len(lines), 1, self.story())
        self.assertIn("the system resumed from sleep", lines[0])
        self.assertEqual(app.maps(), [])


if __name__ == "__main__":
    unittest.main()
