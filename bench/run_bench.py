"""Benchmarks the program against the engine's floor (bench/reference) and Chromium's app window,
side by side in one run under the integration harness's desktop, and prints one Markdown table.

    python3 bench/run_bench.py BUILD_DIR [--runs N] [--idle SECONDS] [--playback SECONDS] [--soak MINUTES]
                               [--soak-window MINUTES] [--sections startup,paint,playback,soak,wayland] [--quick]

bench/run.sh builds BUILD_DIR and calls this. Every figure is printed, none is asserted.
"""
import argparse
import contextlib
import errno
import itertools
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))

MIB = 1024 * 1024
CHROMIUM = "/usr/bin/chromium"
IDENTIFIER = "com.radiozelmora.desktop"

# Targets, next to the figures they judge.
COLD_VS_REFERENCE = 1.10
COLD_VS_CHROMIUM = 0.5
RSS_OVER_REFERENCE = 5 * MIB
SECOND_LAUNCH_EXIT = 0.025
IDLE_WAKEUPS = 1.0
# The settled idle spell begins this long after the player page was requested.
SETTLED_AFTER = 30.0
STRIPPED_SIZE = 1.5 * MIB
PAINT_VS_REFERENCE = 1.05
PLAYBACK_CPU_VS_REFERENCE = 1.05
PLAYBACK_VS_CHROMIUM = 0.5
GROWTH_PER_HOUR = 2 * MIB
# Second launches onto the shown window per run, after the one that shows it.
SHOWN_LAUNCHES = 9
# Interleaved playback rounds, each program once per round in a rotated order: a slow spell of a
# shared machine then spreads over all of them instead of one program's figures.
PLAYBACK_ROUNDS = 5
# The soak's growth is judged on its last minutes: the first ones hold the engines' settling.
SOAK_WINDOW_MINUTES = 45.0
PAINT_ROUNDS = 3

# What tells a first paint: the start page's logo red (a frame with most of the logo on screen: the
# heading's red alone has fewer pixels), and the test player page's background for Chromium, which
# has no start page.
LOGO_RED, LOGO_PIXELS = "E5262B", 1500
PLAYER_BACKGROUND, PLAYER_PIXELS = "112233", 160 * 400


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# --- /proc ------------------------------------------------------------------------------------
def proc_stat(pid):
    """(ppid, session, utime + stime in ticks), or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[3]), int(fields[11]) + int(fields[12])


def process_tree(root):
    """The root and every process descended from it or in its session (the engine's helpers)."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))
            if stat:
                table[int(entry)] = stat
    members = {root} if root in table else set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, session, _) in table.items():
            if pid not in members and (ppid in members or session == root):
                members.add(pid)
                changed = True
    return sorted(members)


def status_value(pid, key):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    return 0


def pss_bytes(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    return 0


def tree_pss(root):
    return sum(pss_bytes(p) for p in process_tree(root))


def thread_switches(pid):
    """{tid: (name, voluntary + involuntary context switches)} of one process."""
    threads = {}
    with contextlib.suppress(OSError):
        for tid in os.listdir(f"/proc/{pid}/task"):
            values = {}
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        key, _, value = line.partition(":")
                        values[key] = value.strip()
            if "voluntary_ctxt_switches" in values:
                threads[int(tid)] = (values.get("Name", "?"), int(values["voluntary_ctxt_switches"]) +
                                     int(values["nonvoluntary_ctxt_switches"]))
    return threads


def tree_switches(root):
    """{(pid, tid): context switches} of every thread of the tree."""
    return {(pid, tid): count for pid in process_tree(root) for tid, (_, count) in thread_switches(pid).items()}


def wakeups_by_thread(pid, before, after):
    """{thread label: context switches between two thread_switches() readings of one process}; threads
    that never named themselves carry the process's name and add up as "unnamed"."""
    counts = {}
    main_name = after.get(pid, ("", 0))[0]
    for tid, (name, count) in after.items():
        label = "main thread" if tid == pid else "unnamed" if name == main_name else name
        counts[label] = counts.get(label, 0) + count - before.get(tid, (name, 0))[1]
    return counts


def first_launch_env(desktop):
    """(environment, root): the desktop's environment with XDG and home folders of their own under a
    new root, so every launch is a first one."""
    root = tempfile.mkdtemp(prefix="run-", dir=desktop.tmp)
    env = dict(desktop.env)
    for name, var in (("data", "XDG_DATA_HOME"), ("cache", "XDG_CACHE_HOME"), ("config", "XDG_CONFIG_HOME"),
                      ("runtime", "XDG_RUNTIME_DIR"), ("home", "HOME")):
        path = os.path.join(root, name)
        os.makedirs(path, mode=0o700)
        env[var] = path
    return env, root


def tree_ticks(root):
    return sum((proc_stat(p) or (0, 0, 0))[2] for p in process_tree(root))


def cpu_busy(interval=0.3):
    """The share of all CPUs' time spent busy over a short interval."""
    def sample():
        with open("/proc/stat") as f:
            values = [int(v) for v in f.readline().split()[1:]]
        return sum(values), values[3] + values[4]  # total, idle + iowait
    total0, idle0 = sample()
    time.sleep(interval)
    total1, idle1 = sample()
    return 1 - (idle1 - idle0) / max(1, total1 - total0)


BUSY_STARTS = []  # timed starts that waited in vain for a quiet machine


def wait_until_quiet(limit=0.25, patience=20.0):
    """The machine may be shared: starts a timed launch only when it is mostly idle (or after a while)."""
    deadline = time.monotonic() + patience
    while cpu_busy() > limit:
        if time.monotonic() > deadline:
            BUSY_STARTS.append(time.monotonic())
            return


# --- statistics -----------------------------------------------------------------------------
def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values), len(values)


def fmt_ms(s):
    return None if s is None else f"{s * 1000:.0f}"


def fmt_mib(b):
    return None if b is None else f"{b / MIB:.1f}"


def cell(values, fmt):
    s = summary(values)
    if not s:
        return "n/a"
    median, low, high, n = s
    return f"**{fmt(median)}** ({fmt(low)}–{fmt(high)})"


def median(values):
    s = summary(values)
    return s[0] if s else None


