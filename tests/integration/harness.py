"""Integration harness: a real X server with a window manager, a private session bus, temporary
XDG directories and a loopback stand-in for the station, around the real executable.

Use `Desktop` once per test module (it is slow to start) and `Desktop.launch()` per test. Every
process it starts (`start_child`) ends with the test process, however that ends. ZELMORA_TEST_DESKTOP
picks the desktop `open_desktop()` starts: `x11` (the default) or `sway` (sway.py, headless Wayland).
"""
import ctypes
import errno
import fcntl
import http.server
import os
import select
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import time
import urllib.parse

from reaper import end_sessions, start_time

EXE = os.environ.get("ZELMORA_EXE", os.path.join(os.path.dirname(__file__), "../../build/RadioZelmora"))
STATION_ORIGIN = os.environ.get("STATION_ORIGIN", "http://127.0.0.1:47613")
X_MAP_WATCH = os.environ.get("ZELMORA_X_MAP_WATCH", os.path.join(os.path.dirname(EXE), "tests/x_map_watch"))
DESKTOP = os.environ.get("ZELMORA_TEST_DESKTOP", "x11")
# A test build runs the program's own waits (a tray host's, a silent stream's, the pauses between
# attempts) at this fraction of their length; a test that waits one out scales it alike.
TIME_SCALE = float(os.environ.get("ZELMORA_TEST_TIME_SCALE", "1"))
APP_ID = "com.radiozelmora.desktop"
# A user other than the test's own: sway's (which refuses root), and a user the program may run as.
NOBODY = 65534
TITLE = "Radio Zelmora \u00b7 \u0631\u0627\u062f\u06cc\u0648 \u0632\u0644\u0645\u0648\u0631\u0627"

PLAYER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Station player</title></head>
<body style="background:#123">
<button id="playBtn" onclick="fetch('/event/playBtn',{method:'POST'})">Play</button>
<script>addEventListener('load', function () { fetch('/event/loaded', {method: 'POST'}); });</script>
<script>%s</script></body></html>"""


# The session bus of a desktop, open to every user of it: the compositor's and the program's, when
# either runs as another user than the test.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
"""


def as_user(uid, argv):
    """argv run as the user uid (and its group), with no other groups."""
    # setpriv sets the parent-death signal again once it has changed user, which clears it.
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--pdeathsig", "TERM", *argv]


def live_wav_header(rate, seconds=3 * 24 * 3600):
    """A WAV header for 8-bit mono PCM at `rate`, announcing days of it: a live stream's length is
    not known, and a reader must not reach an announced end while the stream still flows."""
    data = rate * seconds
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" +
            b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate, 1, 8) + b"data" + struct.pack("<I", data))


def wait_for(predicate, timeout=30.0, interval=0.05, what="condition"):
    """Polls until predicate() returns something truthy; returns it, or raises after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def x11_only(reason):
    """Skips a test, or a class of them, on a Wayland desktop: it observes or drives what only X11
    has (window properties, placement, synthetic pointer input, XEmbed)."""
    return unittest.skipIf(DESKTOP != "x11", f"X11 only: {reason}")


def wayland_only(reason):
    return unittest.skipIf(DESKTOP == "x11", f"Wayland only: {reason}")


def descendants(pid):
    """Pid -> command name of every process below pid."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the parent pid is the second field after it.
        names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, frontier = {}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, ppid in parents.items():
            if ppid == parent and child not in found:
                found[child] = names[child]
                frontier.append(child)
    return found


# --- a network of the test's own --------------------------------------------------------------
CLONE_NEWNET = 0x40000000
CLONE_NEWNS = 0x00020000


def _network_namespace():
    return str(os.stat("/proc/self/ns/net").st_ino)


