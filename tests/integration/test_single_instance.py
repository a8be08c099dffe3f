import os
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

from harness import DesktopCase, EXE, TITLE, wait_for

IDENTIFIER = "com.radiozelmora.desktop"


class SingleInstance(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.instance_dir = os.path.join(cls.desktop.env["XDG_RUNTIME_DIR"], IDENTIFIER)

    def launch(self, *args, **kw):
        app = self.desktop.launch(*args, **kw)
        self.addCleanup(app.kill)
        return app

    def other_cwd(self):
        return tempfile.mkdtemp(prefix="elsewhere-", dir=self.desktop.tmp)

    def start_hidden(self):
        """A first instance started with --hidden, its set-up done: the page probes the station."""
        d = self.desktop
        d.station.clear()
        first = self.launch("--hidden")
        d.station.wait_request("/api/health")
        self.assertEqual(d.search_windows(TITLE, pid=first.pid), [], "started hidden")
        return first

    def second_launch(self, *args, cwd=None):
        """Runs a second launch to its end; its exit code and how long it took from exec to exit."""
        started = time.monotonic()
        result = subprocess.run([EXE, *args], env=self.desktop.env, cwd=cwd or self.other_cwd(),
                                capture_output=True, timeout=30)
        return result, time.monotonic() - started

    def assert_brought_forward(self, app):
        """The app's main window is shown, not minimised, and has the focus; returns it."""
        d = self.desktop
        window = app.wait_window(10)
        wait_for(lambda: d.active_window() == window, 10, what="the window to take the focus")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", d.xprop(window, "_NET_WM_STATE"))
        return window

    def test_second_launch_brings_the_hidden_or_minimised_window_forward(self):
        d = self.desktop
        first = self.start_hidden()

        result, _ = self.second_launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        window = self.assert_brought_forward(first)

        # Minimised, and the second launch carries --hidden, as a start-at-login entry would.
        d.x(["xdotool", "windowminimize", str(window)])
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in d.xprop(window, "_NET_WM_STATE"), 10, what="the minimise")
        result, _ = self.second_launch("--hidden", "--anything", "")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.assert_brought_forward(first), window)

        self.assertTrue(first.alive())
        self.assertEqual(d.search_windows(TITLE), [window])

    def test_second_launch_time(self):
        first = self.start_hidden()
        times = []
        for _ in range(9):
            result, seconds = self.second_launch()
            self.assertEqual(result.returncode, 0, result.stderr)
            times.append(seconds)
        # Reported, never asserted: a figure for the notes.
        print(f"\nsecond launch, exec to exit: median {statistics.median(times) * 1000:.0f} ms, "
              f"min {min(times) * 1000:.0f} ms, max {max(times) * 1000:.0f} ms over {len(times)} runs",
              file=sys.stderr)
        self.assertTrue(first.alive())

    def test_twenty_launches_at_once_leave_one_instance(self):
        d = self.desktop
        apps = [self.launch(cwd=self.other_cwd()) for _ in range(20)]

        def settled():
            running = [a for a in apps if a.alive()]
            return len(running) == 1 and running
        survivor = wait_for(settled, 60, what="all but one launch to end")[0]
        for app in apps:
            if app is not survivor:
                self.assertEqual(app.exit_code(), 0, app.stderr_text())
        window = survivor.wait_window()
        self.assertEqual(d.search_windows(TITLE), [window])

    def test_launch_after_the_first_was_killed_becomes_the_first(self):
        first = self.launch()
        first.wait_window()
        first.kill()
        self.assertTrue(os.path.exists(os.path.join(self.instance_dir, "socket")),
                        "a killed instance leaves its socket behind")

        successor = self.start_hidden()
        # The successor answers hand-offs on the socket it put in place of the stale one.
        result, _ = self.second_launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_brought_forward(successor)

    def test_socket_directory_open_to_others_is_refused(self):
        os.makedirs(self.instance_dir, mode=0o700, exist_ok=True)
        os.chmod(self.instance_dir, 0o755)
        self.addCleanup(os.chmod, self.instance_dir, 0o700)
        app = self.launch()
        self.assertNotEqual(app.exit_code(), 0)
        message = app.stderr_text()
        self.assertTrue(message.startswith("error while running Radio Zelmora: "), message)
        self.assertIn(self.instance_dir, message)
        self.assertIn("open to other users (mode 0755)", message)
        self.assertEqual(self.desktop.search_windows(TITLE, pid=app.pid, visible_only=False), [])


if __name__ == "__main__":
    unittest.main()
