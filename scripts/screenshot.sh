#!/usr/bin/env bash
# Photographs the window under a virtual X server with a window manager (openbox), frame and
# title included: docs/screenshot.png as it opens, and docs/screenshot-run.png after a run of a
# small melody chosen through the tool button.
# Builds the program first when needed (build/screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# The X server, openbox and xdotool come with the test packages; only this script grabs the
# screen.
tolvane_install_deps imagemagick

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
# The window manager's settings and the dialog's history stay out of the home folder.
export XDG_CONFIG_HOME="$work/config"

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# The window's frame is placed at 387, 261 and measures 243 x 159: the shots are cut to it.
shoot() { sleep 0.5; import -window root -crop 243x159+387+261 +repage "$1"; }

"$build/ui/qt/tolvane" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
# The frame is placed once the window manager has made it.
frame_placed() {
    local frame=$window parent
    while parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ { print $4 }') &&
        ! xwininfo -id "$parent" | grep -q '(the root window)'; do
        frame=$parent
    done
    xwininfo -id "$frame" | grep -q 'Absolute upper-left X:  387' &&
        xwininfo -id "$frame" | grep -q 'Width: 243'
}
for _ in $(seq 50); do frame_placed && break; sleep 0.1; done
shoot docs/screenshot.png

# A melody with one loop (a start and an end marker in its one track) and a loop count of 3.
melody="$work/song.mld"
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xe7\x16\x30\xff\xe7\x17' >"$melody"
printf '3\r\n' >"$work/song.lpd"

# Click ToolButton1, type the melody's name into the dialog, accept it. The window manager
# gives the dialog the keyboard.
xdotool mousemove --window "$window" 14 14 click 1
xdotool search --sync --onlyvisible --name '^Open$' >/dev/null
sleep 0.5
xdotool type --delay 10 "$melody"
xdotool key Return
for _ in $(seq 50); do [ -e "$work/song_lp.mld" ] && break; sleep 0.1; done
xdotool mousemove 0 0
shoot docs/screenshot-run.png
echo "Saved docs/screenshot.png and docs/screenshot-run.png"
