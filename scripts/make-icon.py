#!/usr/bin/python3
"""Draws the tool buttons' pictures and the program's icon at every size the windows use: each size
is drawn for its own pixel grid, never scaled from another. The first button's picture, which is
also the program's icon, is a yellow exclamation mark with a black outline on a transparent
background; the second button's are Play, a green triangle pointing right, and Stop, a red
square, in the same hand: a black outline, for light button faces, around a fill bright enough
for dark ones (3:1 at least against a face of #303030).

- 16 x 16, ui/icons/exclamation.png: the hand-set grid below, one character a pixel.
- 20 to 256 (SIZES below), ui/icons/hicolor/NxN/apps/tolvane.png: the mark's outline
  (MARK below, in the units of the 16-pixel grid) rendered with cairo at that size. Before it is
  drawn, its straight edges are moved onto whole pixels and its outline is made a whole number
  of pixels wide, so that the edges stay sharp; only the slanted sides and the curves are
  smoothed.
- ui/icons/hicolor/scalable/apps/tolvane.svg: the same outline as a vector picture, for the
  sizes between.
- ui/icons/play.png and ui/icons/stop.png, 16 x 16, from their hand-set grids, and
  ui/icons/hicolor/NxN/actions/tolvane-play.png and tolvane-stop.png, their outlines (PLAY and
  STOP below) drawn at each of SIZES in the same way. A triangle's slanted sides are smoothed; its
  upright side, its top and bottom corners and its point are on whole pixels, and the square is
  sharp all round.

The sizes are those the windows ask for at the display scales that desktops offer, 100, 125,
150, 175, 200, 225, 250 and 300 %: the button's picture and the small icon, 16 at 100 % (16 x
1.75 = 28, ...), and the large icon of task bars and Alt+Tab, 32 at 100 % (32 x 1.75 = 56, ...);
and the larger ones of the desktop's menus, docks and file managers. Run it again after changing
the grid, the outline or the sizes; it needs Debian's python3-cairo.
"""
import io
import math
import struct
import sys
import zlib
from pathlib import Path

try:
    import cairo
except ImportError:
    sys.exit("make-icon.py needs pycairo: apt-get install python3-cairo, and run it with /usr/bin/python3")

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
# Play: the triangle's upright side in column 6, its point in column 12, in steps of 45 degrees;
# its middle on the picture's middle, as the eye takes a triangle's middle (a third of the way
# from its upright side).
PLAY_GRID = [
    "................",
    "......K.........",
    "......KK........",
    "......KGK.......",
    "......KGGK......",
    "......KGGGK.....",
    "......KGGGGK....",
    "......KGGGGGK...",
    "......KGGGGGK...",
    "......KGGGGK....",
    "......KGGGK.....",
    "......KGGK......",
    "......KGK.......",
    "......KK........",
    "......K.........",
    "................",
]
# Stop: a square of 10 x 10 in the middle.
STOP_GRID = [
    "................",
    "................",
    "................",
    "...KKKKKKKKKK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KRRRRRRRRK...",
    "...KKKKKKKKKK...",
    "................",
    "................",
    "................",
]
BLACK = (0, 0, 0)
YELLOW = (255, 216, 0)
GREEN = (40, 200, 64)
RED = (240, 64, 64)
COLOURS = {".": (0, 0, 0, 0), "K": BLACK + (255,), "Y": YELLOW + (255,), "G": GREEN + (255,),
           "R": RED + (255,)}

# The mark in units of the 16-pixel grid, centred on x = 8: the bar, wide at the top and
# narrowing to a rounded point, and the dot below it. Half-widths are from the centre.
MARK = {
    "bar_top": 0.5,
    "bar_half_width": 3.0,  # at the top, whose corners are rounded
    "bar_corner": 1.25,
    "bar_bottom": 10.5,
    "bar_point_half_width": 1.625,  # the rounded point at the bottom
    "dot_top": 11.5,
    "dot_bottom": 15.25,
    "dot_half_width": 2.75,
    "outline": 1.0,
}

# Play's triangle and Stop's square in units of the 16-pixel grid, as their grids have them.
PLAY = {"left": 6.0, "top": 1.0, "bottom": 15.0, "point": 13.0, "outline": 1.0}
STOP = {"left": 3.0, "top": 3.0, "right": 13.0, "bottom": 13.0, "outline": 1.0}

# 16 (the grid) and these: 16 x each scale above, 32 x each scale above, 128 and 256.
SIZES = (20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 96, 128, 256)


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))


def grid_png(grid):
    width, height = len(grid[0]), len(grid)
    raw = b"".join(b"\x00" + b"".join(bytes(COLOURS[c]) for c in row) for row in grid)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pixels(value, unit):
    """A length or place of the grid at this size, on a whole pixel."""
    return float(round(value * unit))


