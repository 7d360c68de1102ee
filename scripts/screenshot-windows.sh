#!/usr/bin/env bash
# Photographs tolvane.exe under Wine after a run: docs/screenshot-windows.png at 100 % and
# docs/screenshot-windows@2x.png at 200 % (Wine's LogPixels 192). Cross-builds the window when
# needed (build/windows-screenshot) and runs it on a virtual X display with a window manager
# (tests/win32/with-display.sh), at code page 932. To look at it elsewhere:
#
#   TOLVANE_SCREENSHOT_LOCALE=en_US.UTF-8 TOLVANE_SCREENSHOT_SONG=着メロ \
#   TOLVANE_SCREENSHOT_OUTPUT=build/shot-1252.png TOLVANE_SCREENSHOT_LOGPIXELS=144 \
#   scripts/screenshot-windows.sh
#
# takes one shot, at code page 1252 and 150 %, with a melody of that name.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows-screenshot
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

if [ "${1:-}" != --inside-display ]; then
    source scripts/deps.sh
    tolvane_install_deps "${tolvane_windows_packages[@]}" imagemagick
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
    cmake --build "$build" -j 6 --target tolvane >/dev/null
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=${TOLVANE_SCREENSHOT_LOCALE:-ja_JP.UTF-8}
    # Each DPI in a Wine prefix of its own (with-display.sh sets its LogPixels).
    shoot_at() { # LOGPIXELS OUTPUT
        TOLVANE_WINE_LOGPIXELS=$1 TOLVANE_SCREENSHOT_OUTPUT=$2 \
            tests/win32/with-display.sh "$PWD/$build/wine" "$wine" bash "$0" --inside-display
    }
    if [ -n "${TOLVANE_SCREENSHOT_OUTPUT:-}" ]; then
        shoot_at "${TOLVANE_SCREENSHOT_LOGPIXELS:-96}" "$TOLVANE_SCREENSHOT_OUTPUT"
    else
        shoot_at 96 docs/screenshot-windows.png
        shoot_at 192 docs/screenshot-windows@2x.png
    fi
    exit
fi

song=${TOLVANE_SCREENSHOT_SONG:-song}
output=$TOLVANE_SCREENSHOT_OUTPUT
# Places in the window at 96 DPI, at the display's DPI.
scaled() { echo $(($1 * TOLVANE_WINE_LOGPIXELS / 96)); }
work=$(mktemp -d "$PWD/$build/shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/ui/win32/tolvane.exe" "$work/"
# A melody with one loop (a start and an end marker in its one track) and a loop count of 3.
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xe7\x16\x30\xff\xe7\x17' >"$work/$song.mld"
printf '3\r\n' >"$work/$song.lpd"

"$wine" "$work/tolvane.exe" &
window=$(xdotool search --sync --onlyvisible --name '^Tolvane$' | head -n 1)
sleep 1
# ToolButton1 is the bar's first button, at the top left of the form's client area; the name
# is pasted into the open dialog's name field, which has the keyboard when the dialog opens
# (the X keyboard cannot type every script).
xdotool mousemove --window "$window" "$(scaled 12)" "$(scaled 12)" click 1
sleep 2
printf %s "Z:${work//\//\\}\\$song.mld" | xclip -selection clipboard -i
xdotool key ctrl+v
sleep 0.5
xdotool key Return
for _ in $(seq 50); do [ -e "$work/${song}_lp.mld" ] && break; sleep 0.1; done
xdotool mousemove 0 0
sleep 1
import -window "$window" -frame "$output"
echo "Saved $output"