# --- the three programs -----------------------------------------------------------------------
class Bench:
    def __init__(self, build, runs, idle_seconds, playback_seconds=30.0, soak_minutes=60.0,
                 sections=("startup", "paint", "playback", "soak", "wayland"), soak_window_minutes=SOAK_WINDOW_MINUTES):
        import harness  # after ZELMORA_EXE is set
        self.harness = harness
        self.exe = os.path.join(build, "RadioZelmora")
        self.reference = os.path.join(build, "bench", "ReferenceWindow")
        self.probe = os.path.join(build, "bench", "x_window_probe")
        self.build = build
        self.runs = runs
        self.idle_seconds = idle_seconds
        self.playback_seconds = playback_seconds
        self.soak_minutes = soak_minutes
        self.soak_window_minutes = soak_window_minutes
        self.sections = sections
        self.sound = None  # the sound server the players play into, for the playback and the soak
        self.stream = None  # (Listeners, bytes per second) once the station serves the stream
        self.desktop = None
        self.tray_host = None
        self.live = []
        self.player = harness.STATION_ORIGIN + "/?app=desktop"
        self.results = {}  # (program, figure) -> [values]

    def add(self, program, figure, value):
        self.results.setdefault((program, figure), []).append(value)

    def values(self, program, figure):
        return self.results.get((program, figure), [])

    # --- desktop and launches
    def start_desktop(self):
        """The harness's desktop; its station needs the port, which an integration test may hold a while."""
        deadline = time.monotonic() + 600
        while True:
            try:
                self.desktop = self.harness.Desktop()  # it ends what it started when it fails
                # A panel's tray host, as on a user's desktop: without one a hidden start shows
                # the window after a while and a close ends the program.
                from tray_host import TrayHost
                self.tray_host = TrayHost(self.desktop)
                self.tray_host.start_watcher()
                return
            except OSError as e:
                if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                log("the station's port is in use (an integration test?); waiting")
                time.sleep(10)

    def fresh_env(self):
        """A first launch's environment, naming the sound server when there is one."""
        env, root = first_launch_env(self.desktop)
        if self.sound:
            env.update(self.sound.env)
        return env, root

    def argv(self, program, hidden, root):
        if program == "floor":
            import radio_stream
            # The engine's decoder and sink underneath (playbin's autoaudiosink, as WebKitGTK's), and nothing else.
            return ["gst-launch-1.0", "-q", "playbin", f"uri={self.harness.STATION_ORIGIN}{radio_stream.PATH}",
                    "video-sink=fakesink"]
        if program == "app":
            return [self.exe] + (["--hidden"] if hidden else [])
        if program == "reference":
            return [self.reference] + (["--play-hidden"] if hidden == "play" else ["--hidden"] if hidden else [])
        return [CHROMIUM, f"--app={self.player}", f"--user-data-dir={os.path.join(root, 'chromium')}",
                "--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--no-default-browser-check", "--password-store=basic", "--window-size=1280,840",
                "--autoplay-policy=no-user-gesture-required"]

    def launch(self, program, hidden=False):
        env, root = self.fresh_env()
        argv = self.argv(program, hidden, root)
        self.desktop.station.clear()
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.live.append(proc)
        return proc, started, env, root, argv

    def stop(self, proc):
        for pid in process_tree(proc.pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        self.live.remove(proc)

    def close(self):
        for proc in list(self.live):
            self.stop(proc)
        if self.sound:
            self.sound.close()
        if self.desktop:
            self.desktop.close()

    # --- observations
    def first_request(self, since, path=None, query=None, timeout=60):
        def found():
            with self.desktop.station.lock:
                for r in self.desktop.station.requests:
                    if r["time"] >= since and (path is None or r["path"] == path) and \
                            (query is None or r["query"] == query):
                        return r
            return None
        return self.harness.wait_for(found, timeout, interval=0.002, what=f"a station request to {path}")["time"]

    def started(self, program, started):
        """(seconds to the first station request, to the player page); Chromium's first is the player."""
        if program == "chromium":
            first = self.first_request(started)
        else:
            first = self.first_request(started, "/api/health")
        player = self.first_request(started, "/", "app=desktop")
        return first - started, player - started

    def settle(self, proc, since, minimum=3.0, cap=12.0):
        """Waits until the tree's PSS stops moving (under 1 MiB in half a second), at least `minimum` s."""
        while time.monotonic() < since + minimum:
            time.sleep(0.1)
        last = tree_pss(proc.pid)
        while time.monotonic() < since + cap:
            time.sleep(0.5)
            now = tree_pss(proc.pid)
            if abs(now - last) < MIB:
                return
            last = now

    def window_of(self, pid, visible_only):
        """The process's largest top-level window (the tray's XEmbed icon carries the same title)."""
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--pid", str(pid)]
        best, best_area = None, 0
        for window in self.desktop.x(argv, check=False).split():
            info = self.desktop.x(["xwininfo", "-id", window], check=False)
            size = dict(re.findall(r"^\s*(Width|Height):\s*(\d+)", info, re.M))
            area = int(size.get("Width", 0)) * int(size.get("Height", 0))
            if "InputOnly" not in info and area > best_area:
                best, best_area = int(window), area
        return best

    def idle(self, program, proc, figure="idle"):
        """Host wake-ups per second and the tree's CPU share over idle_seconds."""
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        threads_before = thread_switches(proc.pid)
        ticks_before = tree_ticks(proc.pid)
        t0 = time.monotonic()
        time.sleep(self.idle_seconds)
        threads_after = thread_switches(proc.pid)
        ticks_after = tree_ticks(proc.pid)
        elapsed = time.monotonic() - t0
        per_thread = wakeups_by_thread(proc.pid, threads_before, threads_after)
        wakeups = sum(per_thread.values()) / elapsed
        self.add(program, f"{figure}_wakeups", wakeups)
        self.add(program, f"{figure}_cpu", (ticks_after - ticks_before) / ticks_per_second / elapsed)
        self.add(program, f"{figure}_threads", {k: v / elapsed for k, v in per_thread.items() if v})

    def settled_idle(self, program, proc, player_loaded):
        """Idle again once the engine's own work after a page load has died down (its allocator
        thread goes on waking for some 20 s in the bare engine too)."""
        time.sleep(max(0.0, player_loaded + SETTLED_AFTER - time.monotonic()))
        self.idle(program, proc, "settled")

    # --- the rounds
    def cold(self, program, record=True):
        wait_until_quiet()
        proc, started, *_ = self.launch(program)
        try:
            first, player = self.started(program, started)
            self.settle(proc, started + player)
            host_rss = status_value(proc.pid, "VmRSS") * 1024
            pss = tree_pss(proc.pid)
            count = len(process_tree(proc.pid))
        finally:
            self.stop(proc)
        if record:
            self.add(program, "cold_first", first)
            self.add(program, "cold_player", player)
            self.add(program, "rss", host_rss)
            self.add(program, "pss", pss)
            self.add(program, "processes", count)

    def hide_chromium(self, proc):
        window = self.harness.wait_for(lambda: self.window_of(proc.pid, True), 20, what="Chromium's window")
        self.desktop.x(["xdotool", "windowminimize", str(window)])
        self.harness.wait_for(lambda: not self.desktop.is_viewable(window), 10, what="the minimise")

    def second_launch_once(self, argv, env, cwd, window):
        """(exec to exit, exec to the window's MapNotify or None) of one second launch."""
        watcher = None
        if window:
            watcher = subprocess.Popen([self.probe, "map", str(window)], env=self.desktop.env,
                                       stdout=subprocess.PIPE, text=True)
            if watcher.stdout.readline().strip() != "ready":
                raise RuntimeError("x_window_probe did not start")
        wait_until_quiet()
        started = time.monotonic()
        result = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=60)
        ended = time.monotonic()
        if result.returncode != 0:
            raise RuntimeError(f"second launch exited with {result.returncode}: {result.stderr.decode()[:500]}")
        mapped = None
        if watcher:
            try:
                out, _ = watcher.communicate(timeout=10)
                match = re.search(r"mapped ([0-9.]+)", out)
                mapped = float(match.group(1)) - started if match else None
            except subprocess.TimeoutExpired:
                watcher.kill()
                watcher.communicate()
        return ended - started, mapped

    def app_round(self):
        """Hidden start; idle; second launch onto the never-shown window, then onto the closed one."""
        proc, started, env, root, _ = self.launch("app", hidden=True)
        try:
            _, player = self.started("app", started)
            self.settle(proc, started + player)
            window = self.window_of(proc.pid, False)
            if not window or self.desktop.is_viewable(window):
                raise RuntimeError("after a hidden start, the main window should exist and be unmapped")
            self.idle("app", proc)
            self.settled_idle("app", proc, started + player)
            # The floors, in the same conditions as the second launch (a shown window keeps the
            # engine busy painting for a while): an empty main() with the program's libraries, and
            # a program with the C++ runtime only.
            for figure, exe in (("link_floor", "link_floor"), ("thin_floor", "bundle_size")):
                # The first exec after the idle spell is slower, whatever it runs: not counted.
                for seconds in self.exec_to_exit([os.path.join(self.build, "bench", exe)], env, runs=3)[1:]:
                    self.add("app", figure, seconds)
            exit_time, mapped = self.second_launch_once([self.exe], env, root, window)
            self.add("app", "second_exit", exit_time)
            self.add("app", "second_map_first", mapped)
            # Launches onto the window already shown: the hand-off with the least work behind it.
            for _ in range(SHOWN_LAUNCHES):
                self.add("app", "second_exit_shown", self.second_launch_once([self.exe], env, root, None)[0])
            subprocess.run([self.probe, "close", str(window)], env=self.desktop.env, check=True)
            self.harness.wait_for(lambda: not self.desktop.is_viewable(window), 10, what="the close to hide")
            time.sleep(2)  # the engine's painting after the show dies down
            exit_time, mapped = self.second_launch_once([self.exe], env, root, window)
            self.add("app", "second_exit", exit_time)
            self.add("app", "second_map_again", mapped)
        finally:
            self.stop(proc)

    def reference_round(self):
        proc, started, *_ = self.launch("reference", hidden=True)
        try:
            _, player = self.started("reference", started)
            self.settle(proc, started + player)
            self.idle("reference", proc)
            self.settled_idle("reference", proc, started + player)
        finally:
            self.stop(proc)

    def chromium_round(self):
        proc, started, env, root, argv = self.launch("chromium")
        try:
            _, player = self.started("chromium", started)
            self.hide_chromium(proc)
            self.settle(proc, started + player)
            self.idle("chromium", proc)
            # Chromium's own hand-off: the second process passes the command line on and ends.
            exit_time, _ = self.second_launch_once(argv, env, root, None)
            self.add("chromium", "second_exit", exit_time)
        finally:
            self.stop(proc)

    # --- what dominates a second launch
    @staticmethod
    def exec_to_exit(argv, env, runs):
        times = []
        for _ in range(runs):
            wait_until_quiet()
            started = time.monotonic()
            subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            times.append(time.monotonic() - started)
        return times

    def diagnose_second_launch(self):
        """Splits a second launch into loading, start-up and the hand-off, several ways."""
        found = {
            "link_floor": self.values("app", "link_floor"),
            "thin_floor": self.values("app", "thin_floor"),
            "libraries": len(subprocess.run(["ldd", self.exe + "-gui.so"], capture_output=True, text=True).stdout
                             .strip().splitlines()),
        }
        proc, started, env, root, _ = self.launch("app", hidden=True)
        try:
            self.started("app", started)
            text = subprocess.run([self.exe], env={**env, "LD_DEBUG": "statistics"}, cwd=root,
                                  capture_output=True, timeout=60).stderr.decode(errors="replace")
            for key, pattern in (("symbol_relocations", r"number of relocations:\s*([0-9]+)"),
                                 ("relative_relocations", r"number of relative relocations:\s*([0-9]+)"),
                                 ("relocation_share", r"time needed for relocation:.*\(([0-9.]+)%\)")):
                match = re.search(pattern, text)
                if match:
                    found[key] = float(match.group(1))
            found.update(self.strace_phases(env, root))
            found.update(self.perf_shares(env, root))
        except Exception as e:  # a diagnosis that fails leaves the figures standing
            log(f"second-launch diagnosis failed: {e}")
        finally:
            self.stop(proc)
        return found

    def strace_phases(self, env, cwd):
        """Phase boundaries of one second launch from a syscall trace (seccomp-filtered: low overhead)."""
        if not shutil.which("strace"):
            return {}
        out = os.path.join(cwd, "strace.txt")
        subprocess.run(["strace", "-f", "--seccomp-bpf", "-ttt", "-o", out, "-e",
                        "trace=execve,clone,clone3,connect,recvfrom,exit_group", self.exe],
                       env=env, cwd=cwd, capture_output=True, timeout=60)
        marks, main_pid, socket_fd = {}, None, None
        with open(out) as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) < 3:
                    continue
                pid, t, call = int(parts[0]), float(parts[1]), parts[2]
                if call.startswith("execve(") and main_pid is None:
                    main_pid, marks["exec"] = pid, t
                elif call.startswith(("clone(", "clone3(")) and "main" not in marks:
                    marks["main"] = t  # the context thread: the first thing main() does
                elif call.startswith("connect(") and ".X11-unix" in call and "display" not in marks:
                    marks["display"] = t
                elif call.startswith("connect(") and IDENTIFIER in call and "socket" not in marks:
                    marks["socket"] = t
                    socket_fd = call[len("connect("):].split(",", 1)[0]
                elif call.startswith(f"recvfrom({socket_fd},") and "answer" not in marks:
                    marks["answer"] = t
                elif pid == main_pid and call.startswith("+++ exited"):
                    marks["gone"] = t
        phases = {}
        for a, b, name in (("exec", "main", "exec → main()"), ("main", "socket", "main() → instance socket"),
                           ("display", "socket", "of which display → socket"),
                           ("socket", "answer", "running instance's handler"), ("answer", "gone", "exit"),
                           ("exec", "gone", "total")):
            if a in marks and b in marks:
                phases[name] = (marks[b] - marks[a]) * 1000
        return {"strace": phases} if phases else {}

    def perf_shares(self, env, cwd):
        """Shares of one second launch's CPU samples: the dynamic loader, main(), gtk_init."""
        if not shutil.which("perf"):
            return {}
        data = os.path.join(cwd, "perf.data")
        recorded = subprocess.run(["perf", "record", "-q", "-F", "10000", "--call-graph", "dwarf,16384", "-o", data,
                                   self.exe], env=env, cwd=cwd, capture_output=True, timeout=120)
        if recorded.returncode != 0 or not os.path.exists(data):
            return {}
        text = subprocess.run(["perf", "report", "-i", data, "--children", "--sort", "sym", "--stdio"],
                              capture_output=True, text=True, timeout=300).stdout
        shares = {}
        for symbol, label in (("_dl_start", "dynamic loader (_dl_start)"),
                              ("_dl_relocate_object", "of which relocation"),
                              ("_dl_map_object_deps", "of which mapping"),
                              ("main", "main()"), ("gtk_init_check", "of which gtk_init")):
            match = re.search(r"^\s+([0-9.]+)%\s+[0-9.]+%\s+\[\.\]\s+" + re.escape(symbol) + r"\s*$", text, re.M)
            if match:
                shares[label] = float(match.group(1))
        return {"perf": shares} if shares else {}

    # --- what a cold start waits for
    def cold_timeline(self, program):
        """Milestones of one traced cold start (seccomp-filtered strace), in ms after exec."""
        env, root = self.fresh_env()
        argv = self.argv(program, False, root)
        out = os.path.join(root, "strace.txt")
        self.desktop.station.clear()
        wall, mono = time.time(), time.monotonic()
        proc = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-ttt", "-o", out, "-e", "trace=execve,connect"] +
                                argv, env=env, cwd=root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.live.append(proc)
        marks = {}
        try:
            health = self.first_request(mono, "/api/health")
            player = self.first_request(mono, "/", "app=desktop")
            time.sleep(0.5)
        finally:
            self.stop(proc)
        with open(out) as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) < 3:
                    continue
                t, call = float(parts[1]), parts[2]
                if call.startswith("execve(") and "exec" not in marks and os.path.basename(argv[0]) in call:
                    marks["exec"] = t
                elif call.startswith("connect(") and ".X11-unix" in call:
                    marks.setdefault("display connected", t)
                elif call.startswith("execve(") and "WebKitNetworkProcess" in call:
                    marks.setdefault("network process exec", t)
                elif call.startswith("execve(") and "WebKitWebProcess" in call:
                    marks.setdefault("web process exec", t)
        if "exec" not in marks:
            return {}
        exec_wall = marks.pop("exec")
        timeline = {k: (v - exec_wall) * 1000 for k, v in marks.items()}
        # The station's clock is the monotonic one; the trace's is the wall clock.
        timeline["/api/health request"] = (health - mono + wall - exec_wall) * 1000
        timeline["player request"] = (player - mono + wall - exec_wall) * 1000
        return dict(sorted(timeline.items(), key=lambda kv: kv[1]))

    # --- first paint
    def first_paint(self, program):
        """Exec → the first frame with the start page's logo (Chromium: its player page) on screen."""
        colour, pixels = (PLAYER_BACKGROUND, PLAYER_PIXELS) if program == "chromium" else (LOGO_RED, LOGO_PIXELS)
        watcher = subprocess.Popen([self.probe, "paint", colour, str(pixels)], env=self.desktop.env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            if watcher.stdout.readline().strip() != "ready":
                raise RuntimeError("x_window_probe did not start")
            wait_until_quiet()
            proc, started, *_ = self.launch(program)
            try:
                out, _ = watcher.communicate(timeout=95)
            finally:
                self.stop(proc)
        finally:
            if watcher.poll() is None:
                watcher.kill()
                watcher.communicate()
        match = re.search(r"painted ([0-9.]+)", out)
        self.add(program, "first_paint", float(match.group(1)) - started if match else None)

    def paint_rounds(self):
        # The station holds its health answer back meanwhile: the start page stays on screen
        # instead of giving way to the player as soon as it can.
        self.desktop.station.health_delay = 8.0
        try:
            for i in range(min(self.runs, PAINT_ROUNDS)):
                log(f"round {i + 1}: first paint")
                for program in ("app", "reference", "chromium"):
                    self.first_paint(program)
        finally:
            self.desktop.station.health_delay = 0.0

    # --- playing the stream
    def serve_stream(self):
        if self.stream:
            return
        import radio_stream
        log("encoding the stream")
        blobs = radio_stream.make_files(self.desktop.tmp)
        self.stream = radio_stream.serve_on(self.desktop.station, blobs)
        self.desktop.station.player_script = radio_stream.PLAYER_SCRIPT

    def start_playing(self, program):
        """The program playing the stream with its window hidden (the floor has none); waits for the sound."""
        if program == "floor":
            env, root = self.fresh_env()
            self.desktop.station.clear()
            proc = subprocess.Popen(self.argv("floor", True, root), env=env, cwd=root, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            self.live.append(proc)
            import radio_stream
            self.desktop.station.wait_request(radio_stream.PATH, 60)
            return proc
        # The reference lets a hidden page play, as the program does; the engine's defaults do not.
        proc, started, *_ = self.launch(program, hidden="play" if program == "reference" else program != "chromium")
        try:
            self.desktop.station.wait_request("/event/playing", 60)
            if program == "chromium":
                # Minimised once it plays: Chromium defers the media of a page never yet seen.
                self.hide_chromium(proc)
        except BaseException:
            self.stop(proc)
            raise
        return proc

    def positions(self, since):
        """(time, media seconds) the player pages reported after `since`."""
        with self.desktop.station.lock:
            return [(r["time"], float(r["query"].split("=")[1])) for r in self.desktop.station.requests
                    if r["path"] == "/event/position" and r["time"] >= since]

    def linked(self, proc):
        """The pids of the tree whose streams play into the sound server's sink."""
        return sorted(self.sound.streams_linked(process_tree(proc.pid)))

    def playback(self, program):
        """CPU share, wake-ups per second and PSS of the tree while it plays hidden into the sink, and
        the sound server's CPU meanwhile: the work the player causes there."""
        import process_roles
        proc = self.start_playing(program)
        try:
            time.sleep(5)  # past the burst and the first decoding
            try:
                self.harness.wait_for(lambda: self.linked(proc), 15, interval=0.5, what="a stream into the sink")
            except AssertionError:
                log(f"{program}: not measured: no stream of its tree is linked to {self.sound.sink}")
                self.add(program, "play_unlinked", 1)
                return
            latency = self.sound.stream_latency(process_tree(proc.pid))
            wait_until_quiet(limit=0.4)
            self.add(program, "playback_load", os.getloadavg()[0])
            listeners, rate = self.stream
            ticks_per_second = os.sysconf("SC_CLK_TCK")

            def ticks_by_pid(pids):
                return {pid: (proc_stat(pid) or (0, 0, 0))[2] for pid in pids}
            daemons = self.sound.daemon_pids()
            switches_before, bytes_before = tree_switches(proc.pid), listeners.total()
            ticks_before, daemons_before = ticks_by_pid(process_tree(proc.pid)), ticks_by_pid(daemons.values())
            t0 = time.monotonic()
            pss = []
            while time.monotonic() < t0 + self.playback_seconds:
                time.sleep(min(10.0, t0 + self.playback_seconds - time.monotonic()))
                pss.append(tree_pss(proc.pid))
            members = process_tree(proc.pid)
            switches_after, bytes_after = tree_switches(proc.pid), listeners.total()
            ticks_after, daemons_after = ticks_by_pid(members), ticks_by_pid(daemons.values())
            elapsed = time.monotonic() - t0
            if proc.poll() is not None:
                raise RuntimeError(f"{program} ended while playing")
            linked = self.linked(proc)
            if not linked:
                log(f"{program}: not measured: its stream left {self.sound.sink} during the measurement")
                self.add(program, "play_unlinked", 1)
                return
            woke = sum(count - switches_before.get(key, 0) for key, count in switches_after.items())
            spent = {pid: (ticks_after[pid] - ticks_before.get(pid, 0)) / ticks_per_second / elapsed
                     for pid in members}
            by_role, by_kind, pss_by_kind = {}, {}, {}
            for pid, share in spent.items():
                role, kind = process_roles.role(pid, proc.pid)
                by_role[role] = by_role.get(role, 0) + share
                by_kind[kind] = by_kind.get(kind, 0) + share
                pss_by_kind[kind] = pss_by_kind.get(kind, 0) + pss_bytes(pid)
            self.add(program, "play_cpu", sum(spent.values()))
            self.add(program, "play_cpu_by_role", by_role)
            self.add(program, "play_cpu_by_kind", by_kind)
            self.add(program, "play_sound_cpu", {name: (daemons_after[pid] - daemons_before[pid]) / ticks_per_second / elapsed
                                                 for name, pid in daemons.items()})
            self.add(program, "play_latency", latency)
            self.add(program, "play_wakeups", woke / elapsed)
            self.add(program, "play_pss", statistics.median(pss))
            self.add(program, "play_processes", len(members))
            self.add(program, "play_pss_by_process", pss_by_kind)
            self.add(program, "play_stream", (bytes_after - bytes_before) / rate / elapsed)
            reports = self.positions(t0 - 25)
            if len(reports) >= 2:
                (ta, ma), (tb, mb) = reports[0], reports[-1]
                self.add(program, "play_clock", (mb - ma) / (tb - ta))
        finally:
            self.stop(proc)

    def playback_rounds(self):
        self.serve_stream()
        programs = ("app", "reference", "floor", "chromium")
        rounds = min(self.runs, PLAYBACK_ROUNDS)
        for i in range(rounds):
            order = programs[i % len(programs):] + programs[:i % len(programs)]
            log(f"round {i + 1}/{rounds}: playing hidden for {self.playback_seconds:.0f} s each: {', '.join(order)}")
            for program in order:
                try:
                    self.playback(program)
                except Exception as e:
                    log(f"{program} playback not measured: {e}")

    # --- memory over time
    def soak(self):
        """Ours and Chromium's trees play hidden side by side into the sink for soak_minutes; a sample
        of each process's PSS and private memory every minute, written to the build folder as it goes."""
        import soak
        self.serve_stream()
        seconds = self.soak_minutes * 60
        interval = min(60.0, seconds / 6)
        self.soak_interval = interval
        path = os.path.join(self.build, f"bench-soak-{time.strftime('%Y%m%d-%H%M%S', time.gmtime())}.json")
        self.soak_record = soak.SoakRecord(path, {"minutes": self.soak_minutes, "interval_seconds": interval,
                                                  "window_minutes": self.soak_window_minutes,
                                                  "sound_server": self.sound.describe()})
        procs = {}
        try:
            for program in ("app", "chromium"):
                try:
                    procs[program] = self.start_playing(program)
                except Exception as e:
                    log(f"soak: {program} does not play: {e}")
            time.sleep(10)
            for program, proc in procs.items():
                if not self.linked(proc):
                    log(f"soak: {program}'s stream is not linked to {self.sound.sink}")
                    self.soak_unlinked = getattr(self, "soak_unlinked", []) + [program]
            t0 = time.monotonic()
            while True:
                now = time.monotonic() - t0
                trees = {program: process_tree(proc.pid) for program, proc in procs.items() if proc.poll() is None}
                measured = {pid for pids in trees.values() for pid in pids}
                samples = {program: soak.sample_tree(pids, procs[program].pid) for program, pids in trees.items()}
                samples["sound server"] = soak.sample_tree(self.sound.daemon_pids().values(), None)
                self.soak_record.add(now, samples, soak.other_engines(measured))
                if now >= seconds:
                    break
                log(f"soak: {now / 60:.1f} of {self.soak_minutes:g} min")
                time.sleep(max(0.0, t0 + now + interval - time.monotonic()))
        finally:
            for proc in procs.values():
                self.stop(proc)
        log(f"soak: samples in {path}")

    # --- the whole run
    def run(self):
        self.load_before = os.getloadavg()[0]
        self.start_desktop()
        if "startup" in self.sections:
            self.run_startup()
        if "paint" in self.sections:
            self.paint_rounds()
        if "wayland" in self.sections:
            import wayland_bench
            wayland_bench.run(self)
        if "playback" in self.sections or ("soak" in self.sections and self.soak_minutes > 0):
            import sound_server
            log("starting the sound server")
            self.sound = sound_server.SoundServer(self.desktop).__enter__()  # close() ends it
        if "playback" in self.sections:
            self.playback_rounds()
        if "soak" in self.sections and self.soak_minutes > 0:
            log(f"soak: {self.soak_minutes:g} min")
            self.soak()

    def run_startup(self):
        programs = ["app", "reference", "chromium"]
        log("warm-up (not counted)")
        for program in programs:
            self.cold(program, record=False)
        for i in range(self.runs):
            log(f"round {i + 1}/{self.runs}: cold start and memory")
            for program in programs:
                self.cold(program)
        for i in range(self.runs):
            log(f"round {i + 1}/{self.runs}: idle and second launch")
            self.app_round()
            self.reference_round()
            self.chromium_round()
        log("second launch and cold start under LD_DEBUG=statistics, strace and perf")
        self.diagnosis = self.diagnose_second_launch()
        self.timelines = {}
        if shutil.which("strace"):
            for program in ("app", "reference"):
                with contextlib.suppress(Exception):
                    self.timelines[program] = self.cold_timeline(program)


def google_benchmark(build, repetitions):
    exe = os.path.join(build, "bench", "serve_local_request_bench")
    wait_until_quiet()
    result = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
                             "--benchmark_min_time=0.2"], capture_output=True, text=True, timeout=300)
    data = json.loads(result.stdout)
    per_case = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            per_case.setdefault(b["run_name"], []).append((b["real_time"] * scale, b["cpu_time"] * scale))
    return per_case


