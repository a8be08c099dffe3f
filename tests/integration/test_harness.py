"""The harness itself: what a test process starts ends with it, even when it is killed outright (as
CTest does on a timeout), so that no desktop, bus or program outlives its run."""
import json
import os
import select
import signal
import subprocess
import sys
import unittest

from harness import OutputDrain, Station, end_child, start_child, wait_for
from reaper import session_members

# A test process: a desktop, the program with its engine's processes, a helper window; it reports
# what it started, then waits to be killed.
KILLED_TEST = """
import json, sys, time
from harness import Desktop, wait_for
from reaper import session_members
from sway import SwayDesktop
desktop = {desktop}()
app = desktop.launch()
app.wait_window()
wait_for(lambda: len(session_members(app.proc.session)) > 1, 30, what="the engine's processes")
children = {{{servers}, "dbus-daemon": desktop.bus, "program": app.proc, "helper": {helper}}}
print(json.dumps({{"display": desktop.display, "tmp": desktop.tmp,
                  "sessions": {{name: proc.session for name, proc in children.items()}}}}), flush=True)
time.sleep(600)
"""


def sessions_of(report, *names):
    """{leader pid: start time} of the sessions the killed process reported (JSON keys are text)."""
    return {int(pid): started for name, session in report["sessions"].items() if name in names
            for pid, started in session.items()}


def stale_x_socket(display):
    """Whether the display's socket file is left with nobody listening on it (an X server ended by
    SIGKILL leaves it; -displayfd uses it as the lock)."""
    path = f"/tmp/.X11-unix/X{display.lstrip(':')}"
    with open("/proc/net/unix") as f:
        listening = any(line.split()[-1] == path for line in f if len(line.split()) == 8)
    return os.path.exists(path) and not listening


class KilledTestProcess(unittest.TestCase):
    def test_nothing_it_started_survives_a_sigkill(self):
        for desktop, servers, helper in (
                ("Desktop", '"Xvfb": desktop.xvfb, "openbox": desktop.wm',
                 'desktop.spawn(["xmessage", "a helper window"])'),
                # The compositor runs as another user: the harness must still reach it.
                ("SwayDesktop", '"sway": desktop.compositor, "keyboard": desktop.keyboard',
                 "desktop.open_other_window()")):
            with self.subTest(desktop):
                self.killed_test_leaves_nothing(KILLED_TEST.format(desktop=desktop, servers=servers, helper=helper),
                                                x11=desktop == "Desktop")

    def killed_test_leaves_nothing(self, script, x11):
        test = subprocess.Popen([sys.executable, "-c", script], cwd=os.path.dirname(os.path.abspath(__file__)),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.addCleanup(test.stdout.close)
        self.addCleanup(lambda: (test.kill(), test.wait()))
        # Bounded: the station may wait for the port while another run holds it.
        self.assertTrue(select.select([test.stdout], [], [], 240)[0], "the test process did not start its desktop")
        report = json.loads(test.stdout.readline())
        names = report["sessions"].keys()
        for name in names:
            self.assertTrue(session_members(sessions_of(report, name)), f"{name} is not running")
        self.assertGreater(len(session_members(sessions_of(report, "program"))), 1, "no engine processes to end")

        os.kill(test.pid, signal.SIGKILL)
        test.wait()
        everything = sessions_of(report, *names)
        wait_for(lambda: not session_members(everything), 30, what="every process it started to end")
        wait_for(lambda: not os.path.exists(report["tmp"]), 30, what="its temporary folder to go")
        if x11:  # Xvfb was ended by a signal it cleans up after, not SIGKILL.
            self.assertFalse(stale_x_socket(report["display"]))


class ChildOutput(unittest.TestCase):
    def test_a_chatty_child_never_blocks_and_its_output_is_there_while_another_holds_the_pipe(self):
        # Far more than a pipe holds, and a background process that keeps both pipes open.
        proc = start_child(["sh", "-c", "sleep 600 & head -c 1000000 /dev/zero | tr '\\0' x; echo done >&2"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = OutputDrain(proc.stdout), OutputDrain(proc.stderr)
        self.addCleanup(err.close)
        self.addCleanup(out.close)
        self.addCleanup(end_child, proc, 0)
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(out.text(), "x" * 1000000)
        self.assertEqual(err.text(), "done\n")


class StationPort(unittest.TestCase):
    def test_a_stopped_station_keeps_its_port_from_another_run_until_closed(self):
        mine = Station()
        self.addCleanup(mine.close)
        mine.start()
        mine.stop()  # as a test of "no station" does
        other = subprocess.Popen([sys.executable, "-c", "from harness import Station; Station().start(); print('up')"],
                                 cwd=os.path.dirname(os.path.abspath(__file__)), stdout=subprocess.PIPE)
        self.addCleanup(other.stdout.close)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        # Nothing but time shows that the other run waits; it starts its station within a second when free.
        self.assertFalse(select.select([other.stdout], [], [], 3)[0], "another run's station took the port")
        mine.close()
        self.assertTrue(select.select([other.stdout], [], [], 60)[0], "the other run's station never started")
        self.assertEqual(other.stdout.readline(), b"up\n")


if __name__ == "__main__":
    unittest.main()
