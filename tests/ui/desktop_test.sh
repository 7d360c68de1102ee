#!/usr/bin/env bash
# The window as a person uses it: the real program on a virtual X display (Xvfb) with a window
# manager (openbox), driven with xdotool. It clicks ToolButton1 and presses ctrl+o, types names
# into the dialog, presses Enter and Escape, drags files onto the window from another program,
# starts the program with files on its command line, and reads back
# what the window shows: the frame's place and size (xwininfo), window titles, and the texts
# of Memo1, the dialog's name field and the error report, copied to the X clipboard (ctrl+c)
# and read from there (xclip). Last, a session manager of its own asks the program to save
# itself, as a login and a logout do.
#
# usage: desktop_test.sh TOLVANE WRITE_MELODIES DRAG_SOURCE SESSION_MANAGER
# The program runs as a copy in a folder of its own, where its run log goes.
set -uo pipefail

# A desktop session has a D-Bus session bus, which Qt asks for its desktop services; the test
# runs under one of its own (never the bus of whoever runs it), ended with the script.
if [ -z "${TOLVANE_DESKTOP_TEST_BUS:-}" ]; then
    TOLVANE_DESKTOP_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

program=$1
write_melodies=$2
drag_source=$3
session_manager=$4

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

source "$(dirname "$0")/checks.sh"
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

# A free display: the server reports the number it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
poll 10 test -s "$work/display" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 10 wm_running || die "openbox did not start: $(cat "$work/openbox.log")"

melodies="$work/melodies"
mkdir -p "$melodies" "$work/bin"
"$write_melodies" "$melodies" || die "cannot write the melodies"
cp "$program" "$work/bin/tolvane"
log="$work/bin/tolvane.log"

# --- reading what the screen shows ---

root=$(xwininfo -root | awk '/Window id:/ { print $4 }')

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

# The program's visible windows whose title matches `pattern` (any case, as xdotool matches).
windows_named() { xdotool search --all --onlyvisible --pid "$tolvane" --name "$1" 2>/dev/null; }
# The first visible window of the program titled `pattern` other than the main window,
# waited for up to `seconds`.
other_window() { windows_named "$1" | grep -vx "$main" | head -n 1; }
has_other_window() { [ -n "$(other_window "$1")" ]; }
wait_other_window() { # pattern seconds
    poll "$2" has_other_window "$1" && other_window "$1"
}
no_other_window() { ! has_other_window "$1"; }

