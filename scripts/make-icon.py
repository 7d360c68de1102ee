#!/usr/bin/env python3
"""Draws the tool button's picture, ui/icons/exclamation.png: a yellow exclamation mark with a
black outline on a transparent background, 16 x 16 pixels. Run it again after changing the grid."""
import struct
import sys
import zlib
from pathlib import Path

GRID = [
    "......KKKK......",
    ".....KYYYYK.....",
    ".....KYYYYK.....",
    ".....KYYYYK.....",
    ".....KYYYYK.....",
    ".....KYYYYK.....",
    "......KYYK......",
    "......KYYK......",
    "......KYYK......",
    "......KYYK......",
    ".......KK.......",
    "......KKKK......",
    ".....KYYYYK.....",
    ".....KYYYYK.....",
    "......KKKK......",
    "................",
]
COLOURS = {".": (0, 0, 0, 0), "K": (0, 0, 0, 255), "Y": (255, 216, 0, 255)}


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))


def png(grid):
    width, height = len(grid[0]), len(grid)
    raw = b"".join(b"\x00" + b"".join(bytes(COLOURS[c]) for c in row) for row in grid)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    assert all(len(row) == 16 for row in GRID) and len(GRID) == 16
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "ui/icons/exclamation.png")
    target.write_bytes(png(GRID))
