import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

from harness import DesktopCase, EXE, TITLE, OutputDrain, descendants, wait_for, x11_only

IDENTIFIER = "com.radiozelmora.desktop"
# A launch that hands over ends within its attempts to connect (1 s) and its wait for the answer
# (10 s); the rest is room for a loaded machine. Not a measure of speed: bench/ has the figures.
HANDOVER_BOUND = 30


def holds_flock(pid, path):
    """Whether process pid holds a flock on the file, read from /proc/locks without touching it."""
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return False
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            # "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF"; waiters carry "->".
            if "->" not in fields and fields[1] == "FLOCK" and int(fields[4]) == pid \
                    and int(fields[5].split(":")[2]) == inode:
                return True
    return False


def programs_running(desktop):
    """The processes running the program's executable on this desktop (other test modules may run
    the same executable on theirs meanwhile)."""
    exe = os.path.realpath(EXE)
    ours = f"XDG_RUNTIME_DIR={desktop.env['XDG_RUNTIME_DIR']}".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == exe:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if ours in environ.read().split(b"\0"):
                        found.append(int(pid))
        except OSError:
            pass
    return found


def connections_to(socket_path):
    """Connections made to a listening socket, accepted or still in its backlog (/proc/net/unix)."""
    with open("/proc/net/unix") as table:
        # Num RefCount Protocol Flags Type St Inode Path; St 02: waiting in the backlog, 03: accepted.
        return sum(1 for line in table
                   if line.split()[5:6] in (["02"], ["03"]) and line.rstrip("\n").endswith(" " + socket_path))


# Prints each X11 startup-notification message sent on the display (the launch feedback's protocol:
# _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages of 20 bytes on the root window).
STARTUP_MESSAGES = r"""
import ctypes
from ctypes import c_int, c_long, c_ulong, c_void_p
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XDefaultRootWindow.argtypes = [c_void_p]
x.XDefaultRootWindow.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
x.XInternAtom.restype = c_ulong
x.XSelectInput.argtypes = [c_void_p, c_ulong, c_long]
x.XNextEvent.argtypes = [c_void_p, c_void_p]
x.XSync.argtypes = [c_void_p, c_int]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("data", c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c_long * 24)]

display = x.XOpenDisplay(None)
begin, more = (x.XInternAtom(display, name, 0) for name in (b"_NET_STARTUP_INFO_BEGIN", b"_NET_STARTUP_INFO"))
x.XSelectInput(display, x.XDefaultRootWindow(display), 1 << 22)  # PropertyChangeMask, as senders use
x.XSync(display, 0)
print("ready", flush=True)
parts, event = {}, Event()
while True:
    x.XNextEvent(display, ctypes.byref(event))
    message = event.xclient
    if event.xclient.type != 33 or message.message_type not in (begin, more):  # ClientMessage
        continue
    if message.message_type == begin:
        parts[message.window] = b""
    if message.window in parts:
        parts[message.window] += ctypes.string_at(ctypes.addressof(message.data), 20)
        if b"\0" in parts[message.window]:
            print(parts.pop(message.window).split(b"\0")[0].decode(errors="replace"), flush=True)
"""


def environment_names(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return {entry.split(b"=", 1)[0].decode() for entry in f.read().split(b"\0") if entry}


# The launch's variables, and the session manager's id for an autostarted process.
TOKEN_VARIABLES = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "DESKTOP_AUTOSTART_ID"}


