#!/usr/bin/env python3
"""tolvane-cli --picture, its SVG read back by an XML parser as a browser or Inkscape reads it:
the note and loop elements counted against the melody, what the MIDI file leaves out left out of
the picture too, the warnings marked with their text, a file name that is not UTF-8, and a
melody of too many notes drawn in runs within 4 MB.

usage: picture_test.py TOLVANE_CLI
"""

import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
CLI = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def melody(*tracks, note_extension=None):
    """An MLD melody: the "melo" header, an optional "note" sub-chunk, the track chunks."""
    info = b""
    if note_extension is not None:
        info += b"note" + struct.pack(">HH", 2, note_extension)
    header = struct.pack(">HHB", 3 + len(info), 0x0102, len(tracks)) + info
    chunks = b"".join(b"trac" + struct.pack(">I", len(events)) + events for events in tracks)
    return b"melo" + struct.pack(">I", 13 + len(info) + len(chunks) - 8) + header + chunks


def note(delta, voice, pitch, gate):
    return bytes([delta, voice << 6 | pitch, gate])


def short(status, data, delta=0):
    return bytes([delta, 0xFF, status, data])


TEMPO = short(0xC3, 125)  # timebase 48, tempo 125: a tick is 0.01 s
START = short(0xE7, 22)
END = short(0xE7, 23)
TRACK_END = short(0xDF, 0)


def picture(folder, name, data, *options, lpd=None):
    path = os.path.join(folder, os.fsdecode(name))
    with open(path, "wb") as out:
        out.write(data)
    if lpd is not None:
        with open(os.path.splitext(path)[0] + ".lpd", "wb") as out:
            out.write(lpd)
    run = subprocess.run([CLI, "--picture", *options, os.fsdecode(name)], cwd=folder,
                         capture_output=True)
    svg_path = os.path.splitext(path)[0] + ".svg"
    root = ElementTree.parse(svg_path).getroot() if os.path.exists(svg_path) else None
    return run, root, svg_path


def notes_of(root):
    return [rect for rect in root.iter(SVG + "rect") if rect.get("class") == "n"]


def groups(root, name):
    return [group for group in root.iter(SVG + "g") if group.get("class") == name]


