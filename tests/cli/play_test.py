#!/usr/bin/env python3
"""tolvane-cli --play, heard: a PulseAudio server of the test's own with a null sink, its monitor
recorded with parec while the play sounds, and the recording held against --render's file of the
same options: the sounding length within 150 ms, and a 10 ms RMS envelope that correlates with the
render's (Pearson r >= 0.9 once aligned by cross-correlation). The same for --seam 1 and --from.
Then Ctrl+C in a pseudo-terminal: the status line shows, the sound stops, the line is wiped and
the exit status is 130. With no server, or one that goes away while it plays, the exit status
is 1 and the message says why.

usage: play_test.py TOLVANE_CLI SOUNDFONT
"""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import livesound  # noqa: E402

CLI = os.path.abspath(sys.argv[1])
SOUNDFONT = sys.argv[2]
failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def compare(label, recorded_env, rendered_env):
    """The recording against the render: the sounding length, then the envelope's shape."""
    heard = livesound.sounding(recorded_env)
    written = livesound.sounding(rendered_env)
    check(heard is not None, label + ": the play sounds")
    if heard is None:
        return
    heard_seconds = (heard[1] - heard[0] + 1) / 100
    written_seconds = (written[1] - written[0] + 1) / 100
    check(abs(heard_seconds - written_seconds) <= 0.15,
          "%s: sounds %.2f s, the render %.2f s" % (label, heard_seconds, written_seconds))
    r, lag = livesound.aligned_correlation(recorded_env, rendered_env)
    check(r >= 0.9, "%s: envelope r = %.3f against the render's (lag %d ms)" % (label, r, lag * 10))


def slice_of(samples, start_seconds, end_seconds):
    return samples[2 * round(start_seconds * livesound.RATE):2 * round(end_seconds * livesound.RATE)]


def play_recorded(server, folder, name, *options):
    recording = livesound.Recording(server, os.path.join(folder, name + ".raw"))
    run = subprocess.run([CLI, "--play", "--soundfont", SOUNDFONT, *options, "four.mld"],
                         cwd=folder, env=server.env, capture_output=True, timeout=60)
    samples = recording.stop()
    return run, livesound.envelope(samples)