class SingleInstance(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.instance_dir = os.path.join(cls.desktop.env["XDG_RUNTIME_DIR"], IDENTIFIER)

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

    def second_launch(self, *args, cwd=None, env=None):
        """Runs a second launch to its end."""
        return subprocess.run([EXE, *args], env=env or self.desktop.env, cwd=cwd or self.other_cwd(),
                              capture_output=True, timeout=HANDOVER_BOUND)

    def assert_brought_forward(self, app):
        """The app's main window is shown, not minimised, and has the focus; returns it."""
        d = self.desktop
        window = app.wait_window(10)
        wait_for(lambda: d.active_window() == window, 10, what="the window to take the focus")
        self.assertFalse(d.is_minimised(window))
        return window

    @x11_only("minimising")
    def test_second_launch_brings_the_hidden_or_minimised_window_forward(self):
        d = self.desktop
        first = self.start_hidden()

        result = self.second_launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        window = self.assert_brought_forward(first)

        # Minimised, and the second launch carries --hidden, as a start-at-login entry would.
        d.x(["xdotool", "windowminimize", str(window)])
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in d.xprop(window, "_NET_WM_STATE"), 10, what="the minimise")
        result = self.second_launch("--hidden", "--anything", "")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.assert_brought_forward(first), window)

        self.assertTrue(first.alive())
        self.assertEqual(d.search_windows(TITLE), [window])

    @x11_only("the token is read from a window property")
    def test_first_launch_token_goes_to_the_window_and_to_no_child_process(self):
        d = self.desktop
        for what, env, token in (
                ("KDE Plasma's variable alone", {"XDG_ACTIVATION_TOKEN": "kwin-zelmora-1"}, "kwin-zelmora-1"),
                ("both, started by the session", {"XDG_ACTIVATION_TOKEN": "zelmora-2",
                                                  "DESKTOP_STARTUP_ID": "x11-zelmora-2_TIME0",
                                                  "DESKTOP_AUTOSTART_ID": "10d2c3b4a5f6e7d8c9b0a1f2e3d4c5b6a7"},
                 "zelmora-2")):
            with self.subTest(what):
                app = self.launch(env=env)
                window = app.wait_window()
                d.station.wait_player_loaded(40)
                # GTK keeps the launch's token on its client leader window.
                leader = re.search(r"# (0x[0-9a-f]+)", d.xprop(window, "WM_CLIENT_LEADER")).group(1)
                self.assertIn(f'"{token}"', d.xprop(int(leader, 16), "_NET_STARTUP_ID"))
                engine = wait_for(lambda: {name for name in descendants(app.pid).values()}
                                  >= {"WebKitWebProces", "WebKitNetworkPr"} and descendants(app.pid), 30,
                                  what="the engine's processes")
                for pid in engine:
                    self.assertEqual(environment_names(pid) & TOKEN_VARIABLES, set(), engine[pid])
                app.kill()
                self.assertNotRegex(app.stderr_text(), r"(Gtk|Gdk|GLib)-(WARNING|CRITICAL)")

    @x11_only("X11's startup-notification messages")
    def test_hidden_start_still_ends_the_launch_feedback(self):
        listener = self.spawn([sys.executable, "-c", STARTUP_MESSAGES], stdout=subprocess.PIPE)
        messages = OutputDrain(listener.stdout)
        self.addCleanup(messages.close)
        messages.wait("ready")
        token = "zelmora-hidden-start_TIME0"
        app = self.launch("--hidden", env={"XDG_ACTIVATION_TOKEN": token})
        self.assertRegex(messages.wait(token)[0], r'^remove: ID="?zelmora-hidden-start_TIME0"?$')
        self.assertEqual(self.desktop.search_windows(TITLE, pid=app.pid), [], "started hidden")

    @x11_only("window properties and minimising")
    def test_unusable_token_is_dropped_and_the_hand_off_still_shown(self):
        """From a launcher's environment (over the hand-off's own cap), and in a hand-off that
        carries one (control characters, too long for a token)."""
        d = self.desktop
        first = self.start_hidden()
        result = self.second_launch(env={**d.env, "XDG_ACTIVATION_TOKEN": "x" * 5000})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"XDG_ACTIVATION_TOKEN is not a usable activation token", result.stderr)
        window = self.assert_brought_forward(first)
        self.assertNotIn("xxxx", d.xprop(window, "_NET_STARTUP_ID"))
        d.x(["xdotool", "windowminimize", str(window)])
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in d.xprop(window, "_NET_WM_STATE"), 10, what="the minimise")

        for token in (b"zelmora\n_TIME1\x1b[0m", b"y" * 2000):
            with self.subTest(token=token[:20]):
                payload = self.other_cwd().encode()
                with socket.socket(socket.AF_UNIX) as peer:
                    peer.settimeout(HANDOVER_BOUND)
                    peer.connect(os.path.join(self.instance_dir, "socket"))
                    frame = struct.pack("<II", 1543, len(payload)) + payload + struct.pack("<I", len(token)) + token
                    peer.sendall(frame)
                    self.assertEqual(len(peer.recv(1)), 1, "answered")
                self.assertEqual(self.assert_brought_forward(first), window)
                self.assertNotIn(token[:7].decode(), d.xprop(window, "_NET_STARTUP_ID"))
                d.x(["xdotool", "windowminimize", str(window)])
                wait_for(lambda: "_NET_WM_STATE_HIDDEN" in d.xprop(window, "_NET_WM_STATE"), 10, what="the minimise")
        first.kill()
        self.assertEqual(first.stderr_text().count("taking an activation token: dropped one"), 2)

    def test_twenty_launches_at_once_leave_one_instance(self):
        d = self.desktop
        apps = [self.launch(cwd=self.other_cwd()) for _ in range(20)]

        def settled():
            running = [a for a in apps if a.alive()]
            return len(running) == 1 and running
        # Started together, every launch but one hands over and ends within the bound.
        survivor = wait_for(settled, HANDOVER_BOUND, what="all but one launch to hand over and end")[0]
        for app in apps:
            if app is not survivor:
                self.assertEqual(app.exit_code(0), 0, app.stderr_text())
        window = survivor.wait_window()
        self.assertEqual(d.search_windows(TITLE), [window])
        self.assertTrue(holds_flock(survivor.pid, os.path.join(self.instance_dir, "lock")))

    def test_launch_after_the_first_was_killed_becomes_the_first(self):
        first = self.launch()
        first.wait_window()
        first.kill()
        self.assertTrue(os.path.exists(os.path.join(self.instance_dir, "socket")),
                        "a killed instance leaves its socket behind")

        successor = self.start_hidden()
        # The successor answers hand-offs on the socket it put in place of the stale one.
        result = self.second_launch()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_brought_forward(successor)

    @x11_only("the handed-over token is read from a window property")
    def test_launch_while_the_first_is_still_starting_is_handed_over(self):
        """The first instance holds its claim but its GUI cannot come up yet (the X server is
        stopped, so it waits in gtk_init): a launch now must still reach it, not give up."""
        d = self.desktop
        self.addCleanup(os.kill, d.xvfb.pid, signal.SIGCONT)
        os.kill(d.xvfb.pid, signal.SIGSTOP)
        first = self.launch("--hidden")
        wait_for(lambda: holds_flock(first.pid, os.path.join(self.instance_dir, "lock")), 10, interval=0.005,
                 what="the first instance's claim")
        # Its activation token reaches the window only through the hand-off: the proof it arrived.
        token = "zelmora-launch-during-start"
        second = self.launch(env={"DESKTOP_STARTUP_ID": token}, cwd=self.other_cwd())
        # Connected and waiting for its answer, or (without a socket to reach) given up.
        socket_path = os.path.join(self.instance_dir, "socket")
        wait_for(lambda: not second.alive() or connections_to(socket_path), 10,
                 what="the second launch to connect")
        os.kill(d.xvfb.pid, signal.SIGCONT)

        self.assertEqual(second.exit_code(30), 0, second.stderr_text())
        window = self.assert_brought_forward(first)
        wait_for(lambda: token in d.xprop(window, "_NET_STARTUP_ID"), 10, what="the second launch's token")

    def test_launch_waiting_on_an_instance_that_ends_takes_its_place_unless_it_asks_to_quit(self):
        d = self.desktop
        socket_path = os.path.join(self.instance_dir, "socket")
        for args, takes_over in (((), True), (("--quit",), False)):
            with self.subTest(args=args):
                first = self.start_hidden()
                # Stopped, it takes nothing from its socket: the launch connects and waits for an answer.
                os.kill(first.pid, signal.SIGSTOP)
                second = self.launch(*args, cwd=self.other_cwd())
                wait_for(lambda: connections_to(socket_path), 10, what="the launch to connect")
                first.kill()

                if takes_over:
                    window = second.wait_window()
                    self.assertTrue(holds_flock(second.pid, os.path.join(self.instance_dir, "lock")))
                    self.assertEqual(d.search_windows(TITLE), [window])
                    # It answers on the socket in place of the first one's.
                    self.assertEqual(self.second_launch().returncode, 0)
                    self.assertTrue(second.alive())
                    second.kill()
                else:
                    self.assertEqual(second.exit_code(HANDOVER_BOUND), 0, second.stderr_text())
                    self.assertEqual(programs_running(self.desktop), [])

    def test_quit_ends_the_running_instance_and_with_none_running_starts_nothing(self):
        d = self.desktop
        first = self.start_hidden()
        result = self.second_launch("--quit")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(first.exit_code(), 0, first.stderr_text())
        self.assertEqual(d.search_windows(TITLE), [], "no window, neither the old instance's nor a new one's")
        self.assertFalse(holds_flock(first.pid, os.path.join(self.instance_dir, "lock")))

        # Nothing to end: the launch ends at once, before the GUI, and leaves no process behind.
        d.station.clear()
        result = self.second_launch("--quit")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(programs_running(self.desktop), [])
        self.assertEqual(d.search_windows(TITLE), [])
        self.assertEqual(d.station.requests, [], "the GUI never started")
        self.assertFalse(os.path.exists(os.path.join(self.instance_dir, "socket")), "no socket left behind")

        # It let its claim go: the next plain launch is a first instance.
        second = self.launch()
        second.wait_window()

    def test_unsafe_instance_directory_runs_unguarded_and_says_why(self):
        for name, plant, problem in (
                ("open to others", lambda path: (os.mkdir(path), os.chmod(path, 0o755)),
                 "is open to other users (mode 0755)"),
                ("planted symbolic link", lambda path: os.symlink(self.other_cwd(), path), "is a symbolic link")):
            with self.subTest(name):
                runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.desktop.tmp)
                instance_dir = os.path.join(runtime, IDENTIFIER)
                plant(instance_dir)
                app = self.launch(env={"XDG_RUNTIME_DIR": runtime})
                app.wait_window()
                os.killpg(app.pid, signal.SIGKILL)
                app.proc.wait()
                log = app.stderr_text()
                self.assertIn(f"guarding the single instance: refusing to use single-instance directory {instance_dir}: "
                              f"it {problem}", log)
                self.assertIn("this instance runs unguarded", log)


if __name__ == "__main__":
    unittest.main()
