#!/usr/bin/env bash
# Runs a Windows program under Wine on an X display of its own, as the window's tests need:
#
#   with-display.sh PREFIX WINE COMMAND [ARGUMENT]...
#
# starts Xvfb (it picks a free display) and the window manager openbox, makes the Wine prefix
# PREFIX with the program WINE on first use, runs COMMAND there (most often WINE and a
# Windows program), and tears everything down again: the prefix's wineserver too, so that no
# Wine program outlives the display it draws on. Listing a GoogleTest program's cases needs
# no display, and runs in the caller's prefix.
#
# With TOLVANE_WINE_LOGPIXELS=DPI the prefix is PREFIX-DPI, whose display has that DPI (Wine's
# LogPixels: 120 is 125 %, 144 150 %, 168 175 %, 192 200 %), so that the tests at one scale do not change the
# prefix of the others.
set -euo pipefail
prefix=$1
wine=$2
shift 2
for argument in "$@"; do
    [ "$argument" = --gtest_list_tests ] && exec "$@"
done

work=$(mktemp -d)
pids=()
cleanup() {
    WINEPREFIX="$prefix" wineserver --kill 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    echo "error: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

logpixels=${TOLVANE_WINE_LOGPIXELS:-}
[ -z "$logpixels" ] || prefix="$prefix-$logpixels"
export WINEPREFIX="$prefix"
mkdir -p "$prefix"
# The prefix's own server, apart from the one of the other Windows tests: its programs all
# draw on this display.
wineserver --persistent
if [ ! -e "$prefix/system.reg" ]; then
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
if [ -n "$logpixels" ]; then
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$logpixels" /f \
        >"$work/reg.log" 2>&1 || { cat "$work/reg.log" >&2; exit 1; }
fi
"$@"
