"""The tray icon and menu, with the test as the panel: it owns the StatusNotifierWatcher name on the
private bus, reads the item and its dbusmenu, clicks, and watches the window through X11."""
import os
import subprocess
import threading
import time
import unittest

from gi.repository import Gio, GLib

from harness import DesktopCase, TITLE, wait_for

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""

MENU = [  # (type, label, toggle-type) in display order
    ("standard", "Open  \u00b7  \u0628\u0627\u0632 \u06a9\u0631\u062f\u0646", None),
    ("standard", "Play / Pause  \u00b7  \u067e\u062e\u0634 / \u062a\u0648\u0642\u0641", None),
    ("separator", None, None),
    ("standard", "Start with computer  \u00b7  \u0627\u062c\u0631\u0627 \u0628\u0627 "
                 "\u0631\u0648\u0634\u0646 \u0634\u062f\u0646", "checkmark"),
    ("separator", None, None),
    ("standard", "Quit  \u00b7  \u062e\u0631\u0648\u062c", None),
]
OPEN, TOGGLE, AUTOSTART, QUIT = 0, 1, 3, 5

_loop_started = threading.Lock()
_loop = None


def _run_glib_loop():
    """Dispatches the watcher's incoming calls; started once per process."""
    global _loop
    with _loop_started:
        if _loop is None:
            _loop = GLib.MainLoop()
            threading.Thread(target=_loop.run, daemon=True).start()


class TrayHost:
    """The panel's side of the StatusNotifier protocol on the desktop's private bus."""

    def __init__(self, desktop):
        _run_glib_loop()
        self.address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        self.bus = self._connect()
        self.lock = threading.Lock()
        self.registrations = []  # (sender, service)
        self.watcher = None  # the connection that owns the watcher name

    def _connect(self):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        return Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)

    # --- the watcher -----------------------------------------------------------------------
    def start_watcher(self):
        """Owns the watcher name on a connection of its own, as a panel (re)starting would."""
        conn = self._connect()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        conn.register_object("/StatusNotifierWatcher", info, self._watcher_call, self._watcher_property, None)
        reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", GLib.Variant("(su)", (WATCHER_NAME, 4)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
        assert reply.unpack()[0] == 1, "could not own the watcher name"
        self.watcher = conn

    def stop_watcher(self):
        if self.watcher:
            self.watcher.close_sync(None)
            self.watcher = None

    def _watcher_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self.lock:
                self.registrations.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _watcher_property(self, conn, sender, path, interface, name):
        with self.lock:
            items = [service for _, service in self.registrations]
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def wait_item(self, app, after=0, timeout=30):
        """The bus name of the app's item once it has registered (beyond the first `after` registrations)."""
        def registered():
            with self.lock:
                mine = [service for sender, service in self.registrations[after:] if self.pid_of(sender) == app.pid]
            return mine[-1] if mine else None
        return wait_for(registered, timeout, what="the item's registration")

    def registration_count(self):
        with self.lock:
            return len(self.registrations)

    def pid_of(self, name):
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                                       Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    # --- the item --------------------------------------------------------------------------
    def call(self, service, path, interface, method, args=None, signature=None):
        reply = self.bus.call_sync(service, path, interface, method, GLib.Variant(signature, args) if signature else None,
                                   None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply else None

    def properties(self, service):
        return self.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                         (ITEM_INTERFACE,), "(s)")[0]

    def activate(self, service, method="Activate"):
        self.call(service, "/StatusNotifierItem", ITEM_INTERFACE, method, (10, 10), "(ii)")

    def layout(self, service):
        """The menu's top-level children: a list of (id, properties)."""
        menu = self.properties(service)["Menu"]
        _, (_, _, children) = self.call(service, menu, MENU_INTERFACE, "GetLayout", (0, -1, []), "(iias)")
        return [(child[0], child[1]) for child in children]

    def click(self, service, position):
        """Sends "clicked" to the menu entry at this display position."""
        menu = self.properties(service)["Menu"]
        item_id = self.layout(service)[position][0]
        self.call(service, menu, MENU_INTERFACE, "Event", (item_id, "clicked", GLib.Variant("s", ""), 0), "(isvu)")

    def mark(self, service):
        return self.layout(service)[AUTOSTART][1].get("toggle-state")

    def close(self):
        self.stop_watcher()
        self.bus.close_sync(None)


