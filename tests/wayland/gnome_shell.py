"""A headless GNOME Shell (Wayland, no Xwayland) on a private system and session bus, in a session mode
of the tests' own: no overview at start (where no window would have the focus), and a small
extension that turns on the shell's unsafe mode, so that org.gnome.Shell.Eval lets the test read the
windows and mint launch tokens as a launcher would. The AppIndicator extension is off until a test
switches it on. A stand-in for GDM's version on the system bus lets the shell set up its lock screen."""
import json
import os
import subprocess

from gi.repository import Gio, GLib

from harness import Desktop, wait_for
from tray_host import run_glib_loop

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "gnome")
MODE = "zelmora-test"
EVAL_EXTENSION = "test-eval@zelmora.test"
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"  # Debian's build of the AppIndicator extension
WAYLAND_DISPLAY = "wayland-zelmora"

# Only what the shell needs of a system bus to start: anyone may own and call anything.
SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

DISPLAY_MANAGER_XML = """<node><interface name="org.gnome.DisplayManager.Manager">
  <property name="Version" type="s" access="read"/>
</interface></node>"""

# Every window the shell manages, as the test needs to see it.
LIST_WINDOWS = """global.get_window_actors().map(a => a.meta_window).map(w => ({
    app_id: w.get_gtk_application_id() || w.get_wm_class(), title: w.get_title(), pid: w.get_pid(),
    focus: w.has_focus(), attention: w.demands_attention, minimized: w.minimized,
    shown: w.showing_on_its_workspace() && !w.minimized}))"""

# An xdg-activation token as the shell hands one to an application it launches.
MINT_TOKEN = """(() => {
    const info = Gio.AppInfo.create_from_commandline('true', 'zelmora-test',
        Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION);
    const context = global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1);
    return context.get_startup_notify_id(info, []);
})()"""


