"""A desktop with a session bus but no tray host, as stock GNOME without a StatusNotifier extension:
no StatusNotifierWatcher and no XEmbed tray manager. After a few seconds' grace the window is the
only way to the program, so it shows, and closing it ends the program."""
import time
import unittest

from harness import wait_for
from reaper import session_members
from tray_host import QUIT, Logind, ScreenSaver, TrayCase, outlast_the_host_wait


class NoTrayHost(TrayCase):
    def wait_up(self, window):
        """The window on screen with the focus, once the grace for a tray host is over."""
        d = self.desktop
        wait_for(lambda: d.is_viewable(window) and d.active_window() == window, 30,
                 what="the window to come up with the focus")

    def close_window(self):
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "alt+F4"])

    def assert_quits_on_close(self, app, window):
        self.wait_up(window)
        self.close_window()
        self.assertEqual(app.exit_code(), 0)
        self.assertIn("no tray host", app.stderr_text())
        # Nothing of the program stays behind, the engine's processes included.
        wait_for(lambda: not session_members(app.proc.session), 20, what="the program's processes to end")

    def test_hidden_start_shows_the_window_and_a_close_ends_the_program(self):
        app = self.launch("--hidden")
        self.assert_quits_on_close(app, app.wait_window(visible_only=False))

    def test_a_late_watcher_takes_the_icon_and_a_close_hides_again(self):
        app = self.launch("--hidden")
        window = app.wait_window(visible_only=False)
        self.wait_up(window)
        self.host.start_watcher()
        service = self.host.wait_item(app)
        self.host.settle(service)

        self.close_window()
        self.wait_hidden(window)
        # Still there behind its tray icon.
        self.host.activate(service)
        self.wait_shown(window)
        self.host.click(service, QUIT)
        self.assertEqual(app.exit_code(), 0)

    def test_when_the_watcher_goes_the_window_comes_back_and_a_close_ends_the_program(self):
        self.host.start_watcher()
        app = self.launch("--hidden")
        service = self.host.wait_item(app)
        self.host.settle(service)
        window = app.wait_window(visible_only=False)
        self.wait_hidden(window)

        self.host.stop_watcher()
        self.assert_quits_on_close(app, window)


class LockedSession(TrayCase):
    """GNOME switches its tray off while the screen is locked: a tray gone during the lock is not
    a missing tray, and gets the whole wait again after the unlock. The screensaver tells of the
    lock in one case, logind in the other."""

    def start_hidden_with(self, lock_screen):
        lock = lock_screen(self.host)
        self.addCleanup(lock.close)
        self.host.start_watcher()
        # The private bus stands in for the system bus too; there is nothing of logind's on it
        # unless the test puts it there.
        app = self.launch("--hidden", env={"DBUS_SYSTEM_BUS_ADDRESS": self.host.address})
        window = app.wait_window(visible_only=False)
        self.wait_hidden(window)
        return lock, app, self.host.wait_item(app), window

    def test_a_tray_back_after_the_unlock_keeps_the_window_hidden(self):
        d = self.desktop
        lock, app, service, window = self.start_hidden_with(ScreenSaver)
        # The tray goes a moment before the lock is told, and stays away for longer than the wait.
        count = self.host.registration_count()
        self.host.stop_watcher()
        gone = time.monotonic()
        lock.set_locked(True, service)
        outlast_the_host_wait(gone)
        self.host.settle(service)
        self.assertFalse(d.is_viewable(window))

        lock.set_locked(False, service)
        unlocked = time.monotonic()
        self.host.start_watcher()
        self.host.wait_item(app, after=count)
        outlast_the_host_wait(unlocked)
        self.host.settle(service)
        self.assertNotIn("no tray host", app.stderr_text())
        self.assertFalse(d.is_viewable(window))

    def test_a_tray_not_back_after_the_unlock_shows_the_window_after_the_wait(self):
        d = self.desktop
        lock, app, service, window = self.start_hidden_with(Logind)
        # Locked first, then the tray goes.
        lock.set_locked(True, service)
        self.host.stop_watcher()
        gone = time.monotonic()
        outlast_the_host_wait(gone)
        self.host.settle(service)
        self.assertFalse(d.is_viewable(window))

        lock.set_locked(False, service)
        self.assertFalse(d.is_viewable(window))
        wait_for(lambda: d.is_viewable(window) and d.active_window() == window, 30,
                 what="the window to come up once the wait after the unlock is over")
        self.assertIn("no tray host", app.stderr_text())


if __name__ == "__main__":
    unittest.main()
