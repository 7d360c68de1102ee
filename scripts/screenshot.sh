#!/usr/bin/env bash
# Photographs the window under a virtual X server with a window manager (openbox), frame and
# title included: docs/screenshot.png as it opens and docs/screenshot-run.png after a run of a
# small melody chosen through the tool button, at 100 %; and docs/screenshot-run@2x.png, the
# same run at 200 % (QT_SCALE_FACTOR=2).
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

# A free display, large enough for the window at twice its size: the server reports the
# number it took.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
# The window manager's settings and the dialog's history stay out of the home folder.
export XDG_CONFIG_HOME="$work/config"

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# A melody with one loop (a start and an end marker in its one track) and a loop count of 3.
melody="$work/song.mld"
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xe7\x16\x30\xff\xe7\x17' >"$melody"
printf '3\r\n' >"$work/song.lpd"

# photograph SCALE START_SHOT RUN_SHOT: the window at a display scale, as it opens (when
# START_SHOT is not "-") and after a run.
photograph() {
    local scale=$1 start_shot=$2 run_shot=$3
    # The window's sizes and places at 100 %, at this scale.
    scaled() { awk -v size="$1" -v scale="$scale" 'BEGIN { printf "%d", size * scale + 0.5 }'; }
    local left top width height
    left=$(scaled 387) top=$(scaled 261) width=$(scaled 243) height=$(scaled 159)
    # The window's frame is placed at 387, 261 and measures 243 x 159, times the scale: the
    # shots are cut to it.
    shoot() { sleep 0.5; import -window root -crop "${width}x${height}+${left}+${top}" +repage "$1"; }

    rm -f "$work/song_lp.mld"
    QT_SCALE_FACTOR=$scale "$build/ui/qt/tolvane" &
    local program=$!
    local window
    window=$(xdotool search --sync --onlyvisible --pid "$program" --name '^Tolvane$' | head -n 1)
    # The frame is placed once the window manager has made it.
    frame_placed() {
        local frame=$window parent
        while parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ { print $4 }') &&
            ! xwininfo -id "$parent" | grep -q '(the root window)'; do
            frame=$parent
        done
        xwininfo -id "$frame" | grep -q "Absolute upper-left X:  $left"
    }
    for _ in $(seq 50); do frame_placed && break; sleep 0.1; done
    [ "$start_shot" = - ] || shoot "$start_shot"

    # Click ToolButton1, type the melody's name into the dialog, accept it. The window
    # manager gives the dialog the keyboard.
    xdotool mousemove --window "$window" "$(scaled 14)" "$(scaled 14)" click 1
    xdotool search --sync --onlyvisible --name '^Open$' >/dev/null
    sleep 0.5
    xdotool type --delay 10 "$melody"
    xdotool key Return
    for _ in $(seq 50); do [ -e "$work/song_lp.mld" ] && break; sleep 0.1; done
    xdotool mousemove 0 0
    shoot "$run_shot"
    kill "$program"
    wait "$program" 2>/dev/null || true
}

photograph 1 docs/screenshot.png docs/screenshot-run.png
photograph 2 - docs/screenshot-run@2x.png
echo "Saved docs/screenshot.png, docs/screenshot-run.png and docs/screenshot-run@2x.png"