set_clipboard() {
    # xclip holds the selection until someone else takes it, then ends.
    printf '%s' "$1" | xclip -quiet -i -selection clipboard >/dev/null 2>&1 &
    pids+=($!)
    poll 5 clipboard_is "$1"
}
clipboard() { xclip -o -selection clipboard -target UTF8_STRING 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" == "$1" ]; }
clipboard_changed() { [ "$(clipboard)" != "$sentinel" ]; }
# Sends `keys` to the focused window and prints what they put on the clipboard, or nothing
# when they put nothing there within `seconds`.
sentinel="(nothing was copied)"
copied_by() { # seconds keys...
    local seconds=$1
    shift
    set_clipboard "$sentinel" || die "cannot set the clipboard"
    xdotool key --clearmodifiers "$@"
    if poll "$seconds" clipboard_changed; then clipboard; fi
}

# Memo1: its first visible line and its whole text. A click puts the cursor into it.
click_memo() { xdotool mousemove --window "$main" 20 36 click 1; }
memo_top_line() {
    click_memo
    copied_by 5 Home shift+End ctrl+c
}
memo_text() {
    click_memo
    copied_by 5 ctrl+a ctrl+c
}
# An empty Memo1 is told by typing into it: afterwards it holds exactly what was typed.
memo_was_empty() {
    click_memo
    xdotool key --clearmodifiers ctrl+End
    xdotool type "x"
    [ "$(copied_by 5 ctrl+a ctrl+c)" == "x" ]
}

# --- driving the window ---

click_tool_button() { xdotool mousemove --window "$main" 14 14 click 1; }
# Clicks ToolButton1 and waits for the dialog.
open_dialog() {
    click_tool_button
    dialog=$(wait_other_window '^Open$' 5) || die "a click on ToolButton1 did not open the dialog"
    poll 5 dialog_has_focus || die "the dialog did not get the keyboard"
}
dialog_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" == "$dialog" ]; }
dialog_closed() { no_other_window '^Open$'; }
# Types a name into the open dialog and accepts it.
choose() {
    # A person reads the dialog before typing; meanwhile it lists the folder, and the name
    # field completes names from that list.
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    poll 5 dialog_closed || fail "the dialog stayed open after Enter on $1"
}
# A run through the dialog, waited for until `done_when` holds.
run_through_dialog() { # name done_when...
    open_dialog
    local name=$1
    shift
    choose "$name"
    poll 10 "$@" || fail "the run of $name did not end"
}

expected_song=$'--- HeaderChunk ---\nTracks = 1\n--- HeaderChunk(Sub) ---\nGET[note]\nNoteEx = 1\n--- TrackChunk(1) ---\nFound CH1:BendRange(22)\nLOOP:START\nLOOP-ID:0\nFound CH1:BendRange(23)\nLOOP:END\nLOOP-ID:0\nLOOP-CNT:1\n==正常終了=='
expected_other=$'--- HeaderChunk ---\nTracks = 0\n--- HeaderChunk(Sub) ---\n==正常終了=='
expected_bad=$'--- HeaderChunk ---\nMLDファイルの構造が不正です。'

# --- the program as it starts ---

# Started from the folder above the melodies, as from a home folder.
(cd "$work" && exec "$work/bin/tolvane") >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
has_main() { [ -n "$(windows_named '^Tolvane$' | head -n 1)" ]; }
poll 10 has_main || die "the window did not show"
main=$(windows_named '^Tolvane$' | head -n 1)
check "the window's title is Tolvane" "Tolvane" "$(xdotool getwindowname "$main")"
frame=$(frame_of "$main")
[ "$frame" != "$main" ] || die "openbox gave the window no frame"
frame_placed() { [ "$(geometry_of "$frame")" == "387,261,243,159" ]; }
poll 5 frame_placed
check "the frame is at 387, 261, its outer size 243 x 159" "387,261,243,159" "$(geometry_of "$frame")"
icon_sizes=$(xprop -id "$main" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u -t'(' -k2 -n | paste -sd' ')
# Qt sends the sizes up to 128 x 128 (the 256 x 256 one is for the installed theme only).
check "the window offers its icon to the desktop in the larger sizes too" \
    "Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128)" "$icon_sizes"
check "Memo1 is empty at start-up" "yes" "$(memo_was_empty && echo yes)"

# No tooltip: a hover of twice Qt's tooltip delay shows no window of the program but the main one.
xdotool mousemove --window "$main" 14 14
sleep 0.1
xdotool mousemove --window "$main" 15 15
if poll 2 has_other_window '.*'; then
    fail "hovering ToolButton1 shows a window: '$(xdotool getwindowname "$(other_window '.*')")'"
else
    echo "ok: hovering ToolButton1 shows no tooltip"
fi

# --- a good run, typed into the dialog; then the dialog again, cancelled ---

lp_exists() { [ -e "$melodies/$1" ]; }
run_through_dialog "$melodies/song.mld" lp_exists song_lp.mld
# The next click is the first since Enter closed the dialog: a completion list of the name
# field left open would take it, and the dialog would not open.
open_dialog
echo "ok: the click after a name typed and Enter opens the dialog"
check "the dialog shows the last name, selected" "song.mld" "$(copied_by 2 ctrl+c)"
xdotool key Escape
poll 5 dialog_closed || fail "Escape did not close the dialog"
check "a run shows the log, its first line at the top" "--- HeaderChunk ---" "$(memo_top_line)"
check "a run shows the whole log; cancel keeps it" "$expected_song" "$(memo_text)"
check "cancel keeps the run log" "yes" "$([ -f "$log" ] && echo yes)"

# --- a full name typed over the last one ---

run_through_dialog "$melodies/other.mld" lp_exists other_lp.mld
check "a typed name replaces the last one" "$expected_other" "$(memo_text)"

# --- a structure error ---

log_written() { [ -f "$log" ]; }
rm -f "$log"
run_through_dialog "$melodies/bad.mld" log_written
check "a structure error shows the two lines" "$expected_bad" "$(memo_text)"
check "a structure error saves no copy" "no" "$([ -e "$melodies/bad_lp.mld" ] && echo yes || echo no)"

# --- a name that does not exist ---

# The window keeps the user's typing in Memo1 between runs; this run must empty it.
open_dialog
choose "$melodies/gone.mld"
report=$(wait_other_window '^tolvane$' 5) || die "a name that does not exist shows no error report"
check "the error report is titled with the program's name" "tolvane" "$(xdotool getwindowname "$report")"
report_text=$(copied_by 5 ctrl+c)
case "$report_text" in
*"$melodies/gone.mld"*) echo "ok: the error report names the file" ;;
*) fail "the error report does not name the file: $(printf '%q' "$report_text")" ;;
esac
xdotool key Return
report_closed() { no_other_window '^tolvane$'; }
poll 5 report_closed || fail "OK did not close the error report"
check "a name that does not exist leaves Memo1 empty" "yes" "$(memo_was_empty && echo yes)"
check "a name that does not exist leaves no log" "no" "$([ -e "$log" ] && echo yes || echo no)"

# --- files dropped onto the window: one that fails, then one that runs ---

rm -f "$melodies/song_lp.mld"
"$drag_source" "$melodies/gone.mld" "$melodies/song.mld" >"$work/drag.out" 2>&1 &
pids+=($!)
drag=$(poll 10 xdotool search --onlyvisible --name '^DragSource$' >/dev/null &&
    xdotool search --onlyvisible --name '^DragSource$' | head -n 1) || die "the drag source did not show"
