"""Every end that is not a crash takes the one way out and keeps what the page stored: Quit from the
tray, a `--quit` launch, SIGTERM, SIGINT and SIGHUP."""
import json
import os
import re
import signal
import unittest

from harness import DesktopCase, descendants, wait_for
from reaper import start_time
from test_engine import IDENTIFIER, files_containing
from tray_host import QUIT

# Tells the station what the page found from the last run, then stores this run's mark twice: at
# once, and in pagehide, which runs only if the page is closed before its process ends.
STORAGE_SCRIPT = """
fetch('/event/stored', {method: 'POST', body: JSON.stringify({
  load: localStorage.getItem('on-load'), pagehide: localStorage.getItem('on-pagehide')})});
localStorage.setItem('on-load', %(mark)s);
addEventListener('pagehide', function () { localStorage.setItem('on-pagehide', %(mark)s); });
"""


def alive(pid, started):
    """Whether the process that had this pid and start time still runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z" and start_time(pid) == started


def session_processes(session):
    """Pids of the live processes of the session: the program's own leads it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.getsid(int(pid)) == session and alive(int(pid), start_time(int(pid))):
                found.append(int(pid))
        except OSError:
            pass
    return found


class CleanEnd(DesktopCase):
    panel = True

    def setUp(self):
        self.desktop.station.clear()
        self.addCleanup(setattr, self.desktop.station, "player_script", "")

    def start(self, env, mark):
        """A run with the profile in `env` whose page reports what it found, and stores `mark`."""
        station = self.desktop.station
        station.clear()
        station.player_script = STORAGE_SCRIPT % {"mark": json.dumps(mark)}
        app = self.launch(env=env)
        found = json.loads(station.wait_request("/event/stored", 40)[-1]["body"])
        return app, found

    def end_by_quit(self, app):
        self.tray_host.click(self.tray_host.wait_item(app), QUIT)

    def end_by_quit_launch(self, app):
        self.assertEqual(self.launch("--quit").exit_code(), 0)

    def test_each_end_keeps_what_the_page_stored_and_leaves_nothing_running(self):
        d = self.desktop
        def send(*signals):
            return lambda app: [os.kill(app.pid, number) for number in signals]

        ends = (  # name, how, the signals the log names
            ("tray Quit", self.end_by_quit, set()),
            ("--quit", self.end_by_quit_launch, set()),
            ("SIGTERM", send(signal.SIGTERM), {"SIGTERM"}),
            ("SIGINT", send(signal.SIGINT), {"SIGINT"}),
            ("SIGHUP", send(signal.SIGHUP), {"SIGHUP"}),
            # Ctrl+C pressed while a logout's SIGTERM is being answered (the loop may take either
            # first): the end under way goes on.
            ("SIGTERM and SIGINT", send(signal.SIGTERM, signal.SIGINT), {"SIGTERM", "SIGINT"}),
        )
        for name, end, signals in ends:
            with self.subTest(name):
                base = os.path.join(d.tmp, "ends", name.strip("-").replace(" ", "-"))
                env = {"XDG_DATA_HOME": os.path.join(base, "data"), "XDG_CACHE_HOME": os.path.join(base, "cache")}
                mark = f"{name} run"
                app, found = self.start(env, mark)
                self.assertEqual(found, {"load": None, "pagehide": None})
                # Ended a while after it loaded, as a listener would: the engine has written the
                # first value, and the one pagehide stores comes after it.
                profile = os.path.join(base, "data", IDENTIFIER)
                wait_for(lambda: files_containing(profile, mark.encode(), mark.encode("utf-16-le")), 20, interval=0.2,
                         what="the value stored on load on disk")
                engine = wait_for(lambda: {pid: start_time(pid) for pid, comm in descendants(app.pid).items()
                                           if comm.startswith(("WebKitWebProces", "WebKitNetworkPr"))}, 10,
                                  what="the engine's processes")

                end(app)
                code = app.exit_code()
                # The end waited for the engine: nothing of it, or of the program's session, runs on.
                left = [pid for pid, started in engine.items() if alive(pid, started)] + session_processes(app.pid)
                log = app.stderr_text()
                # The next start is a first instance (a launch that handed over loads no page) and
                # finds both values.
                after, found = self.start(env, "next run")
                first_instance = after.alive()
                after.kill()
                self.assertEqual((code, found), (0, {"load": mark, "pagehide": mark}), log)
                self.assertTrue(first_instance, after.stderr_text())
                self.assertEqual(left, [], log)
                # Within its bounds: neither the page nor the engine was cut short.
                self.assertNotRegex(log, "closing the page|ending the browser engine|closing the program")
                # One line for each signal: the first ends the program, any later one is let pass.
                logged = [re.search(r"(SIG[A-Z]+)(: ending as Quit does| while ending)", line)
                          for line in log.splitlines() if "SIG" in line]
                self.assertEqual({m.group(1) for m in logged if m}, signals, log)
                said = [": ending as Quit does"] + [" while ending"] * (len(signals) - 1) if signals else []
                self.assertEqual([m.group(2) if m else None for m in logged], said, log)

    def test_a_page_that_never_finishes_leaving_holds_the_end_only_for_its_bounds(self):
        station = self.desktop.station
        station.player_script = ("fetch('/event/stored', {method: 'POST', body: '{}'});"
                                 "addEventListener('pagehide', function () { for (;;) {} });")
        app = self.launch()
        station.wait_request("/event/stored", 40)
        engine = {pid: start_time(pid) for pid, comm in descendants(app.pid).items() if comm.startswith("WebKit")}
        station.clear()
        os.kill(app.pid, signal.SIGTERM)
        # Made while the end waits for the page: it waits too, then takes the program's place.
        after = self.launch()
        self.assertEqual(app.exit_code(), 0)
        log = app.stderr_text()
        self.assertIn("closing the page: its unload handlers were not done within 2 s", log)
        self.assertIn("ending the browser engine: 1 of its processes still ran after 2 s", log)
        station.wait_request("/event/stored", 40)
        self.assertTrue(after.alive(), after.stderr_text())
        # The hung page's process goes once the program has.
        wait_for(lambda: not any(alive(pid, started) for pid, started in engine.items()), 30,
                 what="the hung page's process to end")


if __name__ == "__main__":
    unittest.main()
