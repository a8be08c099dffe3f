"""Integration harness: a real X server with a window manager, a private session bus, temporary
XDG directories and a loopback stand-in for the station, around the real executable.

Use `Desktop` once per test module (it is slow to start) and `Desktop.launch()` per test.
"""
import contextlib
import errno
import http.server
import os
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import tempfile
import threading
import unittest
import time
import urllib.parse

EXE = os.environ.get("ZELMORA_EXE", os.path.join(os.path.dirname(__file__), "../../build/RadioZelmora"))
STATION_ORIGIN = os.environ.get("STATION_ORIGIN", "http://127.0.0.1:47613")
TITLE = "Radio Zelmora \u00b7 \u0631\u0627\u062f\u06cc\u0648 \u0632\u0644\u0645\u0648\u0631\u0627"

PLAYER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Station player</title></head>
<body style="background:#123">
<button id="playBtn" onclick="fetch('/event/playBtn',{method:'POST'})">Play</button>
<script>addEventListener('load', function () { fetch('/event/loaded', {method: 'POST'}); });</script>
<script>%s</script></body></html>"""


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


class Station:
    """A loopback HTTP server standing in for the station's web site. Records every request."""

    def __init__(self, origin=STATION_ORIGIN):
        parsed = urllib.parse.urlsplit(origin)
        self.host, self.port = parsed.hostname, parsed.port or 80
        self.requests = []  # dicts: method, path, query, headers, body
        self.health_status = 200
        self.health_delay = 0.0
        self.health_reset = False  # reset the probe's connection instead of answering
        self.player_script = ""  # extra script run by the player page
        self.cookies = {}  # headers to set on the player page: name -> value
        self.files = {}  # further GET routes: path -> (content type, bytes)
        self.lock = threading.Lock()
        self.server = None

    def start(self):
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

            def do_GET(self):
                url = self._record()
                if url.path == "/api/health":
                    if station.health_reset:
                        # Abort the connection without an answer (RST instead of FIN).
                        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                        self.close_connection = True
                        return
                    if station.health_delay:
                        time.sleep(station.health_delay)
                    self._send(station.health_status, b"ok")
                elif url.path == "/":
                    extra = [("Set-Cookie", f"{k}={v}; Path=/; Max-Age=86400") for k, v in station.cookies.items()]
                    self._send(200, (PLAYER_PAGE % station.player_script).encode(), "text/html; charset=utf-8", extra)
                elif url.path in station.files:
                    ctype, body = station.files[url.path]
                    self._send(200, body, ctype)
                else:
                    self._send(404, b"not found")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                self._record(body)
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

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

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

    def __init__(self, desktop, args, env, cwd):
        self.desktop = desktop
        self.proc = subprocess.Popen([EXE, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)

    @property
    def pid(self):
        return self.proc.pid

    def wait_window(self, timeout=30.0, visible_only=True):
        """The X11 id of the program's main window (mapped, unless visible_only is False)."""
        def find():
            # GDK's client-leader window and an XEmbed tray icon carry the program's title too.
            for window in self.desktop.search_windows(TITLE, pid=self.pid, visible_only=visible_only):
                if "_NET_WM_WINDOW_TYPE_NORMAL" in self.desktop.xprop(window, "_NET_WM_WINDOW_TYPE"):
                    return window
            return None
        return wait_for(find, timeout, what="the main window")

    def exit_code(self, timeout=30.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit")

    def error_dialog(self, timeout=60.0):
        """The X11 id of the "Error" dialog a fatal start-up error shows."""
        return wait_for(lambda: self.desktop.search_windows("Error", pid=self.pid), timeout,
                        what="the error dialog")[0]

    def dismiss_error_dialog(self, timeout=60.0):
        """Presses the fatal error dialog's button, as the user would; the program then ends."""
        dialog = self.error_dialog(timeout)
        self.desktop.x(["xdotool", "windowactivate", "--sync", str(dialog)], check=False)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "Return"])

    def stderr_text(self):
        return self.proc.stderr.read().decode(errors="replace") if self.proc.stderr else ""

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()


class Desktop:
    """Xvfb + openbox + a private session bus + temporary XDG directories + the station."""

    def __init__(self, window_manager=True, bus=True, screen="1920x1080x24", station=True):
        self.tmp = tempfile.mkdtemp(prefix="zelmora-it-")
        self.procs = []
        self.apps = []
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "DESKTOP_STARTUP_ID"))}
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
                self.station = Station().start()
        except BaseException:
            self.close()
            raise

    # --- processes -------------------------------------------------------------------------
    def _spawn(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=self.env, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def _start_x(self, screen):
        read_fd, write_fd = os.pipe()
        self.xvfb = self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    def _start_wm(self):
        self.wm = self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                 20, what="the window manager")

    def _start_bus(self):
        self.bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def launch(self, *args, env=None, cwd=None):
        app = App(self, list(args), {**self.env, **(env or {})}, cwd or self.tmp)
        self.apps.append(app)
        return app

    def close(self):
        for app in self.apps:
            app.kill()
        if self.station:
            self.station.stop()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
            if proc.stdout:
                proc.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- X11 observation -------------------------------------------------------------------
    def x(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} failed: {result.stderr}")
        return result.stdout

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


class DesktopCase(unittest.TestCase):
    """A test class whose tests share one Desktop. With `panel` set, a panel's tray host (a
    StatusNotifierWatcher, `cls.tray_host`) runs for the whole class, so a hidden start stays hidden."""

    panel = False

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.close)
        if cls.panel:
            from tray_host import TrayHost
            cls.tray_host = TrayHost(cls.desktop)
            cls.addClassCleanup(cls.tray_host.close)
            cls.tray_host.start_watcher()

    def launch(self, *args, env=None, cwd=None):
        """Runs the program for this test; it is killed, with its engine's processes, when the test ends."""
        app = self.desktop.launch(*args, env=env, cwd=cwd)
        self.addCleanup(app.kill)
        return app
