"""Cold start and first paint on a Wayland compositor: the program and the engine's floor
(bench/reference) on the integration harness's headless sway, beside the X11 figures of the same run.

run_bench.py calls `run(bench)` for its `wayland` section and `print_table(bench)` when it reports.
The rounds share the X11 desktop's station (one station holds the port); the compositor, its
session bus and its panel's tray watcher are this section's own and end with it.
"""
import os
import re
import subprocess
import sys
import time

PROGRAMS = ("app", "reference")
# Wayland figures are recorded under these names, beside the X11 section's.
PROBE, PLAYER, PAINT = "sway_cold_first", "sway_cold_player", "sway_first_paint"
# The probe's blind spell per paint round: the longest time between a frame it read and its next copy
# request reaching the compositor. A frame in that spell is read at the next frame instead.
BLIND = "sway_probe_blind"
# How long the station holds its health answer back during a paint round (as the X11 rounds do).
HEALTH_DELAY = 8.0


def measures(bench):
    """run_bench's module, whichever name it runs under (__main__ as a script): its helpers and
    thresholds, and its record of timed starts on a busy machine."""
    return sys.modules[type(bench).__module__]


class WaylandRounds:
    def __init__(self, bench):
        import sway
        self.bench = bench
        self.measures = measures(bench)
        self.probe = os.path.join(bench.build, "bench", "wayland_paint_probe")
        # The X11 desktop's station serves both desktops: a second one could not claim the port.
        self.station = bench.desktop.station
        self.desktop = sway.SwayDesktop(station=False)
        try:
            from tray_host import TrayHost
            # A panel's tray watcher, as beside the X11 rounds.
            self.tray_host = TrayHost(self.desktop)
            self.tray_host.start_watcher()
        except BaseException:
            self.desktop.close()
            raise

    def close(self):
        self.tray_host.close()
        self.desktop.close()

    def launch(self, program):
        """The program, shown, as a first launch on this compositor: a Wayland client, no X display."""
        env, root = self.measures.first_launch_env(self.desktop)
        if "DISPLAY" in env or env.get("GDK_BACKEND") != "wayland":
            raise RuntimeError("the Wayland rounds' environment would let GTK choose X11")
        self.station.clear()
        started = time.monotonic()
        proc = subprocess.Popen(self.bench.argv(program, False, root), env=env, cwd=root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.bench.live.append(proc)
        return proc, started

    def windows_of(self, pid):
        """The process's windows in the compositor's tree, as (shell, rect)."""
        found = []

        def walk(node):
            if node.get("pid") == pid:
                found.append((node.get("shell"), node.get("rect")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.desktop.swaymsg("-t", "get_tree"))
        return found

    def stop(self, proc):
        self.bench.stop(proc)
        # Gone from the compositor too, before the next round's probe looks at the output.
        self.bench.harness.wait_for(lambda: not self.windows_of(proc.pid), 20, what="the window to go")

    def cold(self, program, record=True):
        self.measures.wait_until_quiet()
        proc, started = self.launch(program)
        try:
            first = self.bench.first_request(started, "/api/health") - started
            player = self.bench.first_request(started, "/", "app=desktop") - started
            # The window is the compositor's own client's: sway runs without Xwayland.
            windows = self.bench.harness.wait_for(lambda: self.windows_of(proc.pid), 20, what=f"{program}'s window")
            if any(shell != "xdg_shell" for shell, _ in windows):
                raise RuntimeError(f"{program} is not a Wayland client: {windows}")
        finally:
            self.stop(proc)
        if record:
            self.bench.add(program, PROBE, first)
            self.bench.add(program, PLAYER, player)

    def first_paint(self, program):
        m = self.measures
        watcher = subprocess.Popen([self.probe, m.LOGO_RED, str(m.LOGO_PIXELS)], env=self.desktop.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out = ""
        try:
            if watcher.stdout.readline().strip() != "ready":
                raise RuntimeError(f"wayland_paint_probe did not start: {watcher.stderr.read()[:500]}")
            m.wait_until_quiet()
            proc, started = self.launch(program)
            try:
                out, _ = watcher.communicate(timeout=95)
                # The probe looks at the output's middle: the window must be centred on it.
                width = self.desktop.screen_size()[0]
                for _, rect in self.windows_of(proc.pid):
                    if abs(rect["x"] + rect["width"] / 2 - width / 2) > 8:
                        raise RuntimeError(f"{program}'s window is not centred on the output: {rect}")
            finally:
                self.stop(proc)
        finally:
            if watcher.poll() is None:
                watcher.kill()
                watcher.communicate()
        match = re.search(r"painted ([0-9.]+) (\w+) frames \d+ gap_ms [0-9.]+ blind_ms ([0-9.]+)", out)
        if not match:
            m.log(f"{program}: no first paint seen on sway (probe exit {watcher.returncode})")
        self.bench.add(program, PAINT, float(match.group(1)) - started if match else None)
        if match:
            self.bench.add(program, BLIND, float(match.group(3)) / 1000)
            self.bench.wayland_clock = match.group(2)

    def run(self):
        log = self.measures.log
        mode = self.desktop.swaymsg("-t", "get_outputs")[0]["current_mode"]
        self.bench.wayland_output = f"{mode['width']}×{mode['height']} at {mode['refresh'] / 1000:g} Hz"
        self.bench.wayland_version = self.desktop.swaymsg("-t", "get_version")["human_readable"]
        log("sway: warm-up (not counted)")
        for program in PROGRAMS:
            self.cold(program, record=False)
        for i in range(self.bench.runs):
            log(f"sway round {i + 1}/{self.bench.runs}: cold start")
            for program in PROGRAMS:
                self.cold(program)
        # The station holds its health answer back: the start page stays on screen meanwhile.
        self.station.health_delay = HEALTH_DELAY
        try:
            for i in range(self.bench.runs):
                log(f"sway round {i + 1}/{self.bench.runs}: first paint")
                for program in PROGRAMS:
                    self.first_paint(program)
        finally:
            self.station.health_delay = 0.0


def run(bench):
    try:
        rounds = WaylandRounds(bench)
        try:
            rounds.run()
        finally:
            rounds.close()
    except Exception as e:  # the other sections' tables still print
        bench.wayland_error = str(e)
        measures(bench).log(f"the Wayland rounds stopped: {e}")


def print_table(bench):
    m = measures(bench)
    cell, fmt_ms, median, ratio = m.cell, m.fmt_ms, m.median, m.ratio
    r = bench.values
    error = getattr(bench, "wayland_error", None)
    if not any(r(p, PROBE) or r(p, PAINT) for p in PROGRAMS) and not error:
        return

    def ratio_cell(app, ref):
        value = ratio(median(app), median(ref))
        return f"{value:.2f}×" if value else "—"

    def pair(app, ref):
        if not app and not ref:
            return ["—", "—", "—"]
        return [cell(app, fmt_ms), cell(ref, fmt_ms), ratio_cell(app, ref)]

    rows = []
    for figure, sway_key, x11_key in (("Exec → the start page's `/api/health` probe (ms)", PROBE, "cold_first"),
                                      ("Exec → player page request (ms)", PLAYER, "cold_player"),
                                      ("Exec → first paint: a frame with the start page's logo (ms)¹", PAINT,
                                       "first_paint")):
        cells = pair(r("app", sway_key), r("reference", sway_key)) + \
            pair(r("app", x11_key), r("reference", x11_key))
        rows.append(f"| {figure} | " + " | ".join(cells) + " |")
    print(f"\n### Cold start on headless sway ({bench.runs} runs each, interleaved, after a warm-up; "
          "median **bold**, (min–max))\n")
    print("| Figure | Radio Zelmora, sway | Reference, sway | app/ref, sway | Radio Zelmora, X11 | Reference, X11 | "
          "app/ref, X11 |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    blind = r("app", BLIND) + r("reference", BLIND)
    clock = getattr(bench, "wayland_clock", "presented")
    print(f"sway {getattr(bench, 'wayland_version', '?')}, one headless output "
          f"({getattr(bench, 'wayland_output', '?')}), pixman renderer, no Xwayland: both programs run as Wayland "
          "clients (GDK_BACKEND=wayland, no DISPLAY), each window checked to be an xdg-shell surface, centred on the "
          "output. The X11 columns are the same run's Xvfb + openbox figures (— when those sections did not run; "
          f"their first paint has at most {m.PAINT_ROUNDS} rounds).  ")
    print("¹ The station holds its health answer back meanwhile, so the start page stays up. Method: "
          "bench/wayland_paint_probe asks the compositor, over wlroots' screen-copy protocol with damage, for "
          "every frame that changes the output and counts the logo's red (≥ "
          f"{m.LOGO_PIXELS} pixels) in a 160-pixel band down the output's middle, where sway "
          "centres a floating window; the time is "
          + ("the compositor's presentation time of that frame (CLOCK_MONOTONIC)" if clock == "presented"
             else "when the probe received that frame") +
          ". Resolution: one output frame. Each copy waits for the next frame that changes the output; a frame "
          "that comes while the probe is between two copies is read at the frame after it. The probe's longest "
          "such spell in a round: "
          + (f"median {median(blind) * 1000:.1f} ms, at most {max(blind) * 1000:.1f} ms" if blind else "n/a") + ".")
    if error:
        print(f"\nThe rounds on sway stopped early: {error}")
    print()
