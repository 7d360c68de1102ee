#!/usr/bin/env bash
# The window as a person uses it: the real program on a virtual X display (Xvfb) with a window
# manager (openbox), driven with xdotool. It clicks ToolButton1 and presses ctrl+o, types names
# into the dialog, presses Enter and Escape, drags files onto the window from another program,
# starts the program with files on its command line, moves the focus with Tab and Shift+Tab
# and presses Space and Enter on the button, runs it while another process holds its folder,
# and reads back what the window shows: the frame's place and size (xwininfo), window titles,
# the texts of Memo1, the dialog's name field and the error report, copied to the X clipboard
# (ctrl+c) and read from there (xclip), and the pixels of the button and the tool bar
# (SCREEN_PICTURE). It starts it with a limit of file sizes that its copy passes. Last, a
# session manager of its own asks the program to save itself, as a login and a logout do.
#
# usage: desktop_test.sh TOLVANE WRITE_MELODIES DRAG_SOURCE SCREEN_PICTURE LOCK_HOLDER SESSION_MANAGER
# The program runs as a copy in a folder of its own, where its run log goes.
set -uo pipefail

source "$(dirname "$0")/desktop.sh"

program=$1
write_melodies=$2
drag_source=$3
screen_picture=$4
lock_holder=$5
session_manager=$6

start_desktop 1024x768

melodies="$work/melodies"
mkdir -p "$melodies" "$work/bin"
"$write_melodies" "$melodies" || die "cannot write the melodies"
cp "$program" "$work/bin/tolvane"
log="$work/bin/tolvane.log"

# --- reading what the screen shows ---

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
# Waits for the dialog that `what` opened and for the keyboard to go to it.
dialog_opened_by() { # what
    dialog=$(wait_other_window '^Open$' 5) || die "$1 did not open the dialog"
    echo "ok: $1 opens the dialog"
    poll 5 dialog_has_focus || die "the dialog did not get the keyboard"
}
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
check "the window offers its icon to the desktop in every size it was drawn at" \
    "$(for size in 16 20 24 28 32 36 40 48 56 64 72 80 96 128; do echo "Icon ($size x $size)"; done | paste -sd' ')" \
    "$icon_sizes"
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
dialog_opened_by "ctrl+o in Memo1"
choose "$melodies/other.mld"
poll 10 lp_exists other_lp.mld || fail "the run chosen after ctrl+o did not end"
check "ctrl+o runs the chosen melody and shows its log" "$expected_other" "$(memo_text)"

# --- the keyboard alone: Tab and Shift+Tab between Memo1 and the buttons, Space and Enter ---

rm -f "$melodies/song_lp.mld"
# The button's corner of the window, as the screen shows it, with the pointer away from it.
button_shot() {
    local place
    IFS=, read -r -a place <<<"$(geometry_of "$main")"
    "$screen_picture" save "${place[0]}" "${place[1]}" 29 29 "$1"
}
click_memo
xdotool key --clearmodifiers ctrl+End
xdotool type "typed"
xdotool mousemove 0 0
sleep 0.3
button_shot "$work/button-unfocused.png"
xdotool key Tab
# The button paints its focus once the window has handled the key: it is looked at again for
# a while.
button_shows_focus() {
    button_shot "$work/button-focused.png" && ! cmp -s "$work/button-unfocused.png" "$work/button-focused.png"
}
if poll 5 button_shows_focus; then
    echo "ok: Tab in Memo1 moves the focus to the button, which shows it"
else
    fail "Tab in Memo1 shows no focus mark on the button"
fi
# The mark stands out from the bar, 3:1 at least, as WCAG 2 asks of a focus mark.
focus_contrast=$("$screen_picture" mark "$work/button-unfocused.png" "$work/button-focused.png")
if awk -v ratio="$focus_contrast" 'BEGIN { exit !(ratio >= 3) }'; then
    echo "ok: the focus mark has a contrast of $focus_contrast:1 against the bar"
else
    fail "the focus mark's contrast against the bar is '$focus_contrast':1, under 3:1"
fi
# Back to Memo1, which takes what is typed, and has taken no tab character.
xdotool key shift+Tab
xdotool type "X"
typed_text=$(copied_by 5 ctrl+a ctrl+c)
check "Shift+Tab on the button moves the focus back to Memo1" "typedX" "${typed_text: -6}"
check "Tab and Shift+Tab type no tab character into Memo1" "no" "$([[ $typed_text == *$'\t'* ]] && echo yes || echo no)"
# From Memo1 Shift+Tab goes round to the second button (the last run saved its copy, so it can
# play), and from there to the first, where Space opens the dialog.
xdotool key shift+Tab shift+Tab space
dialog_opened_by "Space on the button, reached from Memo1 by Shift+Tab twice,"
xdotool key Escape
poll 5 dialog_closed || fail "Escape did not close the dialog"
# The focus is back on the button once the window has the keyboard again: Enter on it opens
# the dialog, and the chosen melody runs.
main_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" == "$main" ]; }
poll 5 main_has_focus || fail "the window did not get the keyboard back from the dialog"
xdotool key Return
dialog_opened_by "Enter on the button"
choose "$melodies/song.mld"
poll 10 lp_exists song_lp.mld || fail "the run chosen after Enter on the button did not end"
check "Enter on the button runs the chosen melody and shows its log" "$expected_song" "$(memo_text)"

