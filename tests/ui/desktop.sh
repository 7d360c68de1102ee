# The desktop session of the window's shell tests (desktop_test.sh, scale_test.sh), sourced by
# them first, with their arguments: a session bus, a scratch folder and a home of their own, a
# virtual X server (Xvfb) with the window manager openbox (start_desktop), and what the screen
# shows of a window. `pids` lists what the test started, which ends with it, last first; the
# program's output goes to "$work/tolvane.out".

# A desktop session has a D-Bus session bus, which Qt asks for its desktop services and through
# which assistive technology is found; the test runs under one of its own (never the bus of
# whoever runs it), ended with the script.
if [ -z "${TOLVANE_DESKTOP_TEST_BUS:-}" ]; then
    TOLVANE_DESKTOP_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    local index
    for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
        kill "${pids[index]}" 2>/dev/null
        wait "${pids[index]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A step the rest depends on did not happen: nothing after it could show anything.
die() {
    echo "FAIL: $*"
    echo "output of the program:"
    cat "$work/tolvane.out" 2>/dev/null
    exit 1
}

# Nothing of the tests goes into the home folder (the dialog keeps its history there).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
# In the sanitizer build: libxkbcommon-x11 (Qt's keyboard map on X11) strndup()s atom names
# that have no terminating NUL, as strndup allows; AddressSanitizer's strict string checks
# take that for an overflow. Everything else stays as scripts/sanitizer-env.sh sets it.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

# Starts Xvfb on a free display with a screen of WIDTHxHEIGHT pixels, then openbox; exports
# DISPLAY.
start_desktop() { # WIDTHxHEIGHT
    # The server reports the number it took.
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    poll 10 test -s "$work/display" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$work/display")"
    # What the session bus starts on demand (the accessibility bus, which keeps its socket in
    # the runtime folder) belongs to this session too, not to the one the test was started from.
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.UpdateActivationEnvironment \
        "{'HOME': '$HOME', 'XDG_RUNTIME_DIR': '$XDG_RUNTIME_DIR', 'DISPLAY': '$DISPLAY'}" \
        >/dev/null || die "cannot set the session bus's environment"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    poll 10 wm_running || die "openbox did not start: $(cat "$work/openbox.log")"
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# The frame of a top-level window: its ancestor just below the root window.
frame_of() {
    local window=$1 parent
    while parent=$(xwininfo -tree -id "$window" | awk '/Parent window id:/ { print $4 }') &&
        [ -n "$parent" ] && [ "$parent" != "$root" ]; do
        window=$parent
    done
    echo "$window"
}
# "left,top,width,height" of a window on the screen.
geometry_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x "," y "," w "," h }'
}