def popup_menus(desktop, pid):
    """The viewable pop-up menu windows of the process."""
    found = []
    for line in desktop.x(["xwininfo", "-root", "-children"], check=False).splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        window = int(line.split()[0], 16)
        props = desktop.xprop(window, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE")
        if f"= {pid}" in props and "_NET_WM_WINDOW_TYPE_POPUP_MENU" in props and desktop.is_viewable(window):
            found.append(window)
    return found


def main_window(desktop, app):
    """The main window, mapped or not."""
    return app.wait_window(visible_only=False)


class TrayCase(DesktopCase):
    def setUp(self):
        self.desktop.station.clear()
        self.host = TrayHost(self.desktop)
        self.addCleanup(self.host.close)

    def launch(self, *args, **kw):
        app = self.desktop.launch(*args, **kw)
        self.addCleanup(app.kill)
        return app

    def spawn(self, argv):
        proc = subprocess.Popen(argv, env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            proc.terminate()
            proc.wait(10)
        self.addCleanup(stop)
        return proc

    def wait_hidden(self, window):
        wait_for(lambda: not self.desktop.is_viewable(window), 10, what="the window to hide")

    def wait_shown(self, window):
        d = self.desktop
        wait_for(lambda: d.is_viewable(window) and d.active_window() == window, 10,
                 what="the window to show with the focus")

    def start_shown(self):
        app = self.launch()
        window = main_window(self.desktop, app)
        self.wait_shown(window)
        return app, window

    def start_hidden(self, *args):
        app = self.launch("--hidden", *args)
        window = main_window(self.desktop, app)
        self.wait_hidden(window)
        return app, window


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
        time.sleep(0.5)
        self.assertTrue(d.is_viewable(window))
        self.assertEqual(d.active_window(), window)
        self.assertIsNone(other.poll())

    def test_right_click_opens_the_menu_and_leaves_the_window_alone(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.activate(service, "ContextMenu")
        wait_for(lambda: popup_menus(d, app.pid), 10, what="the pop-up menu")
        self.assertFalse(d.is_viewable(window))
        d.x(["xdotool", "key", "Escape"])
        wait_for(lambda: not popup_menus(d, app.pid), 10, what="the pop-up menu to close")
        self.assertFalse(d.is_viewable(window))

    def test_closing_the_window_hides_it_and_the_tray_stays(self):
        d = self.desktop
        self.host.start_watcher()
        app, window = self.start_shown()
        service = self.host.wait_item(app)
        d.x(["xdotool", "key", "--clearmodifiers", "alt+F4"])
        self.wait_hidden(window)
        time.sleep(0.5)
        self.assertTrue(app.alive())
        self.assertEqual(self.host.properties(service)["Status"], "Active")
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
        time.sleep(0.5)
        self.assertEqual(len(d.station.requests_to("/event/playBtn")), 1)
        self.assertFalse(d.is_viewable(window))

        self.host.click(service, QUIT)
        self.assertEqual(app.exit_code(), 0)

    def test_a_separator_does_nothing(self):
        self.host.start_watcher()
        app, window = self.start_hidden()
        service = self.host.wait_item(app)
        self.host.click(service, 2)
        time.sleep(0.5)
        self.assertTrue(app.alive())
        self.assertFalse(self.desktop.is_viewable(window))


class TrayHosts(TrayCase):
    def test_watcher_that_comes_late_or_restarts_gets_the_item(self):
        app = self.launch()
        app.wait_window()
        time.sleep(1)  # the item is on the bus with nobody to take it
        self.host.start_watcher()
        service = self.host.wait_item(app)
        self.assertEqual(self.host.properties(service)["Title"], TITLE)

        count = self.host.registration_count()
        self.host.stop_watcher()
        self.host.start_watcher()
        self.assertEqual(self.host.wait_item(app, after=count), service)

    def embedded_icon(self, panel):
        """The root position of our icon inside the XEmbed tray, if it is there."""
        for line in self.desktop.x(["xwininfo", "-tree", "-id", str(panel)], check=False).splitlines():
            if TITLE in line:
                x, y = line.split()[-1].lstrip("+").split("+")
                return int(x), int(y)
        return None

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
        self.host.wait_item(app)
        wait_for(lambda: not self.embedded_icon(panel), 10, what="the XEmbed icon to go")

    def test_no_tray_at_all_ends_start_up(self):
        app = self.launch(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.desktop.tmp, "no-bus")})
        app.dismiss_error_dialog()
        self.assertNotEqual(app.exit_code(), 0)
        self.assertTrue(app.stderr_text().startswith(
            "Failed to setup app: error encountered during setup hook: no system tray"), app.stderr_text())
        # Nothing of the program stays behind, the engine's processes included.
        wait_for(lambda: subprocess.run(["pgrep", "-s", str(app.pid)], capture_output=True).returncode == 1, 20,
                 what="the program's processes to end")


if __name__ == "__main__":
    unittest.main()