# --- a run that waits while another process holds the program folder ---

# The holder holds the folder for as long as its input, a FIFO, has a writer: a process of its
# own, so that no other program started meanwhile keeps the FIFO open.
mkfifo "$work/hold"
holder_holds() { [ "$(head -n 1 "$work/held" 2>/dev/null)" == held ]; }
start_holder() {
    "$lock_holder" "$work/bin/" <"$work/hold" >"$work/held" 2>&1 &
    pids+=($!)
    sleep 1000 >"$work/hold" &
    keeper=$!
    pids+=($keeper)
    poll 10 holder_holds || die "the lock holder did not hold the folder: $(cat "$work/held")"
}
let_go() { kill "$keeper"; }
waiting_line="他の処理が終わるのを待っています。プログラムのフォルダ：$work/bin/"
memo_waits() { [ "$(memo_text)" == "$waiting_line" ]; }
# Like poll, but by the clock: each read of a window that does not answer takes seconds.
within() { # seconds command...
    local end=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$end" ]; do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
# The tool bar's picture, the pointer away from it.
bar_picture() {
    local place
    xdotool mousemove 1000 740
    IFS=, read -r -a place <<<"$(geometry_of "$main")"
    "$screen_picture" save "${place[0]}" "${place[1]}" "${place[2]}" 29 "$1"
}
bar_is() { bar_picture "$work/bar-now.png" && cmp -s "$1" "$work/bar-now.png"; }

rm -f "$melodies/song_lp.mld"
start_holder
open_dialog
choose "$melodies/song.mld"
# Memo1 is read through the clipboard: the window takes the click and the keys, and serves it.
within 15 memo_waits
check "a run that waits says so in Memo1, naming the program folder" "$waiting_line" "$(memo_text)"
# Moved half off the screen and back, its tool bar is drawn again where the screen lost it.
bar_picture "$work/bar-before.png"
place=$(geometry_of "$main")
xdotool windowmove "$main" -150 "$(echo "$place" | cut -d, -f2)"
moved_off() { [ "$(geometry_of "$frame" | cut -d, -f1)" -lt 0 ]; }
poll 5 moved_off || fail "the window did not move while its run waits"
sleep 0.3
xdotool windowmove "$main" "$(echo "$place" | cut -d, -f1)" "$(echo "$place" | cut -d, -f2)"
if poll 5 bar_is "$work/bar-before.png"; then
    echo "ok: moved while its run waits, the window draws itself again"
else
    fail "moved while its run waits, the window does not draw itself again"
fi
click_tool_button
if poll 2 has_other_window '^Open$'; then
    fail "a click while the run waits opens the dialog"
    xdotool key Escape
else
    echo "ok: a click while the run waits is not taken"
fi
check "nothing runs while another holds the folder" "no" "$(lp_exists song_lp.mld && echo yes || echo no)"
let_go
poll 10 lp_exists song_lp.mld || fail "the run did not go on when the holder let the folder go"
within 10 eval '[ "$(memo_text)" == "$expected_song" ]'
check "once the folder is free the run goes on and shows its log" "$expected_song" "$(memo_text)"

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

# --- closed while its run waits ---

rm -f "$melodies/song_lp.mld"
(cd "$work" && exec "$work/bin/tolvane") >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
poll 10 has_main || die "the window did not show"
main=$(windows_named '^Tolvane$' | head -n 1)
log_before=$(md5sum <"$log")
start_holder
open_dialog
choose "$melodies/song.mld"
within 15 memo_waits || fail "the run does not wait for the folder"
close_window
check "closed while it waits, the program ends without the run" "no" "$(lp_exists song_lp.mld && echo yes || echo no)"
let_go
sleep 0.5
check "no run after the close, when the holder lets go" "no" "$(lp_exists song_lp.mld && echo yes || echo no)"
check "the log is as the close left it" "$log_before" "$(md5sum <"$log")"

# --- a copy past the file size limit ---

# A copy larger than the limit of file sizes (ulimit -f) fails as on a full disk: the window
# reports it and goes on, where the limit's signal would end the program.
(cd "$work" && exec prlimit --fsize=262144 -- "$work/bin/tolvane" "$melodies/big.mld") \
    >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
if report=$(wait_other_window '^tolvane$' 10); then
    main=$(windows_named '^Tolvane$' | head -n 1)
    report_text=$(copied_by 5 ctrl+c)
    case "$report_text" in
    *"$melodies/big_lp.mld"*"File too large"*) echo "ok: a copy past the file size limit is reported, naming it" ;;
    *) fail "the report of a copy past the file size limit: $(printf '%q' "$report_text")" ;;
    esac
    xdotool key Return
    poll 5 report_closed || fail "OK did not close the error report"
    check "no copy and no fresh file are left past the file size limit" "" \
        "$(cd "$melodies" && ls -A | grep -e '^big_lp' -e '^\.tolvane-')"
    close_window
else
    fail "a copy past the file size limit ends the program without a report"
fi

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
