"""The harness's desktop on Wayland: headless sway (wlroots) in place of Xvfb and openbox, observed
from outside through sway's IPC (`swaymsg -t get_tree`) and grim, with the same observation calls
as the X11 desktop so that most tests run unchanged.

sway refuses to run as root, so the compositor alone runs as nobody, in a runtime folder of its own;
the program and the test stay root and reach it by the socket's absolute path. A hidden GTK window
has no Wayland surface at all, so a window here is named by what stays: process, app id and title.
"""
import glob
import json
import os
import re
import sys
from dataclasses import dataclass

from harness import APP_ID, NOBODY, TITLE, Desktop, as_user, wait_for

# Windows float: they keep their own size and stack, as on the stacking desktops users have.
CONFIG = """xwayland disable
output * resolution {width}x{height}
default_border none
default_floating_border none
focus_on_window_activation focus
for_window [app_id=".*"] floating enable
# The panel, started by `start_panel` alone: most tests play the panel's side of the tray themselves.
bar {{
    id panel
    swaybar_command true
    position top
    tray_output *
}}
"""
# A virtual keyboard held for the whole run (wtype sleeping, in steps its timer can hold): without
# an input device, GTK never learns that its window has the keyboard focus.
KEYBOARD = ["wtype"] + ["-s", "3600000"] * 6
ACTIVATION_TOKEN = os.environ.get("ZELMORA_ACTIVATION_TOKEN")
# Another application's window: a plain GTK one.
OTHER_WINDOW = """
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


@dataclass(frozen=True)
class Toplevel:
    """A window as the compositor knows it; the same name before and after a hide."""
    pid: int
    app_id: str
    title: str


def _toplevels(node):
    """(node, Toplevel) for every application window in sway's tree, in tree order."""
    if node.get("pid"):
        yield node, Toplevel(node["pid"], node.get("app_id") or "", node.get("name") or "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from _toplevels(child)


class SwayDesktop(Desktop):
    """Headless sway + a virtual keyboard + a private session bus + temporary XDG directories + the
    station."""

    def _start_x(self, screen):
        width, height = screen.split("x")[:2]
        # The compositor's own folder: nobody's, below a folder nobody may pass through but not read.
        os.chmod(self.tmp, 0o711)
        self.compositor_dir = os.path.join(self.tmp, "compositor")
        os.mkdir(self.compositor_dir, 0o700)
        config = os.path.join(self.compositor_dir, "config")
        with open(config, "w") as f:
            f.write(CONFIG.format(width=width, height=height))
        os.chown(self.compositor_dir, NOBODY, NOBODY)
        os.chown(config, NOBODY, NOBODY)
        self.compositor_env = {"PATH": self.env["PATH"], "HOME": self.compositor_dir,
                               "XDG_RUNTIME_DIR": self.compositor_dir}
        self.compositor_log = os.path.join(self.tmp, "compositor.log")
        with open(self.compositor_log, "wb") as log:
            self.compositor = self.spawn_as_nobody(["sway", "--config", config], stderr=log, env={
                **self.compositor_env, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                "WLR_RENDERER": "pixman"})
        found = wait_for(lambda: self._sockets(), 20, what="the compositor's sockets")
        self.env["WAYLAND_DISPLAY"], self.env["SWAYSOCK"] = found
        self.env["GDK_BACKEND"] = "wayland"
        self.display = self.env["WAYLAND_DISPLAY"]
        wait_for(lambda: self.swaymsg("-t", "get_outputs", check=False), 20, what="the compositor's output")

    def spawn_as_nobody(self, argv, **kw):
        return self.spawn(as_user(NOBODY, argv), **kw)

    def start_panel(self):
        """swaybar as the panel: a real StatusNotifierWatcher and tray host on the desktop's bus. It
        ends with the desktop, or earlier by `end`."""
        return self.spawn_as_nobody(["swaybar", "--bar_id", "panel"], env={
            **self.compositor_env, "WAYLAND_DISPLAY": self.env["WAYLAND_DISPLAY"], "SWAYSOCK": self.env["SWAYSOCK"],
            "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]})

    def _sockets(self):
        if self.compositor.poll() is not None:
            with open(self.compositor_log, errors="replace") as log:
                raise RuntimeError(f"sway ended: {log.read()}")
        display = [p for p in glob.glob(os.path.join(self.compositor_dir, "wayland-*")) if not p.endswith(".lock")]
        ipc = glob.glob(os.path.join(self.compositor_dir, "sway-ipc.*.sock"))
        return display and ipc and (display[0], ipc[0])

    def _start_wm(self):
        self.keyboard = self.spawn(KEYBOARD)
        wait_for(lambda: any(i["type"] == "keyboard" for i in self.swaymsg("-t", "get_inputs")), 20,
                 what="the virtual keyboard")

    # --- observation through sway's IPC and grim ----------------------------------------------
    def swaymsg(self, *args, check=True):
        if self.compositor.poll() is not None:
            with open(self.compositor_log, errors="replace") as log:
                raise AssertionError(f"sway ended ({self.compositor.returncode}): {log.read()[-2000:]}")
        out = self.x(["swaymsg", "--raw", *args], check=check)
        return json.loads(out) if out.strip() else None

    def _tree(self):
        return list(_toplevels(self.swaymsg("-t", "get_tree")))

    def node(self, window):
        """sway's node of the window while it is mapped, else None."""
        return next((node for node, toplevel in self._tree() if toplevel == window), None)

    def main_window(self, pid, visible_only=True):
        # Unmapped, a GTK window has no surface for the compositor to know: its name is all there is.
        window = Toplevel(pid, APP_ID, TITLE)
        return window if not visible_only or self.is_viewable(window) else None

    def search_windows(self, title, pid=None, visible_only=True):
        return [toplevel for node, toplevel in self._tree()
                if re.fullmatch(title, toplevel.title) and pid in (None, toplevel.pid)
                and (node["visible"] or not visible_only)]

    def is_viewable(self, window):
        node = self.node(window)
        return bool(node and node["visible"])

    def geometry(self, window):
        rect = self.node(window)["rect"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def screen_size(self):
        rect = self.swaymsg("-t", "get_outputs")[0]["rect"]
        return rect["width"], rect["height"]

    def window_name(self, window):
        return self.node(window)["name"]

    def active_window(self):
        return next((toplevel for node, toplevel in self._tree() if node["focused"]), None)

    def is_minimised(self, window):
        return False  # sway has no minimised state: a window is mapped or not there

    def screenshot(self, path, window="root"):
        argv = ["grim"]
        if window != "root":
            x, y, width, height = self.geometry(window)
            argv += ["-g", f"{x},{y} {width}x{height}"]
        self.x([*argv, path])
        return path

    # Maps as events: sway reports each window it maps as a "new" window, also when it maps it again
    # after a hide. The tick event it sends on subscribing tells that the subscription stands. A
    # Wayland client has no request to map apart from the map: a surface is a window once mapped.
    map_watch_argv = ["swaymsg", "--raw", "--monitor", "-t", "subscribe", '["window", "tick"]']
    map_watch_ready = '"first": true'

    def maps_in(self, output, pid, kind="mapped"):
        events = [json.loads(line) for line in output.splitlines() if line.strip()]
        return [event["container"]["id"] for event in events
                if event.get("change") == "new" and event["container"].get("pid") == pid]

    # --- input -------------------------------------------------------------------------------
    def key(self, *keys):
        """Types keys (xkb keysym names, '+' joins modifiers) into the focused window."""
        argv = ["wtype"]
        for combination in keys:
            *modifiers, key = combination.split("+")
            argv += [arg for modifier in modifiers for arg in ("-M", modifier)] + ["-k", key]
            argv += [arg for modifier in reversed(modifiers) for arg in ("-m", modifier)]
        self.x(argv)

    def dismiss_dialog(self, dialog):
        # A button pressed with wtype's keyboard never finishes its press in GTK (a GTK dialog of
        # any program stays open), so the dialog is closed, which ends its run the same way.
        self.swaymsg(f"[con_id={self.node(dialog)['id']}]", "kill")

    def close_active_window(self):
        # What a title bar's close button does: the compositor asks the focused window to close.
        self.swaymsg("kill")

    def open_other_window(self, title="other"):
        """Another application's window (a plain GTK one), which takes the focus; it ends with the
        desktop, or earlier by `end`."""
        proc = self.spawn([sys.executable, "-c", OTHER_WINDOW, title])
        wait_for(lambda: (w := self.active_window()) and w.title == title and w, 20, what="the other window")
        return proc

    def activation_token(self):
        """A fresh xdg-activation token from the compositor, as a launcher or a panel gets one."""
        return self.x([ACTIVATION_TOKEN, APP_ID]).strip()

    # --- X11 only ------------------------------------------------------------------------------
    def xprop(self, window, *props):
        raise AssertionError("X11 window properties on a Wayland desktop: mark the test x11_only")

    def choose_from_context_menu(self, window, *keys):
        raise AssertionError("pointer input on a Wayland desktop: mark the test x11_only")

