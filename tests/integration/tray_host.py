"""The panel's side of the tray, with the test as the panel: it owns the StatusNotifierWatcher name
on the desktop's private bus, reads the item and its dbusmenu and clicks; and a test class whose
tests launch the program against it and watch its window through X11."""
import threading
import time

from gi.repository import Gio, GLib

from harness import TIME_SCALE, DesktopCase, wait_for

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
# How long the program gives a tray host to show its icon before it counts as having none.
HOST_WAIT_SECONDS = 5 * TIME_SCALE

SCREENSAVER_NAME = "org.gnome.ScreenSaver"
SCREENSAVER_XML = """<node><interface name="org.gnome.ScreenSaver">
  <method name="GetActive"><arg name="active" type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg name="active" type="b"/></signal>
</interface></node>"""

SESSION_INTERFACE = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
LOGIND_XML = ("""<node><interface name="org.freedesktop.login1.Manager">
  <method name="GetSession"><arg name="id" type="s" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>""", """<node><interface name="org.freedesktop.login1.Session">
  <property name="LockedHint" type="b" access="read"/>
</interface></node>""")

_loop_started = threading.Lock()
_loop = None


def run_glib_loop():
    """Dispatches the watcher's incoming calls; started once per process."""
    global _loop
    with _loop_started:
        if _loop is None:
            _loop = GLib.MainLoop()
            threading.Thread(target=_loop.run, daemon=True).start()


class TrayHost:
    """The panel's side of the StatusNotifier protocol on the desktop's private bus."""

    def __init__(self, desktop):
        run_glib_loop()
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
        # Recorded once answered, so that `settle` can queue behind the answer.
        invocation.return_value(None)
        if method == "RegisterStatusNotifierItem":
            with self.lock:
                self.registrations.append((sender, params.unpack()[0]))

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

    def wait_item_name(self, app, timeout=30):
        """The item's own bus name once the program owns it, whether or not a watcher is there."""
        prefix = f"org.kde.StatusNotifierItem-{app.pid}-"

        def owned():
            names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
            return next((n for n in names if n.startswith(prefix) and self.pid_of(n) == app.pid), None)
        return wait_for(owned, timeout, what="the item's bus name")

    def settle(self, service):
        """Returns once the program has handled what reached it before: a call on the watcher's own
        connection arrives after the watcher's answers, and the program handles both on its main
        loop in turn."""
        self.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", (ITEM_INTERFACE, "Status"),
                  "(ss)", conn=self.watcher)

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
    def call(self, service, path, interface, method, args=None, signature=None, conn=None):
        reply = (conn or self.bus).call_sync(service, path, interface, method,
                                             GLib.Variant(signature, args) if signature else None, None,
                                             Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply else None

    def properties(self, service):
        return self.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                         (ITEM_INTERFACE,), "(s)")[0]

    def activate(self, service, method="Activate", spot=(10, 10)):
        self.call(service, "/StatusNotifierItem", ITEM_INTERFACE, method, spot, "(ii)")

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


class LockScreen:
    """Who tells the program that the session is locked, on a connection of its own to the private bus."""

    def __init__(self, host, name):
        self.host = host
        self.locked = False
        self.asked = threading.Event()
        self.conn = host._connect()
        self.publish()
        reply = self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", GLib.Variant("(su)", (name, 4)), None,
                                    Gio.DBusCallFlags.NONE, 5000, None)
        assert reply.unpack()[0] == 1, f"could not own {name}"

    def set_locked(self, locked, service):
        """Locks or unlocks, and returns once the program has had the word. It listens from before
        it asks, and a call on this same connection reaches the program after the signal."""
        assert self.asked.wait(10), "the program never asked whether the session is locked"
        self.locked = locked
        self.announce()
        self.host.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       (ITEM_INTERFACE, "Status"), "(ss)", conn=self.conn)

    def close(self):
        self.conn.close_sync(None)


class ScreenSaver(LockScreen):
    """GNOME's screensaver on the session bus: GetActive and ActiveChanged."""

    def __init__(self, host):
        super().__init__(host, SCREENSAVER_NAME)

    def publish(self):
        info = Gio.DBusNodeInfo.new_for_xml(SCREENSAVER_XML).interfaces[0]
        self.conn.register_object("/org/gnome/ScreenSaver", info, self._call, None, None)

    def _call(self, conn, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(b)", (self.locked,)))
        self.asked.set()

    def announce(self):
        self.conn.emit_signal(None, "/org/gnome/ScreenSaver", SCREENSAVER_NAME, "ActiveChanged",
                              GLib.Variant("(b)", (self.locked,)))


class Logind(LockScreen):
    """logind's session with its LockedHint; the program is pointed at the private bus as its
    system bus."""

    def __init__(self, host):
        super().__init__(host, "org.freedesktop.login1")

    def publish(self):
        manager, session = (Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0] for xml in LOGIND_XML)
        self.conn.register_object("/org/freedesktop/login1", manager, self._call, None, None)
        self.conn.register_object(SESSION_PATH, session, None, self._property, None)

    def _call(self, conn, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))

    def _property(self, conn, sender, path, interface, name):
        self.asked.set()
        return GLib.Variant("b", self.locked)

    def announce(self):
        self.conn.emit_signal(None, SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                              GLib.Variant("(sa{sv}as)", (SESSION_INTERFACE,
                                                          {"LockedHint": GLib.Variant("b", self.locked)}, [])))

    def sleep_and_wake(self):
        """The machine goes to sleep and wakes, as logind tells it just before and just after."""
        for sleeping in (True, False):
            self.conn.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", GLib.Variant("(b)", (sleeping,)))
        self.conn.flush_sync(None)


def outlast_the_host_wait(since):
    """Sleeps past the program's wait for a tray host begun at `since` (time.monotonic()): nothing but
    time shows that the wait ended without a word; `settle` then shows the program has got that far."""
    time.sleep(max(0.0, since + HOST_WAIT_SECONDS + 1 - time.monotonic()))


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
