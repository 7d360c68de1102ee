"""A PulseAudio server of a test's own, with a null sink whose monitor parec records, and the
sound read back as a 10 ms RMS envelope: for tolvane-cli --play's test and its benchmark.
Nothing of the system's own sound is touched: the server lives in a fresh folder, is found
through PULSE_SERVER only, and goes when the test ends.
"""

import array
import math
import os
import shutil
import struct
import subprocess
import time
import wave

RATE = 44100
WINDOW = RATE // 100  # 10 ms


def melody(*tracks):
    """An MLD melody: the "melo" header and the track chunks."""
    header = struct.pack(">HHB", 3, 0x0102, len(tracks))
    chunks = b"".join(b"trac" + struct.pack(">I", len(events)) + events for events in tracks)
    return b"melo" + struct.pack(">I", 13 + len(chunks) - 8) + header + chunks


def note(delta, voice, pitch, gate):
    return bytes([delta, voice << 6 | pitch, gate])


def short(status, data, delta=0):
    return bytes([delta, 0xFF, status, data])


TEMPO = short(0xC3, 125)  # timebase 48, tempo 125: a tick is 0.01 s


def loop_point(byte, delta=0):
    return short(0xDD, byte, delta)


def four_tracks():
    """Four tracks, each with a program of its own: a note at 0, then from tick 100 (1 s) a loop
    for ever of 2 s (track 1's loop 0, ends at tick 300), eight beats whose gates and pitches
    differ from beat to beat, so that the sound's envelope has a shape to align by."""
    tracks = []
    for track in range(4):
        events = (TEMPO if track == 0 else b"") + short(0xE0, track * 9)
        events += note(0, 0, 10 + track * 3, 30)
        if track == 0:
            events += loop_point(0x00, 100)  # loop 0's start: id 0
        for beat in range(8):
            delta = 25 if beat else (0 if track == 0 else 100)
            gate = 4 + (beat * 5 + track * 3) % 18
            events += note(delta, 0, 12 + (beat * 7 + track * 5) % 30, gate)
        events += loop_point(0x01, 25) if track == 0 else b""  # its end, count field 0
        events += short(0xDF, 0, 0 if track == 0 else 25)
        tracks.append(events)
    return melody(*tracks)


class Server:
    """pulseaudio -n with a null sink and the native protocol on a socket of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.env = dict(os.environ)
        # Its own runtime and home folders: no cookie, no autospawn, nothing of the user's.
        for name in ("runtime", "home"):
            os.makedirs(os.path.join(folder, name), exist_ok=True)
        self.env.update({
            "HOME": os.path.join(folder, "home"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"),
            "PULSE_RUNTIME_PATH": os.path.join(folder, "runtime"),
            "PULSE_STATE_PATH": os.path.join(folder, "home"),
            "PULSE_SERVER": "unix:" + self.socket,
        })
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "wb")
        # TOLVANE_PULSE_LOG=debug shows the server's underruns in pulseaudio.log.
        # As root it warns that it is meant for --system, and runs as a user's server all the
        # same: --system=false keeps it one, with no system daemon touched.
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
             "--use-pid-file=false", "--log-target=stderr", "--log-level=" + os.environ.get("TOLVANE_PULSE_LOG", "error"),
             "-L", "module-null-sink sink_name=tolvane_null rate=%d" % RATE,
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket],
            env=self.env, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 15
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode:
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("the test's PulseAudio server did not start")
            time.sleep(0.1)
        # A stream of silence keeps the sink running, so that its monitor records silence
        # too, not only while something plays: a recording's time runs with the clock.
        self.keeper = subprocess.Popen(
            ["pacat", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
             "--latency-msec=50", "/dev/zero"], env=self.env)

    def stop(self):
        for process in (getattr(self, "keeper", None), self.process):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.log.close()


class Recording:
    """parec on the null sink's monitor, into a raw file. A short `latency` makes the file's
    size follow the clock closely, for timing; a long one gives parec room on a loaded machine,
    where a short buffer overruns and drops what it could not take in time."""

    def __init__(self, server, path, latency_msec=250):
        self.path = path
        self.out = open(path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
             "--latency-msec=%d" % latency_msec, "-d", "tolvane_null.monitor"], env=server.env,
            stdout=self.out)
        # Until it records: the file grows.
        deadline = time.monotonic() + 10
        while os.path.getsize(path) < 4 * WINDOW and time.monotonic() < deadline:
            time.sleep(0.01)

    def frames_now(self):
        """The frames recorded so far: where the recording is at this moment."""
        return os.path.getsize(self.path) // 4

    def stop(self):
        time.sleep(0.3)
        self.process.terminate()
        self.process.wait(5)
        self.out.close()
        return read_raw(self.path)


def read_raw(path):
    samples = array.array("h")
    with open(path, "rb") as data:
        samples.frombytes(data.read())
    return samples


def read_wav(path):
    with wave.open(path) as audio:
        samples = array.array("h")
        samples.frombytes(audio.readframes(audio.getnframes()))
        return samples


def envelope(samples):
    """The RMS of each 10 ms, both channels."""
    out = []
    for start in range(0, len(samples) - 2 * WINDOW + 1, 2 * WINDOW):
        part = samples[start:start + 2 * WINDOW]
        out.append(math.sqrt(sum(x * x for x in part) / len(part)))
    return out


def sounding(env, floor_db=-40.0):
    """The first and last window above `floor_db` of the loudest, or None for silence."""
    peak = max(env) if env else 0
    if peak <= 0:
        return None
    threshold = peak * 10 ** (floor_db / 20)
    loud = [i for i, value in enumerate(env) if value > threshold]
    return loud[0], loud[-1]


def pearson(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    mean_a, mean_b = sum(a) / n, sum(b) / n
    cov = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    var_a = sum((x - mean_a) ** 2 for x in a)
    var_b = sum((y - mean_b) ** 2 for y in b)
    return cov / math.sqrt(var_a * var_b) if var_a > 0 and var_b > 0 else 0.0


def aligned_correlation(recorded, rendered):
    """The rendered envelope's sounding part found in the recorded one by cross-correlation:
    the best Pearson r and its lag (in windows)."""
    span = sounding(rendered)
    if span is None:
        return 0.0, 0
    reference = rendered[span[0]:span[1] + 1]
    best = (-1.0, 0)
    for lag in range(0, max(1, len(recorded) - len(reference) // 2)):
        r = pearson(recorded[lag:lag + len(reference)], reference)
        if r > best[0]:
            best = (r, lag)
    return best


def have_tools():
    return all(shutil.which(tool) for tool in ("pulseaudio", "pactl", "parec", "pacat"))