def sizes(build):
    stripped = os.path.join(tempfile.mkdtemp(prefix="zelmora-strip-"), "RadioZelmora")
    # The launcher and the GUI module it loads, together.
    exe = 0
    for name in ("RadioZelmora", "RadioZelmora-gui.so"):
        subprocess.run(["strip", "-o", stripped, os.path.join(build, name)], check=True)
        exe += os.path.getsize(stripped)
    ref_stripped = stripped + ".reference"
    subprocess.run(["strip", "-o", ref_stripped, os.path.join(build, "bench", "ReferenceWindow")], check=True)
    ref = os.path.getsize(ref_stripped)
    shutil.rmtree(os.path.dirname(stripped))
    out = subprocess.run([os.path.join(build, "bench", "bundle_size")], capture_output=True, text=True,
                         check=True).stdout
    entries = dict(line.rsplit(" ", 1) for line in out.strip().splitlines())
    return exe, ref, {k: int(v) for k, v in entries.items()}


# --- the table ----------------------------------------------------------------------------------
def verdict(ok):
    if isinstance(ok, str):
        return ok
    return "" if ok is None else ("met" if ok else "**missed**")


def ratio(a, b):
    return None if a is None or b in (None, 0) else a / b


def report(bench, gbench, size_figures, runs):
    r = bench.values
    rows = []

    def row(figure, values, target="", met=None, ratios=""):
        if all(v.startswith(("n/a", "—")) for v in values):
            return  # a section this run left out
        rows.append(f"| {figure} | {values[0]} | {values[1]} | {values[2]} | {ratios} | {target} | {verdict(met)} |")

    cold_first = [median(r(p, "cold_first")) for p in ("app", "reference", "chromium")]
    cold_player = [median(r(p, "cold_player")) for p in ("app", "reference", "chromium")]
    for figure, key, medians in (("Cold start: exec → first station request (ms)¹", "cold_first", cold_first),
                                 ("Cold start: exec → player page request (ms)", "cold_player", cold_player)):
        vs_ref, vs_chr = ratio(medians[0], medians[1]), ratio(medians[0], medians[2])
        floor_vs_chr = ratio(medians[1], medians[2])
        met = None if vs_ref is None or vs_chr is None else \
            f"ref: {verdict(vs_ref <= COLD_VS_REFERENCE)}; Chromium: {verdict(vs_chr < COLD_VS_CHROMIUM)}"
        row(figure, [cell(r(p, key), fmt_ms) for p in ("app", "reference", "chromium")],
            f"≤ {COLD_VS_REFERENCE:.2f}× ref, < {COLD_VS_CHROMIUM}× Chromium", met,
            f"{vs_ref:.2f}× ref, {vs_chr:.2f}× Chromium (ref itself {floor_vs_chr:.2f}×)" if vs_ref and vs_chr else "")

    paint = [median(r(p, "first_paint")) for p in ("app", "reference", "chromium")]
    if any(paint):
        vs_ref = ratio(paint[0], paint[1])
        row("First paint: exec → a frame with the start page's logo on screen (ms)⁵",
            [cell(r(p, "first_paint"), fmt_ms) for p in ("app", "reference", "chromium")],
            f"≤ {PAINT_VS_REFERENCE:.2f}× ref", None if vs_ref is None else vs_ref <= PAINT_VS_REFERENCE,
            (f"{vs_ref:.2f}× ref" if vs_ref else "") +
            (f", {ratio(paint[0], paint[2]):.2f}× Chromium" if paint[0] and paint[2] else ""))

    rss = [median(r(p, "rss")) for p in ("app", "reference", "chromium")]
    over = None if rss[0] is None or rss[1] is None else rss[0] - rss[1]
    row("Host process RSS, player loaded (MiB)", [cell(r(p, "rss"), fmt_mib) for p in ("app", "reference", "chromium")],
        "≤ ref + 5 MiB", None if over is None else over <= RSS_OVER_REFERENCE,
        f"{over / MIB:+.1f} MiB vs ref, {ratio(rss[0], rss[2]):.2f}× Chromium" if over is not None and rss[2] else "")
    pss = [median(r(p, "pss")) for p in ("app", "reference", "chromium")]
    procs = [median(r(p, "processes")) for p in ("app", "reference", "chromium")]
    row("Process tree PSS, player loaded (MiB)",
        [cell(r(p, "pss"), fmt_mib) + (f" · {procs[i]:.0f} proc." if procs[i] else "")
         for i, p in enumerate(("app", "reference", "chromium"))], "", None,
        f"{ratio(pss[0], pss[1]):.2f}× ref, {ratio(pss[0], pss[2]):.2f}× Chromium" if pss[0] and pss[1] and pss[2] else "")

    second = median(r("app", "second_exit"))
    row("Second launch: exec → exit of the second process (ms)",
        [cell(r("app", "second_exit"), fmt_ms), "— (no single instance)", cell(r("chromium", "second_exit"), fmt_ms) + "²"],
        "median < 25 ms", None if second is None else second < SECOND_LAUNCH_EXIT,
        f"{ratio(second, median(r('chromium', 'second_exit'))):.2f}× Chromium" if second and r("chromium", "second_exit") else "")
    row(f"Second launch onto the shown window: exec → exit ({SHOWN_LAUNCHES} per run, ms)",
        [cell(r("app", "second_exit_shown"), fmt_ms), "—", "—"])
    row("Second launch: exec → window mapped, never shown since a hidden start (ms)",
        [cell(r("app", "second_map_first"), fmt_ms), "—", "—"])
    row("Second launch: exec → window mapped, hidden by closing (ms)",
        [cell(r("app", "second_map_again"), fmt_ms), "—", "—"])

    wake = median(r("app", "idle_wakeups"))
    row(f"Idle, window hidden: host wake-ups per second ({bench.idle_seconds:.0f} s)³",
        [cell(r(p, "idle_wakeups"), lambda v: f"{v:.1f}") for p in ("app", "reference", "chromium")],
        "≤ 1 /s", None if wake is None else wake <= IDLE_WAKEUPS)
    settled = median(r("app", "settled_wakeups"))
    row(f"Idle, window hidden, from {SETTLED_AFTER:.0f} s after the player page: host wake-ups per second "
        f"({bench.idle_seconds:.0f} s)³",
        [cell(r(p, "settled_wakeups"), lambda v: f"{v:.1f}") for p in ("app", "reference")] + ["—"],
        "≤ 1 /s", None if settled is None else settled <= IDLE_WAKEUPS)
    row(f"Idle, window hidden: process tree CPU (% of one core, {bench.idle_seconds:.0f} s)",
        [cell(r(p, "idle_cpu"), lambda v: f"{v * 100:.2f}") for p in ("app", "reference", "chromium")])

    exe, ref_exe, bundle = size_figures or (0, 0, {"total": 0})
    if size_figures:
        row("Stripped executable + GUI module (KiB)", [f"**{exe / 1024:.0f}**", f"{ref_exe / 1024:.0f}", "—"],
            "< 1.5 MiB", exe < STRIPPED_SIZE)
        row("Bundle: compressed entries (KiB)",
            [f"**{bundle['total'] / 1024:.1f}** (" + ", ".join(f"{k} {v / 1024:.1f}" for k, v in bundle.items()
                                                            if k != 'total') + ")", "same bundle", "—"])
    for name, samples in gbench.items():
        wall = [w for w, _ in samples]
        cpu = [c for _, c in samples]
        path = "/" + name.split("/", 1)[1].replace("_", ".", 1) if "/" in name else name
        row(f"serve_local_request {path} per call (µs of CPU; wall median {statistics.median(wall) * 1e6:.1f})⁴",
            [cell(cpu, lambda v: f"{v * 1e6:.1f}"), "same code", "—"])

    if rows:
        print_startup_table(rows, runs)
    if any(r(p, "play_cpu") or r(p, "play_unlinked") for p in ("app", "reference", "floor", "chromium")) or \
            getattr(bench, "soak_record", None):
        playback_table(bench)
    import wayland_bench
    wayland_bench.print_table(bench)
    print_diagnosis(bench, r)


