#!/usr/bin/env bash
# What a screen reader hears of a run's end, on the real window: the program on a virtual X
# display with a window manager (openbox), accessibility turned on as a screen reader turns
# it on, and a listener of AT-SPI's events (accessible_events.py) meanwhile. Runs are chosen
# through the dialog with xdotool, the focus staying on the button; after each, StatusBar1's
# text, a label in the status bar, must have been told to assistive technology as a changed
# name: the log's last line, or the error report's reason.
#
# usage: outcome_test.sh TOLVANE WRITE_MELODIES
set -uo pipefail

source "$(dirname "$0")/desktop.sh"

program=$1
write_melodies=$2

start_desktop 1024x768
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' \
    >"$work/a11y.out" 2>&1 || die "no accessibility bus: $(cat "$work/a11y.out")"

melodies="$work/melodies"
mkdir -p "$melodies" "$work/bin"
"$write_melodies" "$melodies" || die "cannot write the melodies"
cp "$program" "$work/bin/tolvane"

(cd "$work" && exec "$work/bin/tolvane") >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
windows_named() { xdotool search --all --onlyvisible --pid "$tolvane" --name "$1" 2>/dev/null; }
has_main() { [ -n "$(windows_named '^Tolvane$' | head -n 1)" ]; }
poll 10 has_main || die "the window did not show"
main=$(windows_named '^Tolvane$' | head -n 1)

/usr/bin/python3 "$(dirname "$0")/accessible_events.py" "$tolvane" 100 >"$work/events" 2>"$work/events.err" &
pids+=($!)
listening() { grep -qx listening "$work/events"; }
poll 15 listening || die "no listener of AT-SPI's events: $(cat "$work/events.err")"

other_window() { windows_named "$1" | grep -vx "$main" | head -n 1; }
has_other_window() { [ -n "$(other_window "$1")" ]; }
no_other_window() { ! has_other_window "$1"; }
# The button, pressed from the keyboard: the focus is on it through the run.
run_through_dialog() { # name
    xdotool windowactivate --sync "$main"
    xdotool mousemove --window "$main" 14 14 click 1
    poll 5 has_other_window '^Open$' || die "the button did not open the dialog"
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    poll 5 no_other_window '^Open$' || fail "the dialog stayed open after Enter on $1"
}
# The status bar's label was told, as a changed name, to say `text`.
told() { grep -qxF "label	status bar	$1" "$work/events"; }
heard_after_run() { # what text
    if poll 10 told "$2"; then
        echo "ok: $1"
    else
        fail "$1: no event told the status bar's text $(printf '%q' "$2")"
    fi
}

normal_ends() { grep -cxF "label	status bar	==正常終了==" "$work/events"; }
run_through_dialog "$melodies/song.mld"
heard_after_run "a run that ends normally is heard as the log's last line" "==正常終了=="
# Its events have all come once the next run starts, a second later.
sleep 0.5
heard=$(normal_ends)

# The next run ends as this one did: the same text, told again.
run_through_dialog "$melodies/other.mld"
more_normal_ends() { [ "$(normal_ends)" -gt "$heard" ]; }
if poll 10 more_normal_ends; then
    echo "ok: a second normal end after the first is heard again"
else
    fail "a second normal end after the first is not heard again"
fi

run_through_dialog "$melodies/bad.mld"
heard_after_run "a structure error is heard as its line" "MLDファイルの構造が不正です。"

run_through_dialog "$melodies/gone.mld"
poll 5 has_other_window '^tolvane$' || die "a name that does not exist shows no error report"
said_gone() { grep -P '^label\tstatus bar\t.*\Q'"$melodies/gone.mld"'\E' "$work/events" >/dev/null; }
if poll 10 said_gone; then
    echo "ok: a melody that cannot be read is heard as the report's reason, naming it"
else
    fail "a melody that cannot be read is not heard in the status bar"
fi
xdotool key Return
poll 5 no_other_window '^tolvane$' || fail "OK did not close the error report"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; what AT-SPI told:"
    cat "$work/events"
    exit 1
fi
echo "all checks passed"
