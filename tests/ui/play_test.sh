#!/usr/bin/env bash
# The second tool button's play on the real window, heard: the program on a virtual X display
# with a window manager (openbox), its sound going to a PulseAudio server of the test's own
# with a null sink (sound_server.sh), whose monitor parec records:
# - before any run the button cannot be pressed, and Ctrl+P plays nothing;
# - after a run that saved its copy, Ctrl+P plays it: the sink hears sound, the status bar
#   shows the play's time, and through AT-SPI the button is a push button named 停止 (stop)
#   pressed with Ctrl+P;
# - pressed again (a click) the sound stops, the button is named 再生 (play) again and the
#   status bar says the run's outcome again;
# - with no sound server, a press reports why in the window's error box, and the window goes
#   on.
# The program is this build installed (cmake --install) into a prefix of the test's own, so that
# the installed window must find the installed module (lib/tolvane/tolvane-render.so).
#
# usage: play_test.sh CMAKE BUILD_DIR WRITE_MELODIES
set -uo pipefail

source "$(dirname "$0")/desktop.sh"
source "$(dirname "$0")/sound_server.sh"

cmake=$1
build=$2
write_melodies=$3

start_desktop 1024x768
start_sound_server
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' \
    >"$work/a11y.out" 2>&1 || die "no accessibility bus: $(cat "$work/a11y.out")"

melodies="$work/melodies"
mkdir -p "$melodies"
"$write_melodies" "$melodies" || die "cannot write the melodies"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$work/install.log")"

start_program() {
    (cd "$work" && exec "$prefix/bin/tolvane") >"$work/tolvane.out" 2>&1 &
    tolvane=$!
    pids+=($tolvane)
    poll 10 has_main || die "the window did not show"
    main=$(windows_named '^Tolvane$' | head -n 1)
}
windows_named() { xdotool search --all --onlyvisible --pid "$tolvane" --name "$1" 2>/dev/null; }
has_main() { [ -n "$(windows_named '^Tolvane$' | head -n 1)" ]; }
other_window() { windows_named "$1" | grep -vx "$main" | head -n 1; }
has_other_window() { [ -n "$(other_window "$1")" ]; }
no_other_window() { ! has_other_window "$1"; }
run_through_dialog() { # name
    xdotool windowactivate --sync "$main"
    xdotool key ctrl+o
    poll 5 has_other_window '^Open$' || die "Ctrl+O did not open the dialog"
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    poll 5 no_other_window '^Open$' || die "the dialog stayed open after Enter on $1"
}
read_tree() {
    /usr/bin/python3 "$(dirname "$0")/accessible_tree.py" "$tolvane" >"$work/tree" 2>"$work/tree.err"
}
# The push button that AT-SPI reads after the first one.
second_button() { read_tree && grep -P '^push button\t' "$work/tree" | sed -n 2p; }
button_reads() { [ "$(second_button)" == "$1" ]; }
status_bar() { read_tree && grep -P '^label\t' "$work/tree" | tail -n 1 | cut -f2; }
status_reads() { [[ "$(status_bar)" =~ $1 ]]; }
# Any sample louder than this is sound; the null sink's silence is 0. The first play loads the
# module and the SoundFont first, which on a loaded machine takes a few seconds: the sink is
# listened to for up to ten.
heard() {
    local second
    for ((second = 0; second < 10; second++)); do
        [ "$(loudest_played 1)" -gt 100 ] && return 0
    done
    return 1
}
silent() { [ "$(loudest_played 1)" -eq 0 ]; }

start_program
poll 10 read_tree || die "the window's objects cannot be read through AT-SPI: $(cat "$work/tree.err")"

# --- before a run ---

check "before any run the second button is read as 再生, with no press to offer" \
    $'push button\t再生\t' "$(second_button)"
xdotool windowactivate --sync "$main"
xdotool key ctrl+p
if silent; then echo "ok: before any run Ctrl+P plays nothing"; else fail "before any run Ctrl+P made sound"; fi

# --- a run, then its copy played ---

run_through_dialog "$melodies/tune.mld"
poll 10 test -f "$melodies/tune_lp.mld" || die "the run saved no copy"
poll 5 status_reads '^==正常終了==$' || fail "the status bar does not say the run's outcome"
xdotool key ctrl+p
if poll 10 button_reads $'push button\t停止\tCtrl+P'; then
    echo "ok: while it plays, the button is read as 停止, pressed with Ctrl+P"
else
    fail "while it plays, the button is read as '$(second_button)'"
fi
if heard; then
    echo "ok: Ctrl+P plays the saved copy: the sound server hears it"
else
    fail "Ctrl+P after a run made no sound (loudest sample $(loudest_played 1))"
fi
if poll 5 status_reads '^[0-9]+:[0-9]{2}\.[0-9]'; then
    echo "ok: the status bar shows the play's time: $(status_bar)"
else
    fail "the status bar does not show the play's time: '$(status_bar)'"
fi

# Pressed again, with the mouse: the second button, right of the first.
xdotool mousemove --window "$main" 40 14 click 1
xdotool mousemove 0 0
if poll 5 button_reads $'push button\t再生\tCtrl+P'; then
    echo "ok: stopped, the button is read as 再生 again"
else
    fail "stopped, the button is read as '$(second_button)'"
fi
sleep 0.5
if silent; then echo "ok: a second press stops the sound"; else fail "the sound goes on after a second press"; fi
check "the status bar says the run's outcome again" "==正常終了==" "$(status_bar)"

# --- no sound output ---

kill "$tolvane" 2>/dev/null
wait "$tolvane" 2>/dev/null
export PULSE_SERVER="unix:$work/pulse/nothing-here"
start_program
run_through_dialog "$melodies/tune.mld"
poll 10 status_reads '^==正常終了==$' || die "the second run did not end"
xdotool key ctrl+p
if poll 10 has_other_window '^tolvane$'; then
    echo "ok: with no sound server a press shows the error box"
    report=$(other_window '^tolvane$')
    read_tree
    says_why=$(grep -P '^label\t' "$work/tree" | grep -F "tune_lp.mld: " | grep -F "Connection refused" |
        grep -F "is a sound server running")
    if [ -n "$says_why" ]; then
        echo "ok: the box names the copy and says why: ${says_why#*	}"
    else
        fail "the box does not say why there is no sound"
    fi
    xdotool windowactivate --sync "$report" key Return
    poll 5 no_other_window '^tolvane$' || fail "the error box did not close with Enter"
else
    fail "with no sound server a press shows no error box"
fi
if poll 5 button_reads $'push button\t再生\tCtrl+P'; then
    echo "ok: after the failure the button plays again"
else
    fail "after the failure the button is read as '$(second_button)'"
fi
kill -0 "$tolvane" 2>/dev/null && echo "ok: the window goes on" || fail "the window ended after the failure"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; what AT-SPI reads:"
    cat "$work/tree"
    echo "output of the program:"
    cat "$work/tolvane.out"
    exit 1
fi
echo "all checks passed"