def _own_network():
    """Moves this process, and every thread and process it starts from now on, into a network of its
    own: loopback, and a default route through it, which a test may change. Test modules run side by
    side so each have the station's fixed port to themselves. Once per test process: a process it
    starts that imports this module stays in its network. None, or why it cannot."""
    if os.environ.get("ZELMORA_TEST_NETWORK") == _network_namespace():
        return None
    if os.geteuid() != 0:
        return "a network of the test's own needs root"
    if not shutil.which("ip"):
        return "a network of the test's own needs ip (iproute2)"
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNET) != 0:
        return f"unshare(CLONE_NEWNET): {os.strerror(ctypes.get_errno())}"
    # The X server's socket file too: in a network of its own each module's Xvfb may take display :0
    # (its abstract socket is the network's), but the file /tmp/.X11-unix/X0 would be the machine's,
    # and the engine's sandboxed web process, in a network of its own, can only reach that one.
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) != 0:
        return f"unshare(CLONE_NEWNS): {os.strerror(ctypes.get_errno())}"
    for argv in (["ip", "link", "set", "lo", "up"], ["ip", "route", "add", "default", "dev", "lo"],
                 ["mount", "--make-rprivate", "/"], ["mkdir", "-p", "/tmp/.X11-unix"],
                 ["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"]):
        subprocess.run(argv, check=True, capture_output=True, timeout=10)
    os.environ["ZELMORA_TEST_NETWORK"] = _network_namespace()
    return None


# Before any thread or child exists: only the calling thread moves, and what it starts later follows.
NO_OWN_NETWORK = _own_network()


def _port_lock_folder():
    """Where the station's port lock lives: the machine's temporary folder, which every run on the
    machine's own network shares; in a network of the test's own, a folder of that network's (found
    by the processes the test starts, removed with the test)."""
    if NO_OWN_NETWORK is not None:
        return tempfile.gettempdir()
    folder = os.environ.get("ZELMORA_TEST_NETWORK_FOLDER")
    if not folder:
        folder = tempfile.mkdtemp(prefix="zelmora-net-")
        reaper().tell("+", "folder", folder)
        os.environ["ZELMORA_TEST_NETWORK_FOLDER"] = folder
    return folder


# --- children that end with the test process ---------------------------------------------------
PR_SET_PDEATHSIG = 1
# Looked up here: between fork and exec the child should only call it.
_prctl = ctypes.CDLL(None, use_errno=True).prctl
_prctl.argtypes = (ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong)


class _Reaper:
    """The test process's link to reaper.py: the reaper learns each session and folder as soon as it
    exists and, when this process is gone (its end of the pipe closes), ends and removes what is left."""

    def __init__(self):
        read_fd, self.write_fd = os.pipe()
        # The reaper forks away from us at once: a kill of our process tree (CTest's, on a timeout)
        # must not reach it.
        starter = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reaper.py")],
                                   stdin=read_fd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        os.close(read_fd)
        starter.wait()
        self.lock = threading.Lock()

    def tell(self, sign, kind, value):
        with self.lock:
            os.write(self.write_fd, f"{sign}{kind} {value}\n".encode())


_reaper = None
_reaper_started = threading.Lock()


def reaper():
    global _reaper
    with _reaper_started:
        if _reaper is None:
            _reaper = _Reaper()
        return _reaper


def _dies_with(parent):
    def set_parent_death_signal():
        # SIGTERM, not SIGKILL: Xvfb then removes its socket. The reaper follows with SIGKILL.
        _prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent:  # the parent ended before the signal was set
            os._exit(1)
    return set_parent_death_signal


def start_child(argv, **kw):
    """Popen in a session of its own that ends with the test process, however that ends: a
    parent-death signal ends the child, the reaper the rest of its session. The signal follows the
    thread that started the child, so start children from the main thread."""
    proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_dies_with(os.getpid()), **kw)
    # Its session is known by the leader's pid and start time: the pid may be reused once it is reaped.
    proc.session = {proc.pid: start_time(proc.pid)}
    reaper().tell("+", "session", f"{proc.pid} {proc.session[proc.pid]}")
    return proc


def end_child(proc, grace=5.0):
    """Ends the child's whole session (SIGTERM, then SIGKILL after `grace` seconds) and reaps it."""
    if not proc.session:
        return
    ended = end_sessions(proc.session, grace)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    if ended:  # otherwise the reaper keeps trying once we are gone
        reaper().tell("-", "session", proc.pid)
        proc.session = None


