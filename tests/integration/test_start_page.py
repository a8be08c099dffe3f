"""The start page in the program's own engine: probe, hand-off to the player, failure and retry."""
import os
import subprocess
import time
import unittest

from harness import DesktopCase, wait_for

ACCENT = (0xE5, 0x25, 0x2A)


def retry_button_shown(desktop, window, path):
    """Whether the window shows the retry button: a run of 160 pixels of the accent red on one row,
    which neither the logo (120 px wide), the heading nor the spinner can make."""
    desktop.screenshot(path, window)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                         timeout=20).stdout
    return bytes(ACCENT) * 160 in raw


class StartPage(DesktopCase):
    def setUp(self):
        station = self.desktop.station
        station.clear()
        self.addCleanup(setattr, station, "health_status", 200)

    def test_any_answer_hands_off_to_the_player_with_app_desktop(self):
        station = self.desktop.station
        for status in (200, 500):
            with self.subTest(status=status):
                station.clear()
                station.health_status = status
                app = self.launch()
                player = station.wait_request("/", where=lambda r: r["query"] == "app=desktop")
                probes = station.requests_to("/api/health")
                self.assertEqual(len(probes), 1)
                self.assertLess(probes[0]["time"], player[0]["time"])
                self.assertEqual(player[0]["method"], "GET")
                # The probe as sent: no-cors, past every cache.
                headers = probes[0]["headers"]
                self.assertEqual((headers.get("sec-fetch-mode"), headers.get("cache-control")), ("no-cors", "no-cache"))
                app.kill()

    def test_no_station_shows_failure_and_a_retry_reaches_the_player(self):
        d = self.desktop
        d.station.stop()
        self.addCleanup(lambda: d.station.server or d.station.start())
        app = self.launch()
        window = app.wait_window()
        shot = os.path.join(d.tmp, "failed.png")
        # A refused connection fails the attempt at once; well within the 12 s limit.
        wait_for(lambda: retry_button_shown(d, window, shot), 10, interval=0.3, what="the retry button")

        d.station.start()
        self.assertEqual(d.station.requests, [])
        # The failure step focused the retry button, so Enter in the window retries.
        d.x(["xdotool", "windowactivate", "--sync", str(window)])
        d.x(["xdotool", "key", "--clearmodifiers", "Return"])
        d.station.wait_request("/api/health", 15)
        d.station.wait_request("/", 15, where=lambda r: r["query"] == "app=desktop")
        wait_for(lambda: not retry_button_shown(d, window, shot), 10, interval=0.3, what="the player page")

    def test_a_station_that_resets_or_never_answers_fails_and_a_later_retry_works(self):
        d = self.desktop
        shot = os.path.join(d.tmp, "faults.png")
        for fault in ("reset", "silent"):
            with self.subTest(fault=fault):
                d.station.clear()
                d.station.health_reset = fault == "reset"
                d.station.health_delay = 30 if fault == "silent" else 0
                self.addCleanup(setattr, d.station, "health_reset", False)
                self.addCleanup(setattr, d.station, "health_delay", 0)
                app = self.launch()
                window = app.wait_window()
                probe = d.station.wait_request("/api/health")[0]
                wait_for(lambda: retry_button_shown(d, window, shot), 20, interval=0.3, what="the retry button")
                failed_after = time.monotonic() - probe["time"]
                if fault == "reset":
                    self.assertLess(failed_after, 11)  # an error fails at once
                else:
                    self.assertGreater(failed_after, 11)  # only the 12 s limit ends it
                self.assertEqual(d.station.requests_to("/"), [])
                # The station recovers: a retry reaches the player.
                d.station.health_reset, d.station.health_delay = False, 0
                d.x(["xdotool", "windowactivate", "--sync", str(window)])
                d.x(["xdotool", "key", "--clearmodifiers", "Return"])
                d.station.wait_request("/", 15, where=lambda r: r["query"] == "app=desktop")
                app.kill()

    def test_back_after_the_hand_off_is_unavailable(self):
        d = self.desktop
        app = self.launch()
        window = app.wait_window()
        d.station.wait_player_loaded()
        d.station.clear()
        # Back, Forward and Stop are greyed out, so Down lands on Reload: the player page loads again,
        # and the start page, which would probe first, does not come back.
        d.choose_from_context_menu(window, "Down", "Return")
        d.station.wait_request("/", 15, where=lambda r: r["query"] == "app=desktop")
        self.assertEqual(d.station.requests_to("/api/health"), [])


if __name__ == "__main__":
    unittest.main()