xdotool mousemove --window "$drag" 60 40 mousedown 1
# Drag-and-drop follows the pointer: it crosses to the window in steps.
for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$main" $((20 * step)) $((10 * step))
    sleep 0.1
done
xdotool mousemove --window "$main" 120 70 mouseup 1
report=$(wait_other_window '^tolvane$' 10) || die "the dropped file that does not exist shows no error report"
report_text=$(copied_by 5 ctrl+c)
case "$report_text" in
*"$melodies/gone.mld"*) echo "ok: a dropped file that fails is reported" ;;
*) fail "the error report does not name the dropped file: $(printf '%q' "$report_text")" ;;
esac
xdotool key Return
poll 10 lp_exists song_lp.mld || fail "the series ended at the file that failed: song.mld did not run"
poll 5 report_closed || fail "OK did not close the error report"
check "the drop shows the next file's log, from its first line" "--- HeaderChunk ---" "$(memo_top_line)"
check "the drop shows the log of the file that ran" "$expected_song" "$(memo_text)"

# --- ctrl+o, typed in Memo1, the pointer away from the button ---

rm -f "$melodies/other_lp.mld"
click_memo
xdotool type "typed"
xdotool mousemove --window "$main" 120 70
xdotool key --clearmodifiers ctrl+o
dialog=$(wait_other_window '^Open$' 5) || die "ctrl+o in Memo1 did not open the dialog"
echo "ok: ctrl+o in Memo1 opens the dialog"
poll 5 dialog_has_focus || die "the dialog did not get the keyboard"
choose "$melodies/other.mld"
poll 10 lp_exists other_lp.mld || fail "the run chosen after ctrl+o did not end"
check "ctrl+o runs the chosen melody and shows its log" "$expected_other" "$(memo_text)"

# --- the end ---

check "the frame is still at 387, 261 with 243 x 159" "387,261,243,159" "$(geometry_of "$frame")"
# Closed as a person closes it: through the window manager (alt+F4).
close_window() {
    xdotool windowactivate --sync "$main" key alt+F4
    poll 10 exited || fail "closing the window did not end the program"
    wait "$tolvane"
    check "the program ends normally" "0" "$?"
}
exited() { ! kill -0 "$tolvane" 2>/dev/null; }
close_window

# --- files on the command line ---

# A good melody, one that does not exist, a name that Qt would take for its option -reverse
# (it runs, as every named file does, without the .mld extension) and a name whose bytes are no
# UTF-8 (e9 is "é" in Latin-1), started from the melodies' folder as a file manager may.
for name in song_lp.mld -reverse_lp $'\xe9t\xe9_lp.mld'; do rm -f "$melodies/$name"; done
cp "$melodies/other.mld" "$melodies/-reverse"
cp "$melodies/other.mld" "$melodies/"$'\xe9t\xe9.mld'
(cd "$melodies" && exec "$work/bin/tolvane" "$melodies/song.mld" gone.mld -reverse $'\xe9t\xe9.mld') \
    >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
report=$(wait_other_window '^tolvane$' 10) || die "a named file that does not exist shows no error report"
main=$(windows_named '^Tolvane$' | head -n 1)
check "the window is on the screen when the report shows" "IsViewable" \
    "$(xwininfo -id "$main" | awk '/Map State:/ { print $3 }')"
check "the file before the one that fails has run" "yes" "$(lp_exists song_lp.mld && echo yes)"
report_text=$(copied_by 5 ctrl+c)
case "$report_text" in
*"$melodies/gone.mld"*) echo "ok: a named file that fails is reported by its full name" ;;
*) fail "the error report does not name the file: $(printf '%q' "$report_text")" ;;
esac
xdotool key Return
poll 5 report_closed || fail "OK did not close the error report"
poll 10 lp_exists $'\xe9t\xe9_lp.mld' || fail "the files after the one that failed did not run"
check "a name beginning with - is a file, not an option of Qt's" "yes" "$(lp_exists -reverse_lp && echo yes)"
check "the command line's files show their logs one after the other" \
    "$expected_song"$'\n'"$expected_other"$'\n'"$expected_other" "$(memo_text)"
frame=$(frame_of "$main")
poll 5 frame_placed
check "started with files, the frame is at 387, 261 with 243 x 159" "387,261,243,159" "$(geometry_of "$frame")"
close_window

# --- a session manager's saves ---

# A desktop's session manager restarts the programs of a session at the next login, as
# "tolvane -session ID"; here every argument is a melody, so the window asks never to be.
session=$(cd "$work" && "$session_manager" "$work/bin/tolvane" 2>>"$work/tolvane.out")
check "the window asks the session manager, at login and at logout, never to restart it" \
    $'registered\nsaved: restart hint 3\nsaved: restart hint 3\nexited 0' "$session"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; output of the program:"
    cat "$work/tolvane.out"
    exit 1
fi
echo "all checks passed"