def main():
    if not livesound.have_tools():
        print("pulseaudio, pactl, parec and pacat are needed (scripts/deps.sh installs them)")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "four.mld"), "wb") as out:
            out.write(livesound.four_tracks())
        render = subprocess.run([CLI, "--render", "--soundfont", SOUNDFONT, "--passes", "2",
                                 "--fade", "0", "four.mld"], cwd=folder, capture_output=True)
        check(render.returncode == 0, "the render is written: " + render.stderr.decode())
        rendered = livesound.read_wav(os.path.join(folder, "four.wav"))
        os.remove(os.path.join(folder, "four.wav"))

        server = livesound.Server(os.path.join(folder, "pulse"))
        try:
            # Intro 1 s, two passes of 2 s, no fade: 5 s, as the render.
            run, heard = play_recorded(server, folder, "passes", "--passes", "2", "--fade", "0")
            check(run.returncode == 0, "--passes 2 --fade 0 plays: " + run.stderr.decode())
            check(run.stdout == b"" and run.stderr == b"",
                  "in a pipe there is no status line, and nothing else is said")
            check(sorted(os.listdir(folder)) == ["four.mld", "passes.raw", "pulse"],
                  "--play writes no file: " + " ".join(sorted(os.listdir(folder))))
            compare("--passes 2", heard, livesound.envelope(rendered))

            # The first jump back is the loop for ever's, at 3.0 s: 2 s either side of it.
            run, heard = play_recorded(server, folder, "seam", "--seam", "1")
            check(run.returncode == 0, "--seam 1 plays: " + run.stderr.decode())
            compare("--seam 1", heard, livesound.envelope(slice_of(rendered, 1.0, 5.0)))

            run, heard = play_recorded(server, folder, "from", "--from", "2.5", "--passes", "2",
                                       "--fade", "0")
            check(run.returncode == 0, "--from 2.5 plays: " + run.stderr.decode())
            compare("--from 2.5", heard, livesound.envelope(slice_of(rendered, 2.5, 5.0)))

            every_seam(server, folder)
            interrupt(server, folder)
        finally:
            server.stop()

        # No server at all: said, with the system's reason, and nothing hangs.
        env = dict(server.env, PULSE_SERVER="unix:" + os.path.join(folder, "no-server"))
        started = time.monotonic()
        run = subprocess.run([CLI, "--play", "--soundfont", SOUNDFONT, "four.mld"], cwd=folder,
                             env=env, capture_output=True, timeout=60)
        error = run.stderr.decode()
        check(run.returncode == 1, "no server: exit status %d, not 1" % run.returncode)
        check("no sound output through FluidSynth's pulseaudio driver" in error
              and ("Connection refused" in error or "No such file" in error),
              "no server: the message says why: " + error.strip())
        check(time.monotonic() - started < 20, "no server: it does not hang")

        # The server goes away while a loop for ever plays: the play ends saying so.
        gone = livesound.Server(os.path.join(folder, "gone"))
        try:
            process = subprocess.Popen([CLI, "--play", "--soundfont", SOUNDFONT, "four.mld"],
                                       cwd=folder, env=gone.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            time.sleep(1.5)
        finally:
            gone.stop()
        stopped = time.monotonic()
        try:
            error = process.communicate(timeout=20)[1].decode()
        except subprocess.TimeoutExpired:
            process.kill()
            error = process.communicate()[1].decode()
        check(process.returncode == 1 and "driver stopped" in error,
              "the server gone while it plays: status %s, %s" % (process.returncode, error.strip()))
        check(time.monotonic() - stopped < 5, "the server gone: it does not hang")

        # A driver FluidSynth does not have: said, with those it has.
        run = subprocess.run([CLI, "--play", "--audio-driver", "nosuch", "--soundfont", SOUNDFONT,
                              "four.mld"], cwd=folder, env=env, capture_output=True, timeout=60)
        error = run.stderr.decode()
        check(run.returncode == 1 and "'nosuch'" in error and "pulseaudio" in error,
              "an unknown driver: status %d, the drivers named: %s" % (run.returncode, error))

    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


def every_seam(server, folder):
    """--seam all: two seams (an inner loop's at 2.0 s, the loop for ever's at 3.0 s), 1 s
    either side, with half a second of silence between: the second from a synthesizer reset."""
    t = livesound
    track = (t.TEMPO + t.loop_point(0x00, 100) + t.loop_point(0x40, 0)
             + b"".join(t.note(0 if beat == 0 else 10, 0, 20 + beat, 8) for beat in range(5))
             + t.loop_point(0x45, 50) + t.note(0, 0, 30, 50) + t.loop_point(0x01, 100)
             + t.short(0xDF, 0))
    with open(os.path.join(folder, "seams.mld"), "wb") as out:
        out.write(t.melody(track))
    recording = t.Recording(server, os.path.join(folder, "seams.raw"))
    run = subprocess.run([CLI, "--play", "--soundfont", SOUNDFONT, "--seam", "all", "--before",
                          "1", "--after", "1", "seams.mld"], cwd=folder, env=server.env,
                         capture_output=True, timeout=60)
    env = t.envelope(recording.stop())
    check(run.returncode == 0, "--seam all plays: " + run.stderr.decode())
    span = t.sounding(env)
    if span is None:
        check(False, "--seam all sounds")
        return
    quiet = [i for i in range(span[0], span[1]) if env[i] < max(env) * 0.001]
    runs, start = [], None
    for i in range(span[0], span[1] + 1):
        if i in quiet and start is None:
            start = i
        elif i not in quiet and start is not None:
            runs.append(i - start)
            start = None
    longest = max(runs, default=0) / 100
    check(0.35 <= longest <= 0.6, "--seam all: a silence of %.2f s between seams" % longest)
    total = (span[1] - span[0] + 1) / 100
    check(abs(total - 4.5) <= 0.3, "--seam all: sounds %.2f s in all, 2 x 2 s and the gap" % total)


def interrupt(server, folder):
    """Ctrl+C in a terminal while a loop for ever plays."""
    recording = livesound.Recording(server, os.path.join(folder, "interrupt.raw"), 10)
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(CLI, [CLI, "--play", "--soundfont", SOUNDFONT, "four.mld"], server.env)
    shown = b""
    deadline = time.monotonic() + 2.5
    while time.monotonic() < deadline:
        if select.select([terminal], [], [], 0.05)[0]:
            try:
                shown += os.read(terminal, 4096)
            except OSError:
                break
    at_interrupt = recording.frames_now()
    os.write(terminal, b"\x03")  # the terminal sends SIGINT to the program
    interrupted = time.monotonic()
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    ended = time.monotonic() - interrupted
    samples = recording.stop()
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 130,
          "Ctrl+C: exit status 130 (%r)" % status)
    check(ended < 1.0, "Ctrl+C: the program ends %.0f ms after it" % (ended * 1000))
    text = shown.decode(errors="replace")
    lines = re.findall(r"\r(\d+:\d\d\.\d(?: / \S+)?  loop 0 pass \d+)", text)
    check(len(lines) >= 5, "on a terminal the status line shows, about 10 times a second: %d "
          "times in 2.5 s" % len(lines))
    check(re.search(r"\r +\r$", text) is not None, "Ctrl+C wipes the status line: %r" % text[-80:])
    span = livesound.sounding(livesound.envelope(samples))
    check(span is not None, "Ctrl+C: it sounded before")
    if span is not None:
        after = (span[1] + 1) / 100 - at_interrupt / livesound.RATE
        check(after <= 0.25, "Ctrl+C: the sound stops %.0f ms after it" % (after * 1000))


if __name__ == "__main__":
    sys.exit(main())
