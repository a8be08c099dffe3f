"""The window, tray and focus rules on headless GNOME Shell 43 under Wayland: stock (no tray host)
and with the AppIndicator extension, whose absence on the lock screen must not bring the window up."""
import re
import subprocess
import sys
import time
import unittest

from gi.repository import GLib

from gnome_shell import APPINDICATOR, ShellDesktop
from harness import TITLE, wait_for
from reaper import session_members
from tray_host import HOST_WAIT_SECONDS

APP_ID = "com.radiozelmora.desktop"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
# Anything GTK, GDK or GLib complains about on the program's standard error.
COMPLAINT = re.compile(r"\b(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|GdkPixbuf)-(CRITICAL|WARNING)\b")

OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Another window")
window.set_default_size(320, 200)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


class GnomeShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = ShellDesktop()
        cls.addClassCleanup(cls.desktop.close)

    def setUp(self):
        self.desktop.station.clear()

    # --- helpers -----------------------------------------------------------------------
    def launch(self, *args, env=None):
        app = self.desktop.launch(*args, env=env)
        self.addCleanup(app.kill)
        return app

    def tray(self, on):
        """Switches the AppIndicator extension, as the user would in Extensions, and waits for its watcher."""
        d = self.desktop
        d.set_extension(APPINDICATOR, on)
        wait_for(lambda: d.watcher_present() == on, 20, interval=0.2, what=f"the watcher to be {on and 'on' or 'off'}")

    def other_window(self):
        """A window of another program that has the focus; returns its pid."""
        proc = self.desktop.spawn([sys.executable, "-c", OTHER_WINDOW])
        self.addCleanup(self.desktop.end, proc)
        self.desktop.wait_window(proc.pid, "the other window to take the focus", focus=True)
        return proc.pid

    def start_hidden_in_tray(self):
        app = self.launch("--hidden")
        self.desktop.wait_registered(app)
        return app

    def assert_hidden(self, app):
        self.assertFalse([w for w in self.desktop.windows() if w["pid"] == app.pid and w["shown"]])

    def assert_quiet(self, app):
        self.assertFalse([line for line in app.stderr_text().splitlines() if COMPLAINT.search(line)])

    def close_until_ended(self, app):
        """Closes the program's window and returns its exit code. Now and then the shell drops a close
        asked for through Eval just after the window has mapped (the program never receives
        xdg_toplevel.close): then it is asked again, as a user clicks again. A window that hides
        instead takes no second close, so the program does not end."""
        for _ in range(6):
            self.desktop.close_window(app.pid)
            try:
                return app.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        raise AssertionError(f"the program did not exit; windows: {self.desktop.windows()}; its main loop "
                             f"{self.answers(app)}; its output:\n{app.stderr_text()}")

    def answers(self, app):
        """Whether the program's main loop answers a call (its item's properties are served there)."""
        try:
            self.desktop.call(self.desktop.item_name(app), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                              "Get", (ITEM_INTERFACE, "Status"), "(ss)", timeout=5000)
            return "answers"
        except (GLib.Error, AssertionError) as error:
            return f"does not answer ({error})"

    def outlast_the_grace(self):
        """Nothing but time shows that the program's wait for a tray host has ended without a word."""
        time.sleep(HOST_WAIT_SECONDS + 1)

    # --- tests -------------------------------------------------------------------------
    def test_window_carries_the_app_id_and_title_and_takes_the_focus(self):
        self.tray(True)
        app = self.launch()
        window = self.desktop.wait_window(app.pid, "the window to show with the focus", shown=True, focus=True)
        self.assertEqual((window["app_id"], window["title"]), (APP_ID, TITLE))
        self.desktop.station.wait_player_loaded()
        self.assert_quiet(app)

    def behind_another_window(self):
        """The program with its tray icon and its window on screen, and another program's window in
        front with the focus (a window's first map takes the focus on GNOME, a raise needs a token)."""
        self.tray(True)
        app = self.launch()
        service = self.desktop.wait_registered(app)
        self.desktop.wait_window(app.pid, "the window to show with the focus", shown=True, focus=True)
        other = self.other_window()
        self.addCleanup(self.assert_quiet, app)
        return app, service, other

    def assert_raised_over(self, app, other):
        self.desktop.wait_window(app.pid, "the window to take the focus", shown=True, focus=True)
        self.assertFalse(self.desktop.window_of(other)["focus"])

    def test_tray_activate_with_a_shell_token_raises_the_window_over_another(self):
        app, service, other = self.behind_another_window()
        d = self.desktop
        # What the extension does on a click: a token from the shell first, then Activate.
        d.call(service, "/StatusNotifierItem", ITEM_INTERFACE, "ProvideXdgActivationToken", (d.mint_token(),), "(s)")
        d.call(service, "/StatusNotifierItem", ITEM_INTERFACE, "Activate", (0, 0), "(ii)")
        self.assert_raised_over(app, other)

    def test_second_launch_with_a_token_raises_the_window_over_another(self):
        app, _, other = self.behind_another_window()
        second = self.launch(env={"XDG_ACTIVATION_TOKEN": self.desktop.mint_token()})
        self.assertEqual(second.exit_code(), 0)
        self.assert_raised_over(app, other)

    def test_second_launch_without_a_token_asks_for_attention(self):
        app, _, other = self.behind_another_window()
        second = self.launch()
        self.assertEqual(second.exit_code(), 0)
        # GNOME keeps the focus where it is and marks the window instead.
        self.desktop.wait_window(app.pid, "the window to ask for attention", shown=True, attention=True)
        self.assertTrue(self.desktop.window_of(other)["focus"])

    def test_without_a_tray_host_a_hidden_start_shows_the_window_and_a_close_ends_the_program(self):
        self.tray(False)
        app = self.launch("--hidden")
        self.desktop.wait_window(app.pid, "the window to come up after the grace", shown=True)
        self.assertEqual(self.close_until_ended(app), 0)
        self.assertIn("no tray host", app.stderr_text())
        self.assert_quiet(app)
        # Nothing of the program stays behind, the engine's processes included.
        wait_for(lambda: not session_members(app.proc.session), 20, what="the program's processes to end")

    def test_tray_switched_off_by_the_user_brings_the_window_up(self):
        self.tray(True)
        app = self.start_hidden_in_tray()
        self.tray(False)
        self.desktop.wait_window(app.pid, "the window to come up after the grace", shown=True)
        self.assert_quiet(app)

    def test_tray_gone_while_the_screen_is_locked_leaves_the_window_hidden(self):
        d = self.desktop
        if not d.can_lock():
            self.skipTest("GNOME Shell set up no lock screen on this host (it needs /run/systemd/seats)")
        self.tray(True)
        app = self.start_hidden_in_tray()
        d.lock()
        self.addCleanup(lambda: d.locked() and d.unlock())
        # The lock screen switches off every extension not made for it, the AppIndicator one too.
        wait_for(lambda: not d.watcher_present(), 20, interval=0.2, what="the watcher to go with the lock")
        self.outlast_the_grace()
        self.assert_hidden(app)

        d.unlock()
        d.wait_registered(app)
        self.outlast_the_grace()
        self.assert_hidden(app)
        self.assertTrue(app.alive())
        self.assert_quiet(app)


if __name__ == "__main__":
    unittest.main()
