#!/usr/bin/env bash
# Photographs the window under a virtual X server: docs/screenshot.png as it opens, and
# docs/screenshot-run.png after a run of a small melody chosen through the tool button.
# Builds the program first when needed (build/screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Only this script needs an X server, a screen grabber and a way to click and type.
tolvane_install_deps xvfb imagemagick xdotool

build=build/screenshot
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target tolvane

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A free display: the server reports the number it took.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb

# The window is placed at 387, 261 and measures 243 x 159 (there is no window manager, so
# no frame): the shots are cut to it.
shoot() { sleep 0.5; import -window root -crop 243x159+387+261 +repage "$1"; }

"$build/ui/qt/tolvane" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
shoot docs/screenshot.png

# A melody with one loop (a start and an end marker in its one track) and a loop count of 3.
melody="$work/song.mld"
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xe7\x16\x30\xff\xe7\x17' >"$melody"
printf '3\r\n' >"$work/song.lpd"

# Click ToolButton1, type the melody's name into the dialog, accept it. With no window
# manager the keyboard goes to the window under the pointer.
xdotool mousemove --window "$window" 14 14 click 1
dialog=$(xdotool search --sync --onlyvisible --name '^Open$' | head -n 1)
xdotool mousemove --window "$dialog" 200 10
sleep 0.5
xdotool type --delay 10 "$melody"
xdotool key Return
for _ in $(seq 50); do [ -e "$work/song_lp.mld" ] && break; sleep 0.1; done
xdotool mousemove 0 0
shoot docs/screenshot-run.png
echo "Saved docs/screenshot.png and docs/screenshot-run.png"
