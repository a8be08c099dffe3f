"""The Debian package for real: installed with dpkg, started from its menu entry through GIO on a
test desktop (Xvfb, openbox, a private bus with the test as the tray's host), Quit from the tray,
purged. Needs root; refuses to run where the package is already installed, so that the machine is
left as it was found. ZELMORA_DEB names the package file.

A package this test installed is purged on every way out: the test's clean-up, SIGTERM or SIGINT
(the test fails and its clean-ups run), and the end of the run. Before dpkg installs it, a marker
file says so; a run killed outright leaves the marker, and the next run purges that package first.
A package the test did not install is never removed."""
import contextlib
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

# The menu as a session sees it: the system's data folders only, whatever the caller had.
os.environ["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"

from gi.repository import Gio, GLib  # noqa: E402

from harness import Desktop, TITLE, wait_for  # noqa: E402
from tray_host import AUTOSTART, QUIT, TrayHost  # noqa: E402

DEB = os.environ.get("ZELMORA_DEB", "")
PACKAGE = "radiozelmora"
ENTRY_ID = "com.radiozelmora.desktop.desktop"
PROGRAM = "/usr/bin/radiozelmora"
AUTOSTART_ENTRY = "Radio Zelmora.desktop"
# Written before this test installs the package, removed once it is purged. After the install it
# holds the time dpkg recorded the package's files, so that a later install by hand is not ours.
MARKER = f"/var/tmp/{PACKAGE}-package-test.installed"
DPKG_LIST = f"/var/lib/dpkg/info/{PACKAGE}.list"


class Interrupted(BaseException):
    """SIGTERM or SIGINT: fails the running test so that its clean-ups, the purge among them, run.
    (unittest passes KeyboardInterrupt through without any clean-up.)"""


_deferred = {"depth": 0, "signal": None}


def on_signal(number, _frame):
    if _deferred["depth"]:
        _deferred["signal"] = number  # raised once dpkg is done: a dpkg killed half-way helps nobody
        return
    raise Interrupted(f"interrupted by {signal.Signals(number).name}")


@contextlib.contextmanager
def signals_deferred():
    _deferred["depth"] += 1
    try:
        yield
    finally:
        _deferred["depth"] -= 1
    if not _deferred["depth"] and _deferred["signal"]:
        number, _deferred["signal"] = _deferred["signal"], None
        on_signal(number, None)


def run(*argv):
    with signals_deferred():
        return subprocess.run(argv, capture_output=True, text=True)


def present(package):
    """Known to dpkg in any state but gone: installed, half-installed, or its configuration left."""
    result = run("dpkg-query", "-W", "-f=${Status}", package)
    return result.returncode == 0 and not result.stdout.endswith(" not-installed")


def files_stamp():
    with contextlib.suppress(FileNotFoundError):
        return str(os.stat(DPKG_LIST).st_mtime_ns)
    return ""


def ours():
    """Whether the package on the machine is one this test installed (and has not purged yet)."""
    try:
        with open(MARKER) as f:
            stamp = f.read().strip()
    except FileNotFoundError:
        return False
    # No stamp: killed while dpkg was installing it.
    return not stamp or stamp == files_stamp()


def purge_ours():
    """Purges the package if this test installed it; the marker goes once the package has."""
    if not os.path.exists(MARKER):
        return
    if present(PACKAGE):
        if not ours():
            raise AssertionError(f"{PACKAGE} was installed again since a run of this test left {MARKER}; "
                                 "left alone. Remove the package or the marker yourself.")
        result = run("dpkg", "--purge", PACKAGE)
        if result.returncode != 0:
            raise AssertionError(f"cannot purge {PACKAGE}: {result.stdout}{result.stderr}")
    os.remove(MARKER)


def install(deb):
    with open(MARKER, "w") as f:
        f.write("")
    result = run("dpkg", "-i", deb)
    if present(PACKAGE):
        with open(MARKER, "w") as f:
            f.write(files_stamp())
    return result


def package_paths(deb):
    """Every file and symlink of the package, and the folders that are its alone."""
    paths = []
    out = subprocess.run(f"dpkg-deb --fsys-tarfile {shlex.quote(deb)} | tar -t", shell=True, check=True,
                         capture_output=True, text=True).stdout
    for name in out.splitlines():
        path = "/" + name.lstrip("./").rstrip("/")
        if path == "/":
            continue
        if not name.endswith("/") or path.endswith("/" + PACKAGE):
            paths.append(path)
    return paths


class StartupContext(Gio.AppLaunchContext):
    """A launcher's context as a desktop's menu has one: the session's environment for the
    child, and a startup-notification id that the program is to take over."""

    def __init__(self, env, startup_id):
        super().__init__()
        self.startup_id = startup_id
        for name in os.environ:
            if name not in env:
                self.unsetenv(name)
        for name, value in env.items():
            self.setenv(name, value)

    def do_get_startup_notify_id(self, info, files):
        return self.startup_id


def process_state(pid):
    """The state letter of /proc/PID/stat, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not DEB or not os.path.isfile(DEB):
            raise AssertionError(f"ZELMORA_DEB must name the package file, got {DEB!r}")
        if os.geteuid() != 0:
            raise AssertionError("installing the package for real needs root")
        # What an earlier run, killed outright, left installed.
        if present(PACKAGE) and ours():
            print(f"purging the {PACKAGE} package an interrupted run left installed", file=sys.stderr)
        purge_ours()
        if present(PACKAGE):
            raise AssertionError(f"{PACKAGE} is installed on this machine already, not by this test; "
                                 "it would remove it. Remove it yourself to run the test.")

    def test_install_start_from_the_menu_quit_and_purge(self):
        paths = package_paths(DEB)
        self.assertIn(PROGRAM, paths)
        self.addCleanup(purge_ours)
        result = install(DEB)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        # The menu's entry, found by its id as a desktop finds it, and started through GIO.
        info = Gio.DesktopAppInfo.new(ENTRY_ID)
        self.assertIsNotNone(info, "the menu has no entry " + ENTRY_ID)
        self.assertEqual(info.get_filename(), f"/usr/share/applications/{ENTRY_ID}")
        self.assertTrue(info.get_boolean("StartupNotify"))

        desktop = Desktop(station=False)
        self.addCleanup(desktop.close)
        host = TrayHost(desktop)
        self.addCleanup(host.close)
        host.start_watcher()

        # A test build's switch that shortens the program's own waits: the release program reads none.
        desktop.env["ZELMORA_TEST_TIME_SCALE"] = "0.05"
        startup_id = f"zelmora-package-test-{os.getpid()}_TIME{int(time.time())}"
        context = StartupContext(desktop.env, startup_id)
        launched = []
        context.connect("launched", lambda _ctx, _info, data: launched.append(data.lookup_value("pid", None)))
        self.assertTrue(info.launch([], context))
        self.assertEqual(len(launched), 1)
        pid = launched[0].unpack()
        self.addCleanup(self.kill, pid)
        app = types.SimpleNamespace(pid=pid)

        # The installed program (GIO's gio-launch-desktop becomes it), loading its GUI module from
        # the package's private folder and nothing from this source tree.
        wait_for(lambda: os.readlink(f"/proc/{pid}/exe") == PROGRAM, 10, what="the launch to run " + PROGRAM)
        service = host.wait_item(app, timeout=60)
        window = wait_for(lambda: self.main_window(desktop, pid), 30, what="the main window")
        with open(f"/proc/{pid}/maps") as maps:
            mapped = {line.split(maxsplit=5)[5].strip() for line in maps if len(line.split()) == 6}
        self.assertEqual({m for m in mapped if m.endswith("/RadioZelmora-gui.so")},
                         {p for p in paths if p.endswith("/RadioZelmora-gui.so")})
        self.assertEqual([m for m in mapped if m.startswith(ROOT + "/")], [])

        # The desktop ties the window to the entry: by its class, and by the startup id that the
        # launch handed over, which the program puts on its window or the window's group leader.
        wm_class = re.findall(r'"([^"]*)"', desktop.xprop(window, "WM_CLASS"))
        self.assertIn(info.get_startup_wm_class(), wm_class)
        leader = re.search(r"window id # (0x[0-9a-f]+)", desktop.xprop(window, "WM_CLIENT_LEADER"))
        holders = [window] + ([int(leader.group(1), 16)] if leader else [])
        self.assertTrue(any(f'"{startup_id}"' in desktop.xprop(w, "_NET_STARTUP_ID") for w in holders),
                        "no window of the program carries the launch's startup id")

        # Start with computer: the entry starts the installed program.
        host.click(service, AUTOSTART)
        wait_for(lambda: host.mark(service) == 1, 10, what="the autostart mark")
        keys = GLib.KeyFile()
        keys.load_from_file(os.path.join(desktop.env["XDG_CONFIG_DIRS"], "autostart", AUTOSTART_ENTRY),
                            GLib.KeyFileFlags.NONE)
        _, argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))
        self.assertEqual(argv[0], PROGRAM)

        # Its wait for a tray host is the whole 5 s, not a twentieth of it: hidden, with the host gone,
        # the window comes back only once the wait is over.
        desktop.focus(window)
        desktop.close_active_window()
        wait_for(lambda: not desktop.is_viewable(window), 10, what="the window to hide")
        registered = len(host.registrations)
        host.stop_watcher()
        gone = time.monotonic()
        wait_for(lambda: desktop.is_viewable(window), 30, interval=0.1, what="the window to come back")
        self.assertGreater(time.monotonic() - gone, 4)
        host.start_watcher()
        service = host.wait_item(app, after=registered)

        host.click(service, QUIT)
        wait_for(lambda: process_state(pid) in (None, "Z"), 30, what="the program to end")

        result = run("dpkg", "--purge", PACKAGE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(present(PACKAGE))
        self.assertEqual([p for p in paths if os.path.lexists(p)], [])

    @staticmethod
    def main_window(desktop, pid):
        for window in desktop.search_windows(TITLE, pid=pid):
            if "_NET_WM_WINDOW_TYPE_NORMAL" in desktop.xprop(window, "_NET_WM_WINDOW_TYPE"):
                return window
        return None

    @staticmethod
    def kill(pid):
        if process_state(pid) not in (None, "Z"):
            os.kill(pid, 9)
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


class ScalableIcon(unittest.TestCase):
    def test_draws_what_the_artwork_draws(self):
        """The installed SVG is the artwork's #icon artboard on its own: both render alike."""
        with tempfile.TemporaryDirectory() as work:
            ours, art = os.path.join(work, "ours.png"), os.path.join(work, "art.png")
            render = ["rsvg-convert", "--width=256", "--height=256", "--format=png"]
            subprocess.run([*render, f"--output={ours}", os.path.join(ROOT, "packaging/linux/com.radiozelmora.desktop.svg")],
                           check=True)
            subprocess.run([*render, "--export-id=icon", f"--output={art}", os.path.join(ROOT, "tools/art/zelmora.svg")],
                           check=True)
            compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", ours, art, "null:"],
                                      capture_output=True, text=True)
            self.assertLess(float(compared.stderr.split()[0]), 256 * 256 * 0.002, compared.stderr)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        unittest.main(verbosity=2)
    finally:
        # Whatever got past the test's own clean-up (a signal outside a test, an error in set-up).
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            purge_ours()
        except AssertionError as error:
            print(error, file=sys.stderr)
