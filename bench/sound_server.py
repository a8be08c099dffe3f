"""A private PipeWire sound server for the bench: pipewire, wireplumber and pipewire-pulse on a
runtime folder of their own, with one null sink every player plays into.

    with SoundServer(desktop) as sound:
        env.update(sound.env)            # names the server: each launch has an XDG_RUNTIME_DIR of its own
        sound.streams_linked(pids)       # which of those processes play into the sink

Every process it starts ends with it (and with the bench, however that ends: the desktop's reaper).
"""
import ctypes
import json
import os
import subprocess
import tempfile
import time

SINK = "zelmora-bench-null"
DAEMONS = ("pipewire", "wireplumber", "pipewire-pulse")


class SoundServerError(RuntimeError):
    pass


def linked_streams(dump, sink=SINK):
    """{client pid: [stream node ids]} of the playback streams with an active link into the sink,
    from pw-dump's objects."""
    nodes = {o["id"]: (o.get("info") or {}).get("props", {}) for o in dump if o.get("type") == "PipeWire:Interface:Node"}
    sink_ids = {i for i, props in nodes.items() if props.get("node.name") == sink}
    found = {}
    for o in dump:
        info = o.get("info") or {}
        if o.get("type") != "PipeWire:Interface:Link" or info.get("input-node-id") not in sink_ids:
            continue
        if info.get("state") != "active":
            continue
        props = nodes.get(info.get("output-node-id"), {})
        if props.get("media.class") == "Stream/Output/Audio" and "application.process.id" in props:
            found.setdefault(int(props["application.process.id"]), set()).add(info["output-node-id"])
    return {pid: sorted(ids) for pid, ids in found.items()}


