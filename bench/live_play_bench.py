#!/usr/bin/env python3
"""tolvane-cli --play against the clock, measured at a null sink of a PulseAudio server of its
own (tests/cli/livesound.py): how soon the first sound comes after the command starts, whether
the loop for ever's jump back falls on the render's frame (to within one of FluidSynth's 64-frame
blocks), and the CPU the play takes while a four-track melody sounds with TimGM6mb. Prints one
row per figure with its goal and PASS or MISS; always exits 0.

usage: live_play_bench.py TOLVANE_CLI SOUNDFONT
"""

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import livesound  # noqa: E402

CLI = os.path.abspath(sys.argv[1])
SOUNDFONT = sys.argv[2]
RATE = livesound.RATE


def row(what, figure, goal, verdict):
    print("%-44s %-36s %-14s %s" % (what, figure, goal, verdict))


def first_loud_frame(samples, threshold=300):
    for i in range(0, len(samples), 2):
        if abs(samples[i]) > threshold or abs(samples[i + 1]) > threshold:
            return i // 2
    return None


def first_sound(server, folder):
    """Seconds from the command's start to its first sound at the sink."""
    recording = livesound.Recording(server, os.path.join(folder, "first.raw"), 10)
    time.sleep(0.2)
    at_start = recording.frames_now()
    subprocess.run([CLI, "--play", "--soundfont", SOUNDFONT, "--passes", "1", "--fade", "0",
                    "four.mld"], cwd=folder, env=server.env, capture_output=True, timeout=60)
    samples = recording.stop()
    loud = first_loud_frame(samples)
    return None if loud is None else (loud - at_start) / RATE


def best_lag(recorded, rendered, start, length, around, reach):
    """The lag (in frames) of the recording against the render over rendered frames [start,
    start + length), searched within `reach` of `around`: the largest cross-correlation of the
    left channel."""
    reference = rendered[2 * start:2 * (start + length):2]
    best = (None, around)
    for lag in range(around - reach, around + reach + 1):
        if lag + start < 0:
            continue
        part = recorded[2 * (start + lag):2 * (start + lag + length):2]
        if len(part) < len(reference):
            break
        score = sum(a * b for a, b in zip(part, reference))
        if best[0] is None or score > best[0]:
            best = (score, lag)
    return best[1]


def jump_on_time(server, folder, rendered):
    """Frames by which the sound after the jump back (at 3.0 s) is out of step with the sound
    before it, against the render."""
    recording = livesound.Recording(server, os.path.join(folder, "jump.raw"))
    subprocess.run([CLI, "--play", "--soundfont", SOUNDFONT, "--passes", "2", "--fade", "0",
                    "four.mld"], cwd=folder, env=server.env, capture_output=True, timeout=60)
    recorded = recording.stop()
    _, coarse = livesound.aligned_correlation(livesound.envelope(recorded),
                                              livesound.envelope(rendered))
    coarse = coarse * livesound.WINDOW
    jump = 3 * RATE
    side = RATE // 10
    before = best_lag(recorded, rendered, jump - 2 * side, side, coarse, 2 * livesound.WINDOW)
    after = best_lag(recorded, rendered, jump + side // 2, side, before, 256)
    return after - before


def cpu_share(server, folder):
    """The play's CPU time (user and system) over its wall time, of one core."""
    started = time.monotonic()
    process = subprocess.Popen([CLI, "--play", "--soundfont", SOUNDFONT, "--passes", "3",
                                "--fade", "0", "four.mld"], cwd=folder, env=server.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    return (usage.ru_utime + usage.ru_stime) / wall, wall


def main():
    if not livesound.have_tools():
        print("--play's benchmark needs pulseaudio and pulseaudio-utils (scripts/deps.sh)")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "four.mld"), "wb") as out:
            out.write(livesound.four_tracks())
        subprocess.run([CLI, "--render", "--soundfont", SOUNDFONT, "--passes", "2", "--fade",
                        "0", "four.mld"], cwd=folder, capture_output=True, check=True)
        rendered = livesound.read_wav(os.path.join(folder, "four.wav"))
        server = livesound.Server(os.path.join(folder, "pulse"))
        try:
            firsts = [first_sound(server, folder) for _ in range(5)]
            firsts = [f for f in firsts if f is not None]
            if firsts:
                first = statistics.median(firsts)
                row("10. --play: first sound after the start", "%.0f ms (median of %d, worst %.0f)"
                    % (first * 1000, len(firsts), max(firsts) * 1000), "<= 150 ms",
                    "PASS" if first <= 0.150 else "MISS")
            else:
                row("10. --play: first sound after the start", "no sound recorded", "<= 150 ms",
                    "MISS")
            off = jump_on_time(server, folder, rendered)
            row("    the jump back against the render's", "%d frames" % off, "< 64 frames",
                "PASS" if abs(off) < 64 else "MISS")
            share, wall = cpu_share(server, folder)
            row("    CPU while four tracks play (TimGM6mb)", "%.1f %% of a core over %.1f s"
                % (share * 100, wall), "<= 10 %", "PASS" if share <= 0.10 else "MISS")
        finally:
            server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