class OutputDrain:
    """Reads a child's output pipe on a thread from the start, so that a chatty child never blocks on
    a full pipe. `text()` is what was written so far: it does not wait for the end of the stream,
    which processes that inherited the pipe (the engine's) may hold open after the program ended."""

    def __init__(self, stream):
        self.stream = stream
        self.fd = stream.fileno()
        os.set_blocking(self.fd, False)
        self.data = bytearray()
        self.eof = False
        self.closed = False
        self.changed = threading.Condition()
        self.wake_read, self.wake_write = os.pipe()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _read_available(self):
        """Reads the pipe dry; called with `changed` held, so a reader of `data` sees every byte
        written before it asked."""
        while not self.eof and not self.closed:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            if not chunk:
                self.eof = True
            self.data += chunk
        self.changed.notify_all()

    def _run(self):
        poller = select.poll()
        poller.register(self.fd, select.POLLIN)
        poller.register(self.wake_read, select.POLLIN)
        while True:
            poller.poll()
            with self.changed:
                if self.closed:
                    return
                self._read_available()
                if self.eof:
                    return

    def text(self):
        with self.changed:
            self._read_available()
            return self.data.decode(errors="replace")

    def __iter__(self):
        """The lines (bytes, with their newline) from the start, waiting for each as it comes."""
        position = 0
        while True:
            with self.changed:
                while (end := self.data.find(b"\n", position)) < 0 and not self.eof and not self.closed:
                    self.changed.wait()
                if end < 0:
                    line, position = bytes(self.data[position:]), len(self.data)
                else:
                    line, position = bytes(self.data[position:end + 1]), end + 1
            if not line:
                return
            yield line

    def wait(self, needle, timeout=30.0):
        """The lines written so far that hold `needle`, once there is one."""
        return wait_for(lambda: [l for l in self.text().splitlines() if needle in l], timeout, what=repr(needle))

    def close(self):
        if self.closed:
            return
        # Bounded: a writer that outlived its session's end would hold the pipe open for ever.
        self.thread.join(5)
        with self.changed:
            self.closed = True
            self.changed.notify_all()
        os.write(self.wake_write, b"x")
        self.thread.join(5)
        if not self.thread.is_alive():
            self.stream.close()
            os.close(self.wake_read)
        os.close(self.wake_write)


