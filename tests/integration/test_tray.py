"""The tray icon and menu, with the test as the panel: it owns the StatusNotifierWatcher name on the
private bus, reads the item and its dbusmenu, clicks, and watches the window through X11."""
import json
import os
import subprocess
import time
import unittest

from harness import DESKTOP, TITLE, wait_for, x11_only
from test_engine import PLAY_SCRIPT, tone_wav
from reaper import session_members
from tray_host import (ITEM_INTERFACE, MENU, OPEN, QUIT, TOGGLE, TrayCase, main_window, outlast_the_host_wait,
                       popup_menus)


class TrayItem(TrayCase):
    def test_item_properties_and_icon(self):
        self.host.start_watcher()
        app = self.launch()
        service = self.host.wait_item(app)
        self.assertTrue(service.startswith(f"org.kde.StatusNotifierItem-{app.pid}-"), service)
        props = self.host.properties(service)
        self.assertEqual(props["Title"], TITLE)
        self.assertEqual(props["ToolTip"][2], TITLE)
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertIs(props["ItemIsMenu"], False)
        self.assertNotEqual(props["Menu"], "/")
        # The default window icon, ARGB32 in network byte order.
        [(width, height, argb)] = props["IconPixmap"]
        png = os.path.join(os.path.dirname(__file__), "../../icons/32x32.png")
        rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual((width, height), (32, 32))
        expected = bytearray(len(rgba))
        expected[0::4], expected[1::4], expected[2::4], expected[3::4] = rgba[3::4], rgba[0::4], rgba[1::4], rgba[2::4]
        self.assertEqual(bytes(argb), bytes(expected))

    def test_menu_layout_and_mark(self):
        self.host.start_watcher()
        app = self.launch()
        service = self.host.wait_item(app)
        layout = self.host.layout(service)
        self.assertEqual(len(layout), len(MENU))
        for (item_id, props), (kind, label, toggle) in zip(layout, MENU):
            self.assertEqual(props.get("type", "standard"), kind, props)
            self.assertEqual(props.get("label"), label)
            self.assertEqual(props.get("toggle-type"), toggle)
            self.assertTrue(props.get("enabled", True))
            self.assertTrue(props.get("visible", True))
        self.assertEqual(self.host.mark(service), 0)  # no entry in the temporary XDG directories