with tempfile.TemporaryDirectory() as folder:
    # Counted against the melody: 4 notes sound in tracks 1 and 2 (4 lanes); a sampled sound's
    # note (pitch bits all set), a note of track 5 and one after the end-of-track event do not,
    # as in the MIDI file. Two loops (loop points: id in bits 7-6, count field in bits 5-2, an
    # end in bit 0): id 0 from 0.1 s to 0.5 s of 3 passes, with id 1 of 2 passes inside it.
    tracks = [
        TEMPO + short(0xDD, 0x00, 10) + note(0, 0, 5, 20) + short(0xDD, 0x40, 10)
        + note(0, 1, 7, 5) + short(0xDD, 0x45, 10) + note(0, 0, 0x3F, 5) + short(0xDD, 0x09, 20)
        + TRACK_END + note(5, 0, 1, 1),
        note(20, 2, 10, 10) + note(10, 3, 12, 10) + TRACK_END,
        b"", b"",
        note(0, 0, 3, 10) + TRACK_END,
    ]
    run, root, _ = picture(folder, "counted.mld", melody(*tracks))
    check(run.returncode == 0, f"counted: exit {run.returncode}: {run.stderr!r}")
    check(run.stdout == b"counted.svg: 4 notes in 4 lanes, 2 loops\n", f"counted: {run.stdout!r}")
    keys = sorted((rect.get("data-channel"), rect.get("data-key"), rect.get("data-start"),
                   rect.get("data-end")) for rect in notes_of(root))
    check(keys == [("1", "50", "0.100", "0.300"), ("2", "52", "0.200", "0.250"),
                   ("7", "55", "0.200", "0.300"), ("8", "57", "0.300", "0.400")],
          f"counted: notes {keys}")
    lanes = [(lane.get("data-channel"), lane.get("data-track"), lane.get("data-voice"))
             for lane in groups(root, "lane")]
    check(lanes == [("1", "1", "0"), ("2", "1", "1"), ("7", "2", "2"), ("8", "2", "3")],
          f"counted: lanes {lanes}")
    loops = sorted((loop.get("data-start"), loop.get("data-end"), loop.get("data-passes"),
                    loop.get("data-id")) for loop in groups(root, "loop"))
    check(loops == [("0.100", "0.500", "3", "0"), ("0.200", "0.300", "2", "1")],
          f"counted: loops {loops}")

    # A warning of the report is marked where its event is, with its text shown on hover.
    run, root, _ = picture(folder, "warned.mld", melody(TEMPO + START + note(10, 0, 5, 5) + TRACK_END))
    warnings = groups(root, "warning")
    check(len(warnings) == 1, f"warned: {len(warnings)} warnings marked")
    listed = subprocess.run([CLI, "--list", "warned.mld"], cwd=folder, capture_output=True).stdout
    if warnings:
        title = warnings[0].find(SVG + "title").text
        check(title.split(": ", 1)[1] in listed.decode(), f"warned: '{title}' not in --list")

    # A seam finding is marked at the jump, with --list's words: the body changes voice 0's
    # program, and its second pass begins with the changed one.
    seamed = (TEMPO + short(0xE0, 0x06) + short(0xDD, 0x00, 10) + note(0, 0, 5, 5)
              + short(0xE0, 0x10, 5) + note(0, 0, 7, 5) + short(0xDD, 0x05, 5) + TRACK_END)
    run, root, _ = picture(folder, "seamed.mld", melody(seamed))
    titles = [group.find(SVG + "title").text for group in groups(root, "warning")]
    listed = subprocess.run([CLI, "--list", "seamed.mld"], cwd=folder, capture_output=True).stdout
    check(len(titles) == 1 and "comes back with program" in titles[0]
          and titles[0] in listed.decode(), f"seamed: marks {titles}, --list {listed!r}")

    # A file name that is not UTF-8 still gives a picture that parses, named with U+FFFD.
    run, root, _ = picture(folder, b"\xffname.mld", melody(TEMPO + note(1, 0, 1, 1)))
    check(run.returncode == 0, f"not UTF-8: exit {run.returncode}")
    check(root is not None and root.find(SVG + "title").text == "\ufffdname.mld",
          "not UTF-8: title")

    # 20,000 notes are drawn one by one; 50,000 in runs, within 4 MB, every note in a run.
    def dense(count):
        per_track = count // 4
        return melody(*[(TEMPO if track == 0 else b"")
                        + b"".join(note(1, i % 4, i % 60, 3) for i in range(per_track))
                        for track in range(4)])

    run, root, path = picture(folder, "twenty.mld", dense(20000))
    check(len(notes_of(root)) == 20000, f"twenty: {len(notes_of(root))} notes")
    check(os.path.getsize(path) <= 4 * 1024 * 1024, f"twenty: {os.path.getsize(path)} bytes")
    run, root, path = picture(folder, "dense.mld", dense(50000))
    runs = [rect for rect in root.iter(SVG + "rect") if rect.get("class") == "r"]
    check(run.returncode == 0 and b"the notes merged into" in run.stdout, f"dense: {run.stdout!r}")
    check(not notes_of(root) and sum(int(r.get("data-notes")) for r in runs) == 50000,
          "dense: the runs hold every note")
    check(os.path.getsize(path) <= 4 * 1024 * 1024, f"dense: {os.path.getsize(path)} bytes")

    # Five days of notes (FF DC 2 makes each delta 512 ticks more): bounded all the same.
    long_track = TEMPO + b"".join(short(0xDC, 2) + note(255, i % 4, i % 60, 200)
                                  for i in range(60000))
    run, root, path = picture(folder, "hours.mld", melody(long_track))
    check(run.returncode == 0, f"hours: exit {run.returncode}: {run.stderr!r}")
    check(os.path.getsize(path) <= 4 * 1024 * 1024, f"hours: {os.path.getsize(path)} bytes")

if failures:
    sys.exit(1)
print("PASS")