def print_startup_table(rows, runs):
    print(f"\n### Radio Zelmora desktop benchmarks ({runs} runs each; median **bold**, (min–max))\n")
    print("| Figure | Radio Zelmora | Reference (engine floor) | Chromium --app | Ratios | Target | |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print("¹ Radio Zelmora and the reference: the start page's `/api/health` probe. Chromium has no start page: "
          "its first request to the station is the player page itself.  ")
    print("² Chromium's second launch hands its command line to the running browser, which opens a second "
          "app window.  ")
    print("³ Voluntary + involuntary context switches of all the host process's threads.  ")
    print("⁴ Google Benchmark; Debian's libbenchmark warns that it was built without NDEBUG (timing code only).  ")
    print(f"⁵ {min(runs, PAINT_ROUNDS)} runs. The station holds its health answer back meanwhile, so the start page "
          "stays up. Chromium has no start page: its figure is the first frame of the player page (its background "
          "over the window's middle).")
    print()


def print_diagnosis(bench, r):
    for (program, title), (figure, when) in itertools.product(
            (("app", "Radio Zelmora"), ("reference", "the reference")),
            (("idle", ""), ("settled", f", from {SETTLED_AFTER:.0f} s after the player page"))):
        merged = {}
        for t in r(program, f"{figure}_threads"):
            for name, rate in t.items():
                merged.setdefault(name, []).append(rate)
        if merged:
            # Over the rounds; a round in which a thread stayed asleep counts as zero.
            rounds = len(r(program, f"{figure}_threads"))
            busiest = sorted(((sum(v) / rounds, name) for name, v in merged.items()), reverse=True)[:6]
            print(f"Idle wake-ups per second by thread of {title}'s host process{when} (mean over rounds): " +
                  ", ".join(f"{name} {rate:.2f}" for rate, name in busiest) + "  ")
    d = getattr(bench, "diagnosis", {})
    if d:
        print("Second launch, where the time goes:")
        if d.get("link_floor"):
            print(f"- what the launcher avoids: exec → exit of an empty `main()` linked against the GUI module's "
                  f"{d.get('libraries', '?')} libraries (bench/link_floor): median {fmt_ms(median(d['link_floor']))} ms "
                  f"({fmt_ms(min(d['link_floor']))}–{fmt_ms(max(d['link_floor']))}); of a program linked "
                  f"against the C++ runtime only: {median(d['thin_floor']) * 1000:.1f} ms")
        if "symbol_relocations" in d:
            print(f"- LD_DEBUG=statistics: {d['symbol_relocations']:.0f} symbol relocations and "
                  f"{d.get('relative_relocations', 0):.0f} relative ones; relocation is "
                  f"{d.get('relocation_share', 0):.0f}% of the loader's time")
        if d.get("perf"):
            print("- perf, share of the second launch's CPU samples: " +
                  ", ".join(f"{k} {v:.0f}%" for k, v in d["perf"].items()))
        if d.get("strace"):
            print("- strace (seccomp-filtered) timeline: " +
                  ", ".join(f"{k} {v:.1f} ms" for k, v in d["strace"].items()))
    for program, timeline in getattr(bench, "timelines", {}).items():
        if timeline:
            name = "Radio Zelmora" if program == "app" else "the reference"
            print(f"Cold start of {name} under strace (slower than untraced): " +
                  ", ".join(f"{k} {v:.0f} ms" for k, v in timeline.items()))
    load = os.getloadavg()
    print(f"\nMachine: {os.cpu_count()} CPUs; load average {bench.load_before:.1f} at the start, "
          f"{load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end. Each timed start waits for the CPUs to be "
          f"at least 75% idle; {len(BUSY_STARTS)} started on a busier machine after waiting 20 s.")