class TrayClicks(TrayCase):
    @x11_only("a raise without an activation token")
    def test_left_click_hides_a_focused_window_and_shows_or_raises_otherwise(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_shown()
        service = self.host.wait_item(app)

        self.host.activate(service)
        self.wait_hidden(window)
        self.host.activate(service)
        self.wait_shown(window)

        # Visible but behind another window: brought to the front, not hidden.
        other = self.spawn(["xmessage", "-name", "other", "another window"])
        wait_for(lambda: d.active_window() not in (None, window), 10, what="the other window to take the focus")
        self.host.activate(service)
        self.wait_shown(window)

        # The middle button does nothing.
        self.host.activate(service, "SecondaryActivate")
        self.host.settle(service)
        self.assertTrue(d.is_viewable(window))
        self.assertEqual(d.active_window(), window)
        self.assertIsNone(other.poll())

    def test_an_activation_token_before_activate_shows_the_hidden_window(self):
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.call(service, "/StatusNotifierItem", ITEM_INTERFACE, "ProvideXdgActivationToken",
                       ("5b1e0c2a-7f3d-4c36-9a51-d0e0b5f0a1c7",), "(s)")
        self.host.activate(service)
        self.wait_shown(window)

    @x11_only("the pop-up menu is found among X11 windows")
    def test_right_click_opens_the_menu_where_the_host_asks_and_leaves_the_window_alone(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.activate(service, "ContextMenu", spot=(300, 200))
        [popup] = wait_for(lambda: popup_menus(d, app.pid), 10, what="the pop-up menu")
        self.assertEqual(d.geometry(popup)[:2], (300, 200))
        self.assertFalse(d.is_viewable(window))
        d.x(["xdotool", "key", "Escape"])
        wait_for(lambda: not popup_menus(d, app.pid), 10, what="the pop-up menu to close")
        self.assertFalse(d.is_viewable(window))
        self.assertNotIn("Gtk-", app.stderr_text())

    def test_closing_the_window_hides_it_and_the_tray_stays(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_shown()
        service = self.host.wait_item(app)
        d.close_active_window()
        self.wait_hidden(window)
        self.assertEqual(self.host.properties(service)["Status"], "Active")
        self.assertTrue(app.alive())
        self.host.activate(service)
        self.wait_shown(window)


class TrayMenuChoices(TrayCase):
    def test_open_shows_the_hidden_window(self):
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.click(service, OPEN)
        self.wait_shown(window)

    def test_play_pause_while_hidden_then_quit(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        d.station.wait_player_loaded()
        self.host.click(service, TOGGLE)
        d.station.wait_request("/event/playBtn")
        time.sleep(0.5)  # a second press would have reached the station by now; no event shows its absence
        self.assertEqual(len(d.station.requests_to("/event/playBtn")), 1)
        self.assertFalse(d.is_viewable(window))

        self.host.click(service, QUIT)
        self.assertEqual(app.exit_code(), 0)

    def test_a_separator_does_nothing(self):
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.click(service, 2)
        self.host.settle(service)
        self.assertTrue(app.alive())
        self.assertFalse(self.desktop.is_viewable(window))


class HiddenStart(TrayCase):
    def setUp(self):
        super().setUp()
        self.desktop.station.files["/media/tone.wav"] = ("audio/wav", tone_wav())
        self.desktop.station.player_script = PLAY_SCRIPT
        self.addCleanup(setattr, self.desktop.station, "player_script", "")

    def test_nothing_is_mapped_while_the_player_plays_then_activate_maps_the_window_once(self):
        d = self.desktop
        self.host.start_watcher()
        maps = self.watch_maps()
        app = self.launch("--hidden")
        service = self.host.wait_item(app)
        # The player plays in the window nobody has seen, laid out at the window's size, unthrottled.
        report = json.loads(d.station.wait_request("/event/play", 40)[-1]["body"])
        self.assertEqual((report["outcome"], report["visibility"]), ("played", "hidden"))
        self.assertEqual((report["width"], report["height"]), (1280, 840))
        self.assertGreater(report["ticks"], 25)
        # Not even asked for: a window manager that gets to a request before its withdrawal shows it.
        self.assertEqual(maps(app.pid, kind="asked"), [])
        self.assertEqual(maps(app.pid), [])

        self.host.activate(service)
        window = main_window(d, app)
        self.wait_shown(window)
        x, y, width, height = wait_for(lambda: (g := d.geometry(window)) and g[2:] == (1280, 840) and g,
                                       10, what="the 1280x840 client size")
        if DESKTOP == "x11":  # on Wayland the compositor places windows
            screen_w, screen_h = d.screen_size()
            # Centred: the frame is centred, so the client area is off by at most the decorations.
            self.assertLess(abs((x + width / 2) - screen_w / 2), 12)
            self.assertLess(abs((y + height / 2) - screen_h / 2), 40)
        self.assertEqual(len(maps(app.pid)), 1)


class TrayHosts(TrayCase):
    def test_a_watcher_that_comes_late_or_restarts_within_the_wait_keeps_a_hidden_start_hidden(self):
        # The login race: the panel comes after the program, within the wait for a tray host.
        app = self.launch("--hidden")
        self.host.wait_item_name(app)  # on the bus with nobody to take it
        self.host.start_watcher()
        service = self.host.wait_item(app)
        self.assertEqual(self.host.properties(service)["Title"], TITLE)

        # The panel restarts: the item goes to the new watcher.
        count = self.host.registration_count()
        self.host.stop_watcher()
        gone = time.monotonic()
        self.host.start_watcher()
        self.assertEqual(self.host.wait_item(app, after=count), service)

        # Neither the first wait nor the one the restart began ends in "no tray host".
        outlast_the_host_wait(gone)
        self.host.settle(service)
        self.assertNotIn("no tray host", app.stderr_text())
        self.assertFalse(self.desktop.is_viewable(main_window(self.desktop, app)))

    def embedded_icon(self, panel):
        """The root position of our icon inside the XEmbed tray, if it is there."""
        for line in self.desktop.x(["xwininfo", "-tree", "-id", str(panel)], check=False).splitlines():
            if TITLE in line:
                x, y = line.split()[-1].lstrip("+").split("+")
                return int(x), int(y)
        return None

    @x11_only("XEmbed")
    def test_xembed_icon_while_no_watcher(self):
        d = self.desktop
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                    "--SetDockType", "true", "--expand", "false"])
        panel = wait_for(lambda: d.search_windows("panel", visible_only=True), 10, what="the XEmbed tray")[0]
        app, window = self.start_shown()
        x, y = wait_for(lambda: self.embedded_icon(panel), 20, what="the icon in the XEmbed tray")

        def click(button):
            d.x(["xdotool", "mousemove", str(x + 8), str(y + 8), "click", str(button)])
        click(1)
        self.wait_hidden(window)
        click(1)
        self.wait_shown(window)
        click(3)
        [popup] = wait_for(lambda: popup_menus(d, app.pid), 10, what="the pop-up menu")
        self.assertTrue(d.is_viewable(window))
        d.x(["xdotool", "key", "Escape"])
        wait_for(lambda: not popup_menus(d, app.pid), 10, what="the pop-up menu to close")

        # Open, chosen in our own pop-up menu, brings the hidden window back.
        click(1)
        self.wait_hidden(window)
        click(3)
        [popup] = wait_for(lambda: popup_menus(d, app.pid), 10, what="the pop-up menu")
        px, py, _, _ = d.geometry(popup)
        d.x(["xdotool", "mousemove", str(px + 30), str(py + 12), "click", "1"])
        self.wait_shown(window)

        # A watcher takes the item: the XEmbed icon goes.
        self.host.start_watcher()
        service = self.host.wait_item(app)
        wait_for(lambda: not self.embedded_icon(panel), 10, what="the XEmbed icon to go")

        # The watcher goes: the XEmbed icon takes over for good, so a close still only hides.
        self.host.stop_watcher()
        gone = time.monotonic()
        wait_for(lambda: self.embedded_icon(panel), 20, what="the XEmbed icon to come back")
        outlast_the_host_wait(gone)
        self.host.settle(service)
        self.assertNotIn("no tray host", app.stderr_text())
        self.wait_shown(window)
        d.x(["xdotool", "key", "--clearmodifiers", "alt+F4"])
        self.wait_hidden(window)
        self.host.settle(service)
        self.assertTrue(app.alive())

    def test_no_tray_at_all_ends_start_up(self):
        app = self.launch(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.desktop.tmp, "no-bus")})
        app.dismiss_error_dialog()
        self.assertNotEqual(app.exit_code(), 0)
        self.assertTrue(app.stderr_text().startswith(
            "Failed to setup app: error encountered during setup hook: no system tray"), app.stderr_text())
        # Nothing of the program stays behind, the engine's processes included.
        wait_for(lambda: not session_members(app.proc.session), 20, what="the program's processes to end")


if __name__ == "__main__":
    unittest.main()