def mark_path(context, size, snap):
    """The mark's outline at `size` pixels; with `snap`, its straight edges on whole pixels."""
    unit = size / 16
    place = (lambda value: pixels(value, unit)) if snap else (lambda value: value * unit)
    centre = size / 2
    half = place(MARK["bar_half_width"])
    top = place(MARK["bar_top"])
    corner = MARK["bar_corner"] * unit
    bottom = place(MARK["bar_bottom"])
    point = MARK["bar_point_half_width"] * unit
    # The bar: its flat top and its rounded top corners, its sides narrowing to the point.
    context.new_sub_path()
    context.arc(centre - half + corner, top + corner, corner, math.pi, math.pi * 3 / 2)
    context.arc(centre + half - corner, top + corner, corner, math.pi * 3 / 2, 0)
    context.line_to(centre + point, bottom - point)
    context.arc(centre, bottom - point, point, 0, math.pi)
    context.line_to(centre - half, top + corner)
    context.close_path()
    # The dot: a rectangle whose short ends are half circles.
    dot_top, dot_bottom = place(MARK["dot_top"]), place(MARK["dot_bottom"])
    dot_half = place(MARK["dot_half_width"])
    radius = (dot_bottom - dot_top) / 2
    context.new_sub_path()
    context.arc(centre + dot_half - radius, dot_top + radius, radius, -math.pi / 2, math.pi / 2)
    context.arc(centre - dot_half + radius, dot_top + radius, radius, math.pi / 2, math.pi * 3 / 2)
    context.close_path()


def play_path(context, size, snap):
    """Play's triangle at `size` pixels; with `snap`, its upright side, its top and bottom and its
    point on whole pixels."""
    unit = size / 16
    place = (lambda value: pixels(value, unit)) if snap else (lambda value: value * unit)
    left, top, bottom = place(PLAY["left"]), place(PLAY["top"]), place(PLAY["bottom"])
    context.new_sub_path()
    context.move_to(left, top)
    context.line_to(place(PLAY["point"]), (top + bottom) / 2)
    context.line_to(left, bottom)
    context.close_path()


def stop_path(context, size, snap):
    """Stop's square at `size` pixels; with `snap`, every edge on whole pixels."""
    unit = size / 16
    place = (lambda value: pixels(value, unit)) if snap else (lambda value: value * unit)
    left, top = place(STOP["left"]), place(STOP["top"])
    context.rectangle(left, top, place(STOP["right"]) - left, place(STOP["bottom"]) - top)


def outline_width(size):
    """The black outline, a whole number of pixels, about one pixel of the grid at this size
    (rounded down from a quarter: 24 pixels keep a one-pixel outline, which leaves the narrow
    part of the bar its yellow)."""
    return max(1.0, float(int(size / 16 * MARK["outline"] + 0.25)))


def drawn_png(size, path=mark_path, fill=YELLOW):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    context = cairo.Context(surface)
    path(context, size, snap=True)
    # The fill inside, then the outline drawn inside the edge: a stroke twice as wide, clipped
    # to the outline, so that the outline's inner edge lies on whole pixels as well.
    context.set_source_rgb(*(c / 255 for c in fill))
    context.fill_preserve()
    context.clip_preserve()
    context.set_line_width(2 * outline_width(size))
    context.set_source_rgb(*(c / 255 for c in BLACK))
    context.stroke()
    data = io.BytesIO()
    surface.write_to_png(data)
    return data.getvalue()


def svg():
    surface = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, None)
    context = cairo.Context(surface)
    mark_path(context, 16, snap=False)
    path = context.copy_path()
    commands = []
    for kind, points in path:
        if kind == cairo.PATH_MOVE_TO:
            commands.append("M%g %g" % points)
        elif kind == cairo.PATH_LINE_TO:
            commands.append("L%g %g" % points)
        elif kind == cairo.PATH_CURVE_TO:
            commands.append("C%g %g %g %g %g %g" % points)
        else:
            commands.append("Z")
    d = " ".join(commands)
    outline = 2 * MARK["outline"]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            f'<clipPath id="mark"><path d="{d}"/></clipPath>\n'
            f'<path d="{d}" fill="#ffd800" stroke="#000000" stroke-width="{outline:g}" clip-path="url(#mark)"/>\n'
            f'</svg>\n').encode()


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


if __name__ == "__main__":
    for grid in (GRID, PLAY_GRID, STOP_GRID):
        assert all(len(row) == 16 for row in grid) and len(grid) == 16
    icons = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "ui/icons")
    write(icons / "exclamation.png", grid_png(GRID))
    for size in SIZES:
        write(icons / f"hicolor/{size}x{size}/apps/tolvane.png", drawn_png(size))
    write(icons / "hicolor/scalable/apps/tolvane.svg", svg())
    for name, grid, path, fill in (("play", PLAY_GRID, play_path, GREEN),
                                   ("stop", STOP_GRID, stop_path, RED)):
        write(icons / f"{name}.png", grid_png(grid))
        for size in SIZES:
            write(icons / f"hicolor/{size}x{size}/actions/tolvane-{name}.png",
                  drawn_png(size, path, fill))