class SoundServer:
    def __init__(self, desktop, timeout=30.0):
        self.desktop = desktop
        self.sink = SINK
        self.timeout = timeout
        self.runtime = tempfile.mkdtemp(prefix="sound-", dir=desktop.tmp)
        os.chmod(self.runtime, 0o700)
        self.procs = {}
        # What a client needs: the launches' XDG_RUNTIME_DIR is their own, not the server's.
        self.env = {"PULSE_SERVER": f"unix:{self.runtime}/pulse/native", "PIPEWIRE_RUNTIME_DIR": self.runtime}
        self.daemon_env = {**desktop.env, "XDG_RUNTIME_DIR": self.runtime, "PIPEWIRE_RUNTIME_DIR": self.runtime}
        self.version = None
        self.rate = self.quantum = None

    # --- start and end
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self.version = self._run(["pipewire", "--version"]).splitlines()[-1].split()[-1]
        self._spawn("pipewire")
        self._wait(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), "pipewire's socket")
        self._spawn("wireplumber")
        self._spawn("pipewire-pulse")
        self._run(["pw-cli", "create-node", "adapter",
                   "{ factory.name=support.null-audio-sink node.name=" + SINK + " node.description=\"Bench null "
                   "sink\" media.class=Audio/Sink audio.position=[FL FR] object.linger=true }"])
        sink = self._wait(lambda: self._node_id(SINK), f"the sink {SINK}")
        # wpctl writes to wireplumber's "default" metadata, which exists once wireplumber is up.
        self._wait(lambda: self._metadata("default") is not None, "wireplumber's default metadata")
        self._run(["wpctl", "set-default", str(sink)])
        self._wait(lambda: self._default_sink() == SINK, f"{SINK} as the default sink")
        self._wait(self._pulse_answers, "pipewire-pulse to answer")
        props = self._wait(self._core_props, "the graph's clock settings")
        self.rate = props["default.clock.rate"]
        self.quantum = tuple(props.get(f"default.clock.{k}") for k in ("quantum", "min-quantum", "max-quantum"))

    def close(self):
        for name in reversed(list(self.procs)):
            self.desktop.end(self.procs.pop(name))

    def _spawn(self, name):
        log = open(os.path.join(self.runtime, f"{name}.log"), "wb")
        try:
            self.procs[name] = self.desktop.spawn([name], env=self.daemon_env, stdout=log, stderr=log)
        finally:
            log.close()

    def _log_tail(self):
        tails = []
        for name in self.procs:
            with open(os.path.join(self.runtime, f"{name}.log"), errors="replace") as f:
                tails.append(f"{name}: " + " | ".join(f.read().strip().splitlines()[-5:]))
        return "; ".join(tails)

    def _wait(self, predicate, what):
        deadline = time.monotonic() + self.timeout
        while True:
            for name, proc in self.procs.items():
                if proc.poll() is not None:
                    raise SoundServerError(f"{name} exited with {proc.returncode} while waiting for {what}: "
                                           f"{self._log_tail()}")
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise SoundServerError(f"timed out after {self.timeout:.0f} s waiting for {what}: {self._log_tail()}")
            time.sleep(0.1)

    def _run(self, argv):
        try:
            result = subprocess.run(argv, env=self.daemon_env, capture_output=True, text=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise SoundServerError(f"{argv[0]}: {e}") from e
        if result.returncode != 0:
            raise SoundServerError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()[-500:]}")
        return result.stdout

    # --- what the graph holds
    def _dump(self):
        try:
            return json.loads(self._run(["pw-dump"]))
        except (SoundServerError, ValueError):
            return []

    def _core_props(self):
        for o in self._dump():
            props = (o.get("info") or {}).get("props", {})
            if o.get("type") == "PipeWire:Interface:Core" and "default.clock.rate" in props:
                return props
        return None

    def _node_id(self, name):
        for o in self._dump():
            if o.get("type") == "PipeWire:Interface:Node" and (o.get("info") or {}).get("props", {}).get("node.name") == name:
                return o["id"]
        return None

    def _metadata(self, name):
        for o in self._dump():
            if o.get("type") == "PipeWire:Interface:Metadata" and (o.get("props") or {}).get("metadata.name") == name:
                return o
        return None

    def _default_sink(self):
        for entry in (self._metadata("default") or {}).get("metadata") or []:
            if entry.get("key") == "default.audio.sink":
                value = entry.get("value")
                return value.get("name") if isinstance(value, dict) else None
        return None

    def _pulse_answers(self):
        """A playback stream through the pulse server, opened and closed: the server a client meets."""
        try:
            simple = ctypes.CDLL("libpulse-simple.so.0")
        except OSError as e:
            raise SoundServerError(f"libpulse-simple: {e}") from e

        class SampleFormat(ctypes.Structure):
            _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

        simple.pa_simple_new.restype = ctypes.c_void_p
        simple.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                         ctypes.c_char_p, ctypes.POINTER(SampleFormat), ctypes.c_void_p,
                                         ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        simple.pa_simple_free.argtypes = [ctypes.c_void_p]
        sample_format = SampleFormat(3, 48000, 2)  # PA_SAMPLE_S16LE
        error = ctypes.c_int(0)
        stream = simple.pa_simple_new(self.env["PULSE_SERVER"].encode(), b"bench-probe", 1, None, b"probe",
                                      ctypes.byref(sample_format), None, None, ctypes.byref(error))  # 1: PA_STREAM_PLAYBACK
        if not stream:
            return False
        simple.pa_simple_free(stream)
        return True

    # --- during a measurement
    def daemon_pids(self):
        """{daemon name: pid} of the server's processes that are still running."""
        return {name: proc.pid for name, proc in self.procs.items() if proc.poll() is None}

    def streams_linked(self, pids):
        """{pid: stream node ids} of those of `pids` whose playback streams are linked to the sink."""
        linked = linked_streams(self._dump())
        return {pid: nodes for pid, nodes in linked.items() if pid in set(pids)}

    def stream_latency(self, pids):
        """The latencies the processes' streams ask the graph for (node.latency, e.g. "1024/48000")."""
        wanted, found = set(pids), set()
        for o in self._dump():
            props = (o.get("info") or {}).get("props", {})
            if props.get("media.class") == "Stream/Output/Audio" and \
                    int(props.get("application.process.id", -1)) in wanted and props.get("node.latency"):
                found.add(props["node.latency"])
        return sorted(found)

    def describe(self):
        quantum, least, most = self.quantum
        return (f"PipeWire {self.version}'s null sink `{SINK}` through pipewire-pulse, with wireplumber (graph at "
                f"{self.rate} Hz; quantum {quantum} by default, {least}–{most} as the streams ask)")
