"""The bench's sound server and soak arithmetic: which streams count as playing into the sink, a
server that comes up for a client that names it and leaves nothing behind, a start that fails with
its reason, and the soak's fitting window."""
import os
import pathlib
import subprocess
import sys
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path[:0] = [str(REPO / "bench"), str(REPO / "tests/integration")]

import soak  # noqa: E402
import sound_server  # noqa: E402
from harness import Desktop, wait_for  # noqa: E402

MIB = 1024 * 1024


def node(id, **props):
    return {"id": id, "type": "PipeWire:Interface:Node", "info": {"props": props}}


def link(output, input, state="active"):
    return {"id": 1000 + output * 10 + input, "type": "PipeWire:Interface:Link",
            "info": {"output-node-id": output, "input-node-id": input, "state": state}}


class LinkedStreams(unittest.TestCase):
    def test_only_active_playback_streams_into_the_sink_count(self):
        stream = {"media.class": "Stream/Output/Audio"}
        dump = [
            node(10, **{"node.name": sound_server.SINK, "media.class": "Audio/Sink"}),
            node(11, **{"node.name": "another-sink", "media.class": "Audio/Sink"}),
            node(20, **stream, **{"application.process.id": "100"}),  # into the sink, both channels
            node(21, **stream, **{"application.process.id": "200"}),  # into another sink
            node(22, **stream, **{"application.process.id": "300"}),  # linked, not yet flowing
            node(23, **stream),  # no client process known
            node(24, **{"media.class": "Stream/Input/Audio", "application.process.id": "400"}),
            link(20, 10), link(20, 10), link(21, 11), link(22, 10, "paused"), link(23, 10), link(24, 10),
        ]
        self.assertEqual(sound_server.linked_streams(dump), {100: [20]})


class SoakWindow(unittest.TestCase):
    def test_window_and_slope(self):
        # A tree growing 1 MiB every half hour, sampled once a minute.
        samples = [{"t": m * 60.0, "trees": {"app": {"1": {"kind": "host", "pss": 0, "private": m * MIB // 30}}}}
                   for m in range(61)]
        for window_minutes, soak_minutes, first in ((45, 60, 15), (45, 30, 0), (3, 4, 1)):
            with self.subTest(window=window_minutes, soak=soak_minutes):
                chosen = soak.in_window(samples[:soak_minutes + 1], window_minutes * 60)
                self.assertEqual((chosen[0]["t"], chosen[-1]["t"]), (first * 60, soak_minutes * 60))
        slope = soak.fit_per_hour(soak.series(soak.in_window(samples, 45 * 60), "app", "private"))
        self.assertAlmostEqual(slope / MIB, 2.0, places=2)
        self.assertIsNone(soak.fit_per_hour([(0, 0), (60, 1)]))
        # One sample caught in a 30 MiB spike at the window's end: the median slope holds.
        points = soak.series(soak.in_window(samples, 45 * 60), "app", "private")
        points[-1] = (points[-1][0], points[-1][1] + 30 * MIB)
        self.assertAlmostEqual(soak.median_slope_per_hour(points) / MIB, 2.0, places=1)
        self.assertGreater(soak.fit_per_hour(points) / MIB, 6.0)


class SoundServerLife(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False, station=False)
        self.addCleanup(self.desktop.close)

    def alive(self, pids):
        return [pid for pid in pids if os.path.exists(f"/proc/{pid}") and
                pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] not in "ZX"]

    def test_a_client_that_names_the_server_plays_into_the_sink_and_nothing_outlives_it(self):
        with sound_server.SoundServer(self.desktop) as sound:
            daemons = list(sound.daemon_pids().values())
            self.assertEqual(len(daemons), 3)
            # The client's own runtime folder holds no server: only the environment names it.
            own = self.desktop.tmp + "/client-runtime"
            os.makedirs(own, mode=0o700)
            client = subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "!", "autoaudiosink"],
                                      env={**self.desktop.env, **sound.env, "XDG_RUNTIME_DIR": own},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: sound.streams_linked([client.pid]), 20, what="the client's stream in the sink")
                self.assertEqual(sound.streams_linked([os.getpid()]), {})
            finally:
                client.kill()
                client.wait()
        self.assertEqual(self.alive(daemons), [])

    def test_a_daemon_that_fails_stops_the_start_with_its_reason(self):
        bin_dir = pathlib.Path(self.desktop.tmp) / "bin"
        bin_dir.mkdir()
        (bin_dir / "wireplumber").write_text("#!/bin/sh\necho 'no session manager here' >&2\nexit 3\n")
        (bin_dir / "wireplumber").chmod(0o755)
        self.desktop.env["PATH"] = f"{bin_dir}:{self.desktop.env['PATH']}"
        sound = sound_server.SoundServer(self.desktop, timeout=20)
        with self.assertRaises(sound_server.SoundServerError) as raised:
            sound.__enter__()
        self.assertIn("wireplumber exited with 3", str(raised.exception))
        self.assertIn("no session manager here", str(raised.exception))
        self.assertEqual(sound.daemon_pids(), {})
        self.assertEqual([p for p in self.desktop.procs if p.args[0] in sound_server.DAEMONS], [])


if __name__ == "__main__":
    unittest.main()