class Station:
    """A loopback HTTP server standing in for the station's web site. Records every request.

    It also streams live audio at `/stream.wav` (a quiet tone, paced in real time, for as long as the
    listener stays), can drop or hang the open streams, and can go down: while `down`, every request
    is still recorded, then its connection is reset, as a station behind a dead link fails."""

    StreamRate = 8000  # bytes (and samples) per second: 8-bit mono keeps the stream cheap
    StreamLead = 3  # seconds of audio sent at once, so that a player starts without waiting

    def __init__(self, origin=STATION_ORIGIN):
        parsed = urllib.parse.urlsplit(origin)
        self.host, self.port = parsed.hostname, parsed.port or 80
        self.requests = []  # dicts: method, path, query, headers, body
        self.health_status = 200
        self.health_delay = 0.0
        self.health_reset = False  # reset the probe's connection instead of answering
        self.player_script = ""  # extra script run by the player page
        self.cookies = {}  # headers to set on the player page: name -> value
        self.files = {}  # further GET routes: path -> (content type, bytes[, extra headers as (name, value)])
        self.down = False  # record, then reset every request
        self.streams = {}  # the open stream connections: socket -> threading.Event set to hang it
        self.lock = threading.Lock()
        self.server = None
        self.claim = None  # the machine-wide claim on the port, held from the first start to close()

    def _claim_port(self):
        """Claims the port for the station's whole life, across its stops: a test that stops the
        station on purpose must not find another run's station answering in its place."""
        if self.claim is not None:
            return
        fd = os.open(os.path.join(_port_lock_folder(), f"zelmora-station-{self.port}.lock"), os.O_RDONLY | os.O_CREAT,
                     0o666)
        deadline = time.monotonic() + 600  # a whole test module of another run
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    os.close(fd)
                    raise RuntimeError(f"another run kept the station's port {self.port} for too long")
                time.sleep(1)
        self.claim = fd

    def start(self):
        self._claim_port()
        station = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self, body=b""):
                url = urllib.parse.urlsplit(self.path)
                with station.lock:
                    station.requests.append({
                        "method": self.command, "path": url.path, "query": url.query,
                        "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body,
                        "time": time.monotonic(),
                    })
                return url

            def _send(self, status, body=b"", ctype="text/plain", extra=()):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for k, v in extra:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body)

            def _reset(self):
                """Aborts the connection without an answer (RST instead of FIN)."""
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.close_connection = True

            def _stream(self):
                self.send_response(200)
                self.send_header("Content-Type", "audio/wav")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Connection", "close")  # no length: the stream ends when the connection does
                self.end_headers()
                self.close_connection = True
                hang = threading.Event()
                with station.lock:
                    station.streams[self.connection] = hang
                try:
                    station._play(self.connection, self.wfile, hang)
                except OSError:
                    pass  # dropped, or the listener left
                finally:
                    with station.lock:
                        station.streams.pop(self.connection, None)

            def do_GET(self):
                url = self._record()
                if station.down:
                    self._reset()
                elif url.path == "/stream.wav":
                    self._stream()
                elif url.path == "/api/health":
                    if station.health_reset:
                        self._reset()
                        return
                    if station.health_delay:
                        time.sleep(station.health_delay)
                    self._send(station.health_status, b"ok")
                elif url.path == "/":
                    extra = [("Set-Cookie", f"{k}={v}; Path=/; Max-Age=86400") for k, v in station.cookies.items()]
                    self._send(200, (PLAYER_PAGE % station.player_script).encode(), "text/html; charset=utf-8", extra)
                elif url.path in station.files:
                    ctype, body, *extra = station.files[url.path]
                    self._send(200, body, ctype, *extra)
                else:
                    self._send(404, b"not found")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                self._record(body)
                if station.down:
                    self._reset()
                else:
                    self._send(204)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                # A program killed mid-request resets its connections; anything else is a fault.
                import sys
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        # The port is fixed by the build; another run on the machine may still hold it for a while.
        deadline = time.monotonic() + 120
        while True:
            try:
                self.server = Server((self.host, self.port), Handler)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(1)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def _play(self, connection, out, hang):
        """Sends the tone in real time until the listener leaves or the stream is dropped; a hung
        stream keeps its connection and sends nothing more."""
        period = 20  # samples: a 400 Hz square wave, a few steps either side of silence
        second = bytes(136 if (i // (period // 2)) % 2 else 120 for i in range(self.StreamRate))
        out.write(live_wav_header(self.StreamRate))
        started, sent = time.monotonic(), 0
        while True:
            if hang.is_set():
                # Nothing more to send; wait for the listener to leave or the drop.
                readable, _, _ = select.select([connection], [], [], 0.5)
                if readable and not connection.recv(4096):
                    return
                continue
            due = int((time.monotonic() - started + self.StreamLead) * self.StreamRate)
            while sent < due:
                start = sent % self.StreamRate
                chunk = second[start:start + min(due - sent, self.StreamRate - start)]
                out.write(chunk)  # a dropped or left stream raises here
                sent += len(chunk)
            out.flush()
            time.sleep(0.1)

    def drop_streams(self):
        """Closes every open stream connection: the stream drops mid-play."""
        with self.lock:
            connections = list(self.streams)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # the listener left already

    def hang_streams(self):
        """The open streams stop sending and keep their connections; later streams flow."""
        with self.lock:
            for hang in self.streams.values():
                hang.set()

    def go_down(self):
        """The station stops answering; what was streaming drops."""
        self.down = True
        self.drop_streams()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def close(self):
        self.stop()
        if self.claim is not None:
            os.close(self.claim)
            self.claim = None

    def requests_to(self, path):
        with self.lock:
            return [r for r in self.requests if r["path"] == path]

    def wait_request(self, path, timeout=30.0, where=lambda r: True):
        return wait_for(lambda: [r for r in self.requests_to(path) if where(r)], timeout, what=f"a request to {path}")

    def wait_player_loaded(self, timeout=30.0):
        """Waits until the player page has loaded (it reports its load event)."""
        return self.wait_request("/event/loaded", timeout)

    def clear(self):
        with self.lock:
            self.requests.clear()


class App:
    """One run of the executable."""

    def __init__(self, desktop, args, env, cwd, user=None):
        self.desktop = desktop
        argv = [EXE, *args] if user is None else as_user(user, [EXE, *args])
        self.proc = start_child(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.stdout = OutputDrain(self.proc.stdout)
        self.stderr = OutputDrain(self.proc.stderr)
        # Read through the drain: whoever iterates over the program's standard error gets its lines.
        self.proc.stdout, self.proc.stderr = self.stdout, self.stderr

    @property
    def pid(self):
        return self.proc.pid

    def wait_window(self, timeout=30.0, visible_only=True):
        """The program's main window as the desktop names it (mapped, unless visible_only is False)."""
        return wait_for(lambda: self.desktop.main_window(self.pid, visible_only), timeout, what="the main window")

    def exit_code(self, timeout=30.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit")

    def error_dialog(self, timeout=60.0):
        """The "Error" dialog a fatal start-up error shows."""
        return wait_for(lambda: self.desktop.search_windows("Error", pid=self.pid), timeout,
                        what="the error dialog")[0]

    def dismiss_error_dialog(self, timeout=60.0):
        """Presses the fatal error dialog's button, as the user would; the program then ends."""
        self.desktop.dismiss_dialog(self.error_dialog(timeout))

    def stderr_text(self):
        """What the program wrote to standard error so far: all it wrote, once it has exited."""
        return self.stderr.text()

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        """Ends the program and every process of its session (the engine's)."""
        end_child(self.proc, grace=0)
        self.stdout.close()
        self.stderr.close()


class Desktop:
    """Xvfb + openbox + a private session bus + temporary XDG directories + the station."""

    def __init__(self, window_manager=True, bus=True, screen="1920x1080x24", station=True):
        self.tmp = tempfile.mkdtemp(prefix="zelmora-it-")
        reaper().tell("+", "folder", self.tmp)
        self.procs = []
        self.apps = []
        self.user_envs = {}
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "DESKTOP_STARTUP_ID", "GDK_BACKEND", "SWAYSOCK"))}
        self.env.pop("DISPLAY", None)
        for name in ("config", "data", "cache", "runtime", "home", "etc-xdg"):
            os.makedirs(os.path.join(self.tmp, name), mode=0o700)
        self.env.update({
            "HOME": os.path.join(self.tmp, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
            "XDG_CONFIG_DIRS": os.path.join(self.tmp, "etc-xdg"),
            "LANG": "C.UTF-8",
            "LC_ALL": "",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        })
        self.station = None
        try:
            self._start_x(screen)
            if window_manager:
                self._start_wm()
            if bus:
                self._start_bus()
            if station:
                self.station = Station()
                self.station.start()
        except BaseException:
            self.close()
            raise

    # --- processes -------------------------------------------------------------------------
    def spawn(self, argv, **kw):
        """Starts a helper process on this desktop; it ends with the desktop, or earlier by `end`."""
        kw.setdefault("env", self.env)
        for stream in ("stdin", "stdout", "stderr"):
            kw.setdefault(stream, subprocess.DEVNULL)
        proc = start_child(argv, **kw)
        self.procs.append(proc)
        return proc

    def end(self, proc):
        if proc in self.procs:
            self.procs.remove(proc)
            end_child(proc)
            if proc.stdout:
                proc.stdout.close()

    def _start_x(self, screen):
        read_fd, write_fd = os.pipe()
        self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    def _start_wm(self):
        self.wm = self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                 20, what="the window manager")

    def _start_bus(self):
        """The session bus, open to every user of the desktop."""
        self.bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = self._session_bus(self.tmp, self.env)

    def _session_bus(self, folder, env, user=None):
        """A session bus open to every user, run as `user` (the test's own when None) with env, so that
        the services it starts (the accessibility bus) are that user's: (process, address)."""
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        argv = ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile", "--print-address=1"]
        bus = self.spawn(argv if user is None else as_user(user, argv), env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        # The desktop's settings portal, which the engine's sandboxed web process asks (portal.py).
        portal = self.spawn([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal.py")],
                            env={**env, "DBUS_SESSION_BUS_ADDRESS": address}, stdout=subprocess.PIPE)
        if portal.stdout.readline().strip() != b"ready":
            raise RuntimeError("the settings portal did not start")
        return bus, address

    def launch(self, *args, env=None, cwd=None, user=None):
        """Runs the program; as the user uid `user`, with a home and XDG folders of that user's own."""
        base = self.env if user is None else self.user_env(user)
        app = App(self, list(args), {**base, **(env or {})}, cwd or (self.tmp if user is None else base["HOME"]), user)
        self.apps.append(app)
        return app

    def user_env(self, uid):
        """The desktop's environment for the user uid: a home, XDG folders and a session bus of that
        user's own, as a user's session has (the engine's sandbox binds the user's own sockets in)."""
        if uid not in self.user_envs:
            os.chmod(self.tmp, 0o755)  # others may pass through to their own folders, not into the rest
            top = os.path.join(self.tmp, f"user-{uid}")
            env = dict(self.env)
            for name, variable in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"), ("data", "XDG_DATA_HOME"),
                                   ("cache", "XDG_CACHE_HOME"), ("runtime", "XDG_RUNTIME_DIR"),
                                   ("etc-xdg", "XDG_CONFIG_DIRS")):
                env[variable] = os.path.join(top, name)
                os.makedirs(env[variable], mode=0o700, exist_ok=True)
                os.chown(env[variable], uid, uid)
            _, env["DBUS_SESSION_BUS_ADDRESS"] = self._session_bus(top, env, uid)
            self.user_envs[uid] = env
        return dict(self.user_envs[uid])

    def close(self):
        for app in self.apps:
            app.kill()
        if self.station:
            self.station.close()
        for proc in reversed(list(self.procs)):
            self.end(proc)
        shutil.rmtree(self.tmp, ignore_errors=True)
        reaper().tell("-", "folder", self.tmp)

    # --- X11 observation -------------------------------------------------------------------
    def x(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} failed: {result.stderr}")
        return result.stdout

    def main_window(self, pid, visible_only=True):
        """The X11 id of the process's main window, or None."""
        # GDK's client-leader window and an XEmbed tray icon carry the program's title too.
        for window in self.search_windows(TITLE, pid=pid, visible_only=visible_only):
            if "_NET_WM_WINDOW_TYPE_NORMAL" in self.xprop(window, "_NET_WM_WINDOW_TYPE"):
                return window
        return None

    def search_windows(self, title, pid=None, visible_only=True):
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        if pid:
            argv += ["--pid", str(pid)]
        argv += ["--name", "^" + title + "$"]
        return [int(w) for w in self.x(argv, check=False).split()]

    def is_viewable(self, window):
        return "Map State: IsViewable" in self.x(["xwininfo", "-id", str(window)], check=False)

    # Maps as events (x_map_watch.cpp): "asked WINDOW PID" per request to map a top-level window,
    # "mapped WINDOW PID" per one put on screen.
    map_watch_argv = [X_MAP_WATCH]
    map_watch_ready = "ready"

    def maps_in(self, output, pid, kind="mapped"):
        return [int(fields[1]) for fields in (line.split() for line in output.splitlines())
                if fields[:1] == [kind] and int(fields[2]) == pid]

    def geometry(self, window):
        """(x, y, width, height) of the client area, root-relative."""
        info = self.x(["xwininfo", "-id", str(window)])
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def screen_size(self):
        for line in self.x(["xwininfo", "-root"]).splitlines():
            line = line.strip()
            if line.startswith("Width:"):
                w = int(line.split(":")[1])
            if line.startswith("Height:"):
                h = int(line.split(":")[1])
        return w, h

    def window_name(self, window):
        return self.x(["xdotool", "getwindowname", str(window)]).rstrip("\n")

    def active_window(self):
        out = self.x(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out else None

    def xprop(self, window, *props):
        return self.x(["xprop", "-id", str(window), *props], check=False)

    def is_minimised(self, window):
        return "_NET_WM_STATE_HIDDEN" in self.xprop(window, "_NET_WM_STATE")

    def focus(self, window):
        self.x(["xdotool", "windowactivate", "--sync", str(window)], check=False)

    def key(self, *keys):
        """Types keys (X keysym names, '+' joins modifiers) into the focused window."""
        self.x(["xdotool", "key", "--clearmodifiers", *keys])

    def dismiss_dialog(self, dialog):
        """Answers a message dialog with its default button."""
        self.focus(dialog)
        self.key("Return")

    def close_active_window(self):
        """Closes the focused window as its title bar's close button would."""
        self.key("alt+F4")

    def screenshot(self, path, window="root"):
        self.x(["import", "-silent", "-window", str(window), path])
        return path

    def choose_from_context_menu(self, window, *keys):
        """Opens the page's context menu in the middle of the window, then types keys into it."""
        x, y, width, height = self.geometry(window)
        px, py = x + width // 2, y + height // 2
        self.x(["xdotool", "mousemove", str(px), str(py), "click", "3"])
        shot = os.path.join(self.tmp, "context-menu.png")
        # The menu opens below and right of the pointer; wait for its light face there.
        wait_for(lambda: sum(self.pixel(self.screenshot(shot), px + 8, py + 8)) > 600, 10, interval=0.2,
                 what="the context menu")
        self.x(["xdotool", "key", *keys])

    def pixel(self, path, x, y):
        """(r, g, b) of one pixel of a PNG screenshot."""
        out = self.x(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"])
        line = out.splitlines()[-1]
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        return tuple(int(float(v)) for v in rgb)

    def colour_count(self, path, rgb, region=None, fuzz=12):
        """How many pixels of the image (or region 'WxH+X+Y') are close to rgb."""
        argv = ["convert", path]
        if region:
            argv += ["-crop", region, "+repage"]
        hexcol = "#%02X%02X%02X" % rgb
        argv += ["-fuzz", f"{fuzz}%", "-fill", "white", "-opaque", hexcol, "-fill", "black", "+opaque", "white",
                 "-format", "%[fx:mean*w*h]", "info:"]
        # Pixels already white would count too: callers use it for non-white colours.
        return float(self.x(argv))


def open_desktop():
    """The desktop ZELMORA_TEST_DESKTOP asks for."""
    if DESKTOP == "sway":
        from sway import SwayDesktop
        return SwayDesktop()
    if DESKTOP != "x11":
        raise RuntimeError(f"unknown ZELMORA_TEST_DESKTOP {DESKTOP!r}")
    return Desktop()


class DesktopCase(unittest.TestCase):
    """A test class whose tests share one Desktop. With `panel` set, a panel's tray host (a
    StatusNotifierWatcher, `cls.tray_host`) runs for the whole class, so a hidden start stays hidden."""

    panel = False

    @classmethod
    def setUpClass(cls):
        cls.desktop = open_desktop()
        cls.addClassCleanup(cls.desktop.close)
        if cls.panel:
            from tray_host import TrayHost
            cls.tray_host = TrayHost(cls.desktop)
            cls.addClassCleanup(cls.tray_host.close)
            cls.tray_host.start_watcher()

    def launch(self, *args, env=None, cwd=None, user=None):
        """Runs the program for this test; it is killed, with its engine's processes, when the test ends."""
        app = self.desktop.launch(*args, env=env, cwd=cwd, user=user)
        self.addCleanup(app.kill)
        return app

    def spawn(self, argv, **kw):
        """Runs a helper process (a tray, another window) for this test; it ends when the test ends."""
        proc = self.desktop.spawn(argv, **kw)
        self.addCleanup(self.desktop.end, proc)
        return proc

    def watch_maps(self):
        """Records from now on every top-level window the desktop puts on screen, from its events, so
        that a map undone at once is seen too. Returns a function that gives a process's windows
        mapped so far, one entry per map; on X11, `kind="asked"` gives its requests to map one, which
        the window manager may never have carried out."""
        proc = self.spawn(self.desktop.map_watch_argv, stdout=subprocess.PIPE)
        proc.stdout = output = OutputDrain(proc.stdout)
        output.wait(self.desktop.map_watch_ready, 10)
        return lambda pid, **kind: self.desktop.maps_in(output.text(), pid, **kind)
