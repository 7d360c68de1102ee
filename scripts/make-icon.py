#!/usr/bin/env python3
"""Draws the tool button's picture, ui/icons/exclamation.png: a yellow exclamation mark with a
black outline on a transparent background, 16 x 16 pixels. For the desktop's menus and docks it
also draws the program's icon in the hicolor theme's larger sizes, each pixel of the grid
scaled to a whole square of pixels so that the edges stay sharp (ui/icons/hicolor/NxN/apps),
and as an SVG of the same squares (ui/icons/hicolor/scalable/apps). Run it again after
changing the grid."""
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


def png(grid, scale=1):
    width, height = len(grid[0]) * scale, len(grid) * scale
    rows = (b"".join(bytes(COLOURS[c]) * scale for c in row) for row in grid)
    raw = b"".join((b"\x00" + row) * scale for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# The hicolor sizes that are whole multiples of the grid; the SVG serves all others.
SCALES = (2, 3, 4, 8, 16)


def svg(grid):
    squares = []
    for y, row in enumerate(grid):
        for x, c in enumerate(row):
            if c != ".":
                red, green, blue, _ = COLOURS[c]
                squares.append(f'<rect x="{x}" y="{y}" width="1" height="1" fill="#{red:02x}{green:02x}{blue:02x}"/>')
    size = len(grid)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}" shape-rendering="crispEdges">\n'
            + "\n".join(squares) + "\n</svg>\n").encode()


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


if __name__ == "__main__":
    assert all(len(row) == 16 for row in GRID) and len(GRID) == 16
    icons = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "ui/icons")
    write(icons / "exclamation.png", png(GRID))
    for scale in SCALES:
        size = 16 * scale
        write(icons / f"hicolor/{size}x{size}/apps/tolvane.png", png(GRID, scale))
    write(icons / "hicolor/scalable/apps/tolvane.svg", svg(GRID))
