"""An endless radio stream for the loopback station: Ogg/Opus made at bench time with GStreamer's
tools, sent at its own bitrate with no length, as an Icecast-style server does.

Two one-minute files with different serial numbers take turns: back to back they make a chained
Ogg stream (a new logical stream every minute), which players handle as they do a radio's.
"""
import os
import subprocess
import threading
import time

PATH = "/stream.opus"
SECONDS_PER_FILE = 60
BITRATE = 96000       # bits per second, a radio's
BURST_SECONDS = 3.0   # sent at once to a new listener, as a radio server's burst-on-connect
SEND_INTERVAL = 0.25  # then one chunk every quarter second

PLAYER_SCRIPT = """
var audio = document.createElement('audio');
audio.autoplay = true;
audio.src = '%s';
var reported = 0;
audio.addEventListener('playing', function () { fetch('/event/playing', {method: 'POST'}); });
audio.addEventListener('error', function () {
  fetch('/event/error?code=' + (audio.error ? audio.error.code : 0), {method: 'POST'});
});
// The position now and then, so the bench can tell playing from stalled (as rarely as it is useful).
audio.addEventListener('timeupdate', function () {
  if (audio.currentTime - reported >= 10) {
    reported = audio.currentTime;
    fetch('/event/position?t=' + Math.floor(audio.currentTime), {method: 'POST'});
  }
});
document.body.appendChild(audio);
""" % PATH


def make_files(folder):
    """Encodes the two files (pink noise, 48 kHz stereo, Opus at BITRATE); returns their bytes."""
    blobs = []
    for name in ("a", "b"):
        path = os.path.join(folder, f"stream-{name}.opus")
        subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", "wave=pink-noise", "volume=0.2",
                        f"num-buffers={SECONDS_PER_FILE * 25}", "samplesperbuffer=1920", "!",
                        "audio/x-raw,rate=48000,channels=2", "!", "audioconvert", "!",
                        "opusenc", f"bitrate={BITRATE}", "!", "oggmux", "!", "filesink", f"location={path}"],
                       check=True, timeout=120)
        with open(path, "rb") as f:
            blobs.append(f.read())
    if blobs[0][14:18] == blobs[1][14:18]:
        raise RuntimeError("the two stream files drew the same Ogg serial number")
    return blobs


class Listeners:
    """Bytes sent to each listener so far, to tell a player that plays from one that stalled."""

    def __init__(self):
        self.lock = threading.Lock()
        self.sent = {}  # listener number -> bytes
        self.next = 0

    def open(self):
        with self.lock:
            self.next += 1
            self.sent[self.next] = 0
            return self.next

    def add(self, listener, count):
        with self.lock:
            self.sent[listener] += count

    def total(self):
        with self.lock:
            return sum(self.sent.values())


def serve_on(station, blobs):
    """Adds the stream to the running station's routes; returns its Listeners."""
    listeners = Listeners()
    base = station.server.RequestHandlerClass
    rate = sum(len(b) for b in blobs) / (SECONDS_PER_FILE * len(blobs))  # bytes per second

    class Handler(base):
        def do_GET(self):
            if self.path.split("?")[0] != PATH:
                return super().do_GET()
            self._record()
            self.send_response(200)
            self.send_header("Content-Type", "audio/ogg")
            self.send_header("Cache-Control", "no-cache, no-store")
            self.send_header("Connection", "close")  # no length: the stream ends when the listener leaves
            self.end_headers()
            self.close_connection = True
            listener = listeners.open()
            start = time.monotonic() - BURST_SECONDS
            position = 0  # bytes of the endless stream sent
            turn, offset = 0, 0
            try:
                while True:
                    due = int((time.monotonic() - start) * rate)
                    while position < due:
                        blob = blobs[turn % len(blobs)]
                        piece = blob[offset:offset + (due - position)]
                        self.wfile.write(piece)
                        position += len(piece)
                        offset += len(piece)
                        listeners.add(listener, len(piece))
                        if offset >= len(blob):
                            turn, offset = turn + 1, 0
                    self.wfile.flush()
                    time.sleep(SEND_INTERVAL)
            except (ConnectionError, OSError):
                return  # the listener left

    station.server.RequestHandlerClass = Handler
    return listeners, rate