def playback_table(bench):
    import process_roles
    import radio_stream
    import soak
    r = bench.values
    programs = ("app", "reference", "floor", "chromium")
    titles = ("Radio Zelmora", "the reference", "the floor", "Chromium")
    rows = []

    def row(figure, values, ratios="", target="", met=None):
        rows.append(f"| {figure} | " + " | ".join(values) + f" | {ratios} | {target} | {verdict(met)} |")

    def percent(v):
        return f"{v * 100:.2f}"

    cpu = [median(r(p, "play_cpu")) for p in programs]
    if any(cpu):
        met = None
        if cpu[0] and cpu[1] and cpu[3]:
            met = (f"ref: {verdict(cpu[0] <= PLAYBACK_CPU_VS_REFERENCE * cpu[1])}; "
                   f"Chromium: {verdict(cpu[0] <= PLAYBACK_VS_CHROMIUM * cpu[3])}")
        row(f"Process tree CPU (% of one core, {bench.playback_seconds:.0f} s)",
            [cell(r(p, "play_cpu"), percent) for p in programs],
            ", ".join(f"{ratio(cpu[0], cpu[i]):.2f}× {name}" for i, name in ((1, "ref"), (3, "Chromium"), (2, "floor"))
                      if cpu[0] and cpu[i]),
            f"≤ {PLAYBACK_CPU_VS_REFERENCE}× ref, ≤ {PLAYBACK_VS_CHROMIUM}× Chromium", met)
        for role, figure in (("host", "host process (floor: gst-launch-1.0; Chromium: browser)"),
                             ("web", "web content (WebKitWebProcess; Chromium: renderers)"),
                             ("network", "network (WebKitNetworkProcess; Chromium: network service)"),
                             ("other", "others (Chromium: GPU, audio service, zygotes …)")):
            row(f"· of which {figure}",
                [cell([d.get(role, 0) for d in r(p, "play_cpu_by_role")], percent)
                 if any(role in d for d in r(p, "play_cpu_by_role")) else "—" for p in programs])
        sound = [[sum(d.values()) for d in r(p, "play_sound_cpu")] for p in programs]
        row("Sound server CPU meanwhile (pipewire + pipewire-pulse + wireplumber, % of one core)⁵",
            [cell(values, percent) for values in sound],
            ", ".join(f"{ratio(median(sound[0]), median(sound[i])):.2f}× {name}"
                      for i, name in ((1, "ref"), (3, "Chromium")) if median(sound[0]) and median(sound[i])))
        row("Latency the stream asks of the sound server (node.latency)",
            [", ".join(sorted({v for values in r(p, "play_latency") for v in values})) or "n/a" for p in programs])
        row("Process tree wake-ups per second¹",
            [cell(r(p, "play_wakeups"), lambda v: f"{v:.0f}") for p in programs])
        pss = [median(r(p, "play_pss")) for p in programs]
        procs = [median(r(p, "play_processes")) for p in programs]
        row("Process tree PSS (MiB)",
            [cell(r(p, "play_pss"), fmt_mib) + (f" · {procs[i]:.0f} proc." if procs[i] else "")
             for i, p in enumerate(programs)],
            ", ".join(f"{ratio(pss[0], pss[i]):.2f}× {name}" for i, name in ((3, "Chromium"), (2, "floor"), (1, "ref"))
                      if pss[0] and pss[i]),
            f"≤ {PLAYBACK_VS_CHROMIUM}× Chromium",
            None if not (pss[0] and pss[3]) else pss[0] <= PLAYBACK_VS_CHROMIUM * pss[3])
        row("Stream received, × real time² · media clock, × real time³",
            [(cell(r(p, "play_stream"), lambda v: f"{v:.2f}") + " · " +
              cell(r(p, "play_clock"), lambda v: f"{v:.2f}")) if r(p, "play_stream") else "n/a" for p in programs])

    record = getattr(bench, "soak_record", None)
    samples = record.samples if record else []
    window = soak.in_window(samples, bench.soak_window_minutes * 60)
    if len(window) >= 3:
        def slope_cell(tree, figure):
            points = soak.series(window, tree, figure)
            slope = soak.fit_per_hour(points)
            if slope is None:
                return "n/a"
            return (f"**{slope / MIB:+.1f}** (median slope {soak.median_slope_per_hour(points) / MIB:+.1f}; "
                    f"{points[0][1] / MIB:.1f} → {points[-1][1] / MIB:.1f} MiB)")
        slope = soak.fit_per_hour(soak.series(window, "app", "private"))
        row("Private memory growth while playing hidden, fitted line (MiB per hour)⁴",
            [slope_cell("app", "private"), "—", "—", slope_cell("chromium", "private")], "", "≤ 2 MiB/h",
            None if slope is None else slope <= GROWTH_PER_HOUR)
        if all("dirty" in process for sample in window for process in sample["trees"].get("app", {}).values()):
            row("Private dirty memory growth, the same fit (MiB per hour)⁴",
                [slope_cell("app", "dirty"), "—", "—", slope_cell("chromium", "dirty")])
        row("PSS growth, the same fit (MiB per hour)⁴", [slope_cell("app", "pss"), "—", "—", slope_cell("chromium", "pss")])

    rounds = max((len(r(p, "play_cpu")) + len(r(p, "play_unlinked")) for p in programs), default=0)
    loads = [v for p in programs for v in r(p, "playback_load")]
    if rounds:
        print(f"\n### Playing the stream with the window hidden ({rounds} interleaved rounds of "
              f"{bench.playback_seconds:.0f} s each, the order rotated every round; median **bold**, (min–max))\n")
    else:
        print(f"\n### Playing the stream with the window hidden for {bench.soak_minutes:g} minutes\n")
    print(f"Stream: endless chained Ogg/Opus, {radio_stream.BITRATE // 1000} kbit/s stereo 48 kHz pink noise, from the "
          f"loopback station with no length (Connection: close), a {radio_stream.BURST_SECONDS:g} s burst then a chunk "
          f"every {radio_stream.SEND_INTERVAL * 1000:.0f} ms; the page plays it with `<audio autoplay>`. "
          f"Audio sink: {bench.sound.describe() if bench.sound else 'none'}, the default sink. WebKitGTK's "
          "`autoaudiosink` and the floor's (`gst-launch-1.0 playbin`) pick `pulsesink`, Chromium plays through "
          "libpulse; a measurement counts only while the tree's stream is linked to the sink.\n")
    print("| Figure | Radio Zelmora | Reference (engine floor) | GStreamer playbin (decoder floor) | Chromium --app | "
          "Ratios | Target | |")
    print("|---|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    if rounds:
        print("¹ Voluntary + involuntary context switches of every thread of every process of the tree.  ")
        print("² Bytes the station sent over the measurement ÷ the stream's bitrate: a player that stops reading "
              "gets less once its buffers are full.  ")
        print("³ The page's own `currentTime` over the measurement (its reports every 10 s of media): 1.00 is "
              "playing. n/a for the floor, which has no page.  ")
    if samples:
        span = samples[-1]["t"] - window[0]["t"] if window else 0
        which = (f"all {len(window)} samples ({span / 60:.0f} min; the soak is no longer than the "
                 f"{bench.soak_window_minutes:g}-min window)" if len(window) == len(samples) else
                 f"the last {bench.soak_window_minutes:g} min: {len(window)} of {len(samples)} samples, minute "
                 f"{window[0]['t'] / 60:.0f} to {window[-1]['t'] / 60:.0f}")
        print(f"⁴ Ours and Chromium's play side by side for {bench.soak_minutes:g} min, a sample every "
              f"{bench.soak_interval:.0f} s; least squares over {which}. Private memory is Private_Clean + "
              "Private_Dirty of smaps_rollup, summed over the tree: the growth is judged on it, since PSS also "
              "moves when other processes map or drop the same libraries. Private memory moves too when the last "
              "other process mapping a library ends (its pages turn private, clean): the dirty part alone is "
              "untouched by that. The median slope (Theil–Sen) beside it "
              "shrugs off a sample caught in one of the web process's short spikes, which can swing the fitted line "
              "by several MiB per hour when it falls near the window's ends.  ")
    if rounds:
        print("⁵ The ticks of the sound server's three processes over the program's measurement: the work its "
              "playing causes there.  ")
    for p, title in zip(programs, titles):
        if r(p, "play_unlinked"):
            print(f"Not measured: {len(r(p, 'play_unlinked'))} round(s) of {title}, whose stream was not linked "
                  f"to the sink.  ")
    def largest_medians(seen):
        """(median, name) over rounds of {name: value} readings, largest first; a missing name is 0."""
        names = {n for d in seen for n in d}
        return sorted(((statistics.median(d.get(n, 0) for d in seen), n) for n in names), reverse=True)

    for p, title in zip(programs, titles):
        seen = r(p, "play_cpu_by_kind")
        if seen:
            print(f"CPU by process of {title}, playing (% of one core, median): " +
                  ", ".join(f"{n} {v * 100:.2f}" for v, n in largest_medians(seen)) + "  ")
    for p, title in zip(programs, titles):
        seen = r(p, "play_sound_cpu")
        if seen:
            names = sorted({n for d in seen for n in d})
            print(f"Sound server CPU while {title} plays (% of one core, median): " +
                  ", ".join(f"{n} {statistics.median(d.get(n, 0) for d in seen) * 100:.2f}" for n in names) + "  ")
    for p, title in zip(programs, titles):
        seen = r(p, "play_pss_by_process")
        if seen:
            print(f"PSS by process of {title}, playing (MiB, median): " +
                  ", ".join(f"{n} {v / MIB:.1f}" for v, n in largest_medians(seen)[:6]) + "  ")
    if len(window) >= 3:
        for tree, title in (("app", "Radio Zelmora"), ("chromium", "Chromium"), ("sound server", "the sound server")):
            cells = []
            for kind in soak.kinds(window, tree):
                parts = []
                for figure in ("private", "dirty", "pss"):
                    points = soak.series(window, tree, figure, kind)
                    slope = soak.fit_per_hour(points)
                    parts.append(f"{figure} {points[0][1] / MIB:.1f} → {points[-1][1] / MIB:.1f}" +
                                 (f" ({slope / MIB:+.2f}/h)" if slope is not None else ""))
                cells.append(f"{kind}: " + ", ".join(parts))
            if cells:
                print(f"Memory over the soak's window by process of {title} (MiB, first → last sample, fitted "
                      "slope): " + "; ".join(cells) + "  ")
        for program in getattr(bench, "soak_unlinked", []):
            print(f"During the soak, {titles[programs.index(program)]}'s stream was not linked to the sink.  ")
        print(f"Other engine processes on the machine during the soak (outside the two trees): "
              f"{soak.others_summary(samples)}.  ")
        print(f"The soak's samples: {record.path}")
    if loads:
        print(f"\nLoad average when each playback measurement began: {min(loads):.1f}–{max(loads):.1f}.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--playback", type=float, default=30.0, help="seconds of each playback measurement")
    parser.add_argument("--soak", type=float, default=60.0, help="minutes of the memory soak (0: none)")
    parser.add_argument("--soak-window", type=float, default=SOAK_WINDOW_MINUTES,
                        help="the soak's growth is fitted over its last MINUTES (all of it when shorter)")
    parser.add_argument("--sections", default="startup,paint,playback,soak,wayland",
                        help="which of startup (the cold start, idle and second-launch rows), paint, playback, soak, "
                             "wayland (cold start and first paint on headless sway)")
    parser.add_argument("--quick", action="store_true",
                        help="a few minutes: 1 run, 5 s idle, 20 s playback, a 3-minute soak")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.idle, args.playback, args.soak = 1, 5.0, 20.0, 3.0
    sections = tuple(args.sections.split(","))
    build = os.path.abspath(args.build)
    os.environ["ZELMORA_EXE"] = os.path.join(build, "RadioZelmora")

    started = time.monotonic()
    gbench, size_figures = {}, None
    if "startup" in sections:
        log("serve_local_request (Google Benchmark)")
        gbench = google_benchmark(build, args.runs)
        size_figures = sizes(build)
    bench = Bench(build, args.runs, args.idle, args.playback, args.soak, sections, args.soak_window)
    try:
        bench.run()
    finally:
        bench.close()
    report(bench, gbench, size_figures, args.runs)
    log(f"benchmarks took {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
