import os
import subprocess
import tempfile
import unittest

from harness import DesktopCase, EXE, TITLE, wait_for, x11_only


class MainWindow(DesktopCase):
    def setUp(self):
        self.desktop.station.clear()

    @x11_only("size hints, placement and the icon property; on Wayland the compositor places windows")
    def test_window_geometry_title_and_hints(self):
        d = self.desktop
        window = self.launch().wait_window()
        self.assertEqual(d.window_name(window), TITLE)
        x, y, width, height = wait_for(lambda: (g := d.geometry(window)) and g[2:] == (1280, 840) and g,
                                       10, what="the 1280x840 client size")
        screen_w, screen_h = d.screen_size()
        # Centred: the frame is centred, so the client area is off by at most the decorations.
        self.assertLess(abs((x + width / 2) - screen_w / 2), 12)
        self.assertLess(abs((y + height / 2) - screen_h / 2), 40)
        hints = d.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 380 by 600", hints)
        self.assertEqual(d.active_window(), window)
        self.assertIn("_NET_WM_ICON(CARDINAL)", d.xprop(window, "-len", "8", "_NET_WM_ICON"))

    def test_start_page_is_black_with_logo_and_red_word(self):
        d = self.desktop
        d.station.health_delay = 20  # keep the page on its first screen
        self.addCleanup(setattr, d.station, "health_delay", 0)
        window = self.launch().wait_window()
        d.station.wait_request("/api/health")
        shot = os.path.join(d.tmp, "start.png")

        def rendered():
            d.screenshot(shot, window)
            # The red accent (ZELMORA, spinner) has painted.
            return d.colour_count(shot, (0xE5, 0x25, 0x2A)) > 200
        wait_for(rendered, 20, interval=0.5, what="the start page to paint")
        width, height = 1280, 840
        # Black page: corners and edges.
        for px in [(5, 5), (width - 5, 5), (5, height - 60), (width - 5, height - 5), (width // 2, 40)]:
            self.assertEqual(d.pixel(shot, *px), (0, 0, 0), px)
        # The logo's off-white and red inside the upper centre.
        logo = f"240x300+{width // 2 - 120}+{height // 2 - 250}"
        self.assertGreater(d.colour_count(shot, (0xE5, 0x25, 0x2A), logo), 100)
        self.assertGreater(d.colour_count(shot, (0xF2, 0xEE, 0xE9), region=None), 100)

    def test_probe_reaches_the_station_then_the_player(self):
        d = self.desktop
        self.launch()
        health = d.station.wait_request("/api/health")
        player = d.station.wait_request("/", where=lambda r: r["query"] == "app=desktop")
        self.assertLessEqual(health[0]["time"], player[0]["time"])

    def test_no_display_is_fatal(self):
        env = {k: v for k, v in self.desktop.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            env["XDG_RUNTIME_DIR"] = runtime
            result = subprocess.run([EXE], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith("error while running Radio Zelmora: "), result.stderr)


if __name__ == "__main__":
    unittest.main()
