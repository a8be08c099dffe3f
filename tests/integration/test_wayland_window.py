"""On a Wayland desktop: the window as the compositor sees it, the player page on screen, a real
panel's tray (swaybar), and the focus, which a window there may take only with an activation token,
from the panel or from the launcher of a second launch."""
import os
import re
import subprocess
import time
import unittest

from gi.repository import GLib

from harness import APP_ID, EXE, TITLE, DesktopCase, wait_for, wayland_only
from sway import Toplevel
from test_navigation import ELSEWHERE, install_default_browser
from tray_host import ITEM_INTERFACE, WATCHER_NAME, TrayHost, outlast_the_host_wait

GTK_COMPLAINTS = re.compile(r"\b(Gtk|Gdk|GLib|GLib-GObject)-(CRITICAL|WARNING)\b")
PLAYER_BACKGROUND = (0x11, 0x22, 0x33)  # the test station's player page
LOGO_RED = (0xE5, 0x25, 0x2A)
# A link off the station's site ahead of the player's button, with the keyboard's focus.
LINK_SCRIPT = """
addEventListener('pagehide', function () { navigator.sendBeacon('/event/pagehide'); });
var link = document.createElement('a');
link.href = '%s';
link.textContent = 'elsewhere';
document.body.insertBefore(link, document.body.firstChild);
link.focus();
""" % ELSEWHERE
# A focus change the compositor makes shows in its tree at once; only time shows that none comes.
NO_FOCUS_CHANGE_SECONDS = 1.0


@wayland_only("the compositor's view of windows and activation tokens")
class WaylandWindow(DesktopCase):
    def setUp(self):
        self.desktop.station.clear()
        self.host = TrayHost(self.desktop)
        self.addCleanup(self.host.close)
        self.host.start_watcher()

    def shown_with_focus(self):
        app = self.launch()
        window = app.wait_window()
        wait_for(lambda: self.desktop.active_window() == window, 10, what="the window to take the focus")
        return app, window

    def other_window(self):
        other = self.desktop.open_other_window()
        self.addCleanup(self.desktop.end, other)
        return self.desktop.active_window()

    def assert_keeps_the_focus(self, other):
        time.sleep(NO_FOCUS_CHANGE_SECONDS)
        self.assertEqual(self.desktop.active_window(), other)

    def assert_no_gtk_complaints(self, app):
        self.assertEqual([line for line in app.stderr_text().splitlines() if GTK_COMPLAINTS.search(line)], [])

    def test_app_id_title_and_the_player_page_on_screen(self):
        d = self.desktop
        app, window = self.shown_with_focus()
        # Its one window carries the app id docks match to the desktop entry, and the title.
        self.assertEqual(d.search_windows(".*", pid=app.pid), [Toplevel(app.pid, APP_ID, TITLE)])
        d.station.wait_player_loaded()
        _, _, width, height = d.geometry(window)
        shot = os.path.join(d.tmp, "player.png")
        # Painted, the page's own background fills the window: neither black nor the start page.
        wait_for(lambda: d.colour_count(d.screenshot(shot, window), PLAYER_BACKGROUND, fuzz=4) > 0.8 * width * height,
                 20, interval=0.5, what="the player page on screen")
        self.assert_no_gtk_complaints(app)

    def test_no_tray_host_shows_the_window_without_gtk_complaints(self):
        # With no watcher the program looks for an XEmbed tray too, which Wayland does not have.
        self.host.stop_watcher()
        app = self.launch("--hidden")
        app.wait_window()
        app.stderr.wait("no tray host")
        self.assert_no_gtk_complaints(app)

    def test_swaybar_takes_the_item_and_shows_the_icon_so_a_hidden_start_stays_hidden(self):
        d = self.desktop
        self.host.stop_watcher()
        panel = d.start_panel()
        self.addCleanup(d.end, panel)
        start = time.monotonic()
        app = self.launch("--hidden")

        def registered():
            try:
                return self.host.call(WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                      (WATCHER_NAME, "RegisteredStatusNotifierItems"), "(ss)")[0]
            except GLib.Error:  # the panel is not on the bus yet
                return None
        [item] = wait_for(registered, 20, what="the item's registration with the panel")
        self.assertTrue(item.startswith(f"org.kde.StatusNotifierItem-{app.pid}-"), item)
        shot = os.path.join(d.tmp, "panel.png")
        width, _ = d.screen_size()
        # The icon's red in the panel along the top of the screen.
        wait_for(lambda: d.colour_count(d.screenshot(shot), LOGO_RED, f"{width}x40+0+0") > 100, 20, interval=0.5,
                 what="the icon in the panel")
        outlast_the_host_wait(start)
        self.assertNotIn("no tray host", app.stderr_text())
        self.assertEqual(d.search_windows(".*", pid=app.pid, visible_only=False), [])

    def test_a_link_off_the_site_opens_in_the_browser_and_the_player_stays(self):
        d = self.desktop
        opened = os.path.join(d.tmp, "opened-addresses")
        install_default_browser(d, opened)
        open(opened, "w").close()
        # Followed from the keyboard: there is no pointer here.
        d.station.player_script = LINK_SCRIPT
        self.addCleanup(setattr, d.station, "player_script", "")
        app, window = self.shown_with_focus()
        d.station.wait_player_loaded()
        d.key("Return")

        def addresses():
            with open(opened) as f:
                return f.read().split()
        self.assertEqual(wait_for(addresses, 30, what="the default browser"), [ELSEWHERE])
        d.key("Tab", "Return")  # on to the page's own button
        d.station.wait_request("/event/playBtn")
        self.assertEqual(d.station.requests_to("/event/pagehide"), [])
        self.assertEqual(len(d.station.requests_to("/event/loaded")), 1, "the player page was loaded again")
        self.assertEqual(addresses(), [ELSEWHERE], "opened more than once")

    def test_close_hides_and_the_tray_raises_the_window_over_another_with_the_panels_token(self):
        d = self.desktop
        app, window = self.shown_with_focus()
        service = self.host.wait_item(app)
        d.close_active_window()
        wait_for(lambda: not d.is_viewable(window), 10, what="the window to hide")
        self.assertTrue(app.alive())
        self.host.activate(service)  # a window mapped anew gets the focus
        wait_for(lambda: d.active_window() == window, 10, what="the window to come back with the focus")

        # Behind another window, a raise needs the panel's token: without one the compositor refuses.
        other = self.other_window()
        self.host.activate(service)
        self.host.settle(service)
        self.assert_keeps_the_focus(other)
        self.assertTrue(d.is_viewable(window))
        self.host.call(service, "/StatusNotifierItem", ITEM_INTERFACE, "ProvideXdgActivationToken",
                       (d.activation_token(),), "(s)")
        self.host.activate(service)
        wait_for(lambda: d.active_window() == window, 10, what="the window to take the focus with the token")
        self.assert_no_gtk_complaints(app)

    def test_second_launch_takes_the_focus_with_its_launchers_token_and_not_without(self):
        d = self.desktop
        first, window = self.shown_with_focus()
        other = self.other_window()
        for token in (None, d.activation_token()):
            with self.subTest(token=token):
                env = {**d.env, "XDG_ACTIVATION_TOKEN": token} if token else d.env
                result = subprocess.run([EXE], env=env, cwd=d.tmp, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                if token:
                    wait_for(lambda: d.active_window() == window, 10, what="the window to take the focus")
                else:
                    self.assert_keeps_the_focus(other)
        self.assert_no_gtk_complaints(first)


if __name__ == "__main__":
    unittest.main()