class ShellDesktop(Desktop):
    """harness.Desktop's folders, station, children and reaper, with GNOME Shell in place of Xvfb and
    openbox. The shell needs its buses before it starts, so both come up where Desktop starts X."""

    def __init__(self):
        super().__init__(window_manager=True, bus=False)

    def _start_x(self, screen):
        self.env.update({
            "XDG_DATA_DIRS": os.pathsep.join([FIXTURES, "/usr/local/share", "/usr/share"]),
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "WAYLAND_DISPLAY": WAYLAND_DISPLAY,
            "GDK_BACKEND": "wayland",
            # Settings in a plain file of the run's own: no dconf, and the shell starts with them.
            "GSETTINGS_BACKEND": "keyfile",
        })
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            # A user's setting rather than the mode's list: the mode's list does not hold on the lock
            # screen, and the tests look at the desktop while it is locked.
            f.write(f"[org/gnome/shell]\nenabled-extensions=['{EVAL_EXTENSION}']\n")
        config = os.path.join(self.tmp, "system-bus.conf")
        with open(config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG.format(path=os.path.join(self.tmp, "system_bus_socket")))
        self.system_bus = self.spawn(["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                                      "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = self.system_bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the system bus did not start")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        self._start_bus()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def _start_display_manager(self):
        """Answers the one question the shell asks GDM before it sets up its lock screen (its version)."""
        run_glib_loop()
        self.system_conn = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SYSTEM_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        info = Gio.DBusNodeInfo.new_for_xml(DISPLAY_MANAGER_XML).interfaces[0]
        self.system_conn.register_object("/org/gnome/DisplayManager/Manager", info, None,
                                         lambda *args: GLib.Variant("s", "43.0"), None)
        self.system_conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", ("org.gnome.DisplayManager", 4)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)

    def _start_wm(self):
        self._start_display_manager()
        self.shell_log = os.path.join(self.tmp, "gnome-shell.log")
        with open(self.shell_log, "wb") as log:
            self.shell = self.spawn(["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                     "1280x800", f"--mode={MODE}", "--wayland-display", WAYLAND_DISPLAY],
                                    stdout=log, stderr=subprocess.STDOUT)
        wait_for(self._answers, 90, interval=0.5, what="GNOME Shell's Eval")

    def _answers(self):
        if self.shell.poll() is not None:
            raise RuntimeError(f"gnome-shell ended ({self.shell.returncode}):\n{self.shell_output()}")
        try:
            return self.eval("true") == "true"
        except GLib.Error:
            return False

    def shell_output(self):
        with open(self.shell_log, errors="replace") as f:
            return f.read()

    def close(self):
        for name in ("conn", "system_conn"):
            if getattr(self, name, None):
                getattr(self, name).close_sync(None)
        super().close()

    # --- the shell over the bus ----------------------------------------------------------
    def call(self, name, path, interface, method, args=None, signature=None, timeout=10000):
        reply = self.conn.call_sync(name, path, interface, method,
                                    GLib.Variant(signature, args) if signature else None, None,
                                    Gio.DBusCallFlags.NONE, timeout, None)
        return reply.unpack() if reply else None

    def eval(self, script):
        """The script's value as the shell's JSON, or AssertionError with the shell's message."""
        ok, result = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", (script,), "(s)")
        if not ok:
            raise AssertionError(f"Eval failed: {result}")
        return result

    def windows(self):
        return json.loads(self.eval(LIST_WINDOWS))

    def window_of(self, pid):
        """The window of that process, once it has one (dicts as LIST_WINDOWS makes them)."""
        return wait_for(lambda: next((w for w in self.windows() if w["pid"] == pid), None), 30,
                        what=f"a window of process {pid}")

    def wait_window(self, pid, what, timeout=30, **state):
        """The window of that process once it is in `state` (e.g. shown=True, focus=True)."""
        seen = []

        def matches():
            seen[:] = [w for w in self.windows() if w["pid"] == pid]
            return next((w for w in seen if all(w[k] == v for k, v in state.items())), None)
        try:
            return wait_for(matches, timeout, interval=0.2, what=what)
        except AssertionError as error:
            raise AssertionError(f"{error}; the process's windows: {seen}") from None

    def mint_token(self):
        return json.loads(self.eval(MINT_TOKEN))

    def set_extension(self, uuid, enabled):
        method = "EnableExtension" if enabled else "DisableExtension"
        (done,) = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method, (uuid,), "(s)")
        if not done:
            raise AssertionError(f"{method} {uuid} did not take")

    def watcher_present(self):
        (has,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           ("org.kde.StatusNotifierWatcher",), "(s)")
        return has

    # --- the tray ------------------------------------------------------------------------
    def registered_items(self):
        """What the AppIndicator extension's watcher lists, or None while no watcher is on the bus."""
        try:
            (items,) = self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.freedesktop.DBus.Properties", "Get",
                                 ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), "(ss)")
        except GLib.Error:
            return None
        return items

    def item_name(self, app):
        """The bus name of the program's StatusNotifierItem once it owns one."""
        prefix = f"org.kde.StatusNotifierItem-{app.pid}-"

        def owned():
            (names,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")
            return next((n for n in names if n.startswith(prefix)), None)
        try:
            return wait_for(owned, 30, what="the item's bus name")
        except AssertionError as error:
            state = "running" if app.alive() else f"ended ({app.proc.returncode})"
            raise AssertionError(f"{error}; the program is {state}; its output:\n{app.stderr_text()}") from None

    def wait_registered(self, app):
        """The item's bus name once the extension's watcher lists it."""
        name = self.item_name(app)
        (owner,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                             (name,), "(s)")
        wait_for(lambda: any(entry.startswith((name, owner)) for entry in self.registered_items() or []), 30,
                 interval=0.2, what="the item's registration with the AppIndicator extension")
        return name

    # --- the lock screen -----------------------------------------------------------------
    def can_lock(self):
        """Whether the shell set up its lock screen: GNOME 43 does so only on a systemd host."""
        return json.loads(self.eval("Main.screenShield !== null"))

    def locked(self):
        return json.loads(self.eval("Main.screenShield?.locked ?? false"))

    def lock(self):
        """Locks the session as the user's shortcut would; returns once the lock screen is up."""
        self.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "Lock", timeout=30000)
        wait_for(self.locked, 10, what="the lock screen")

    def unlock(self):
        self.call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive", (False,),
                  "(b)")
        wait_for(lambda: not self.locked(), 10, what="the session to unlock")

    def close_window(self, pid):
        """Closes the process's window as its title bar's close button would."""
        self.eval(f"global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === {pid})"
                  ".forEach(w => w.delete(global.display.get_current_time_roundtrip()))")
