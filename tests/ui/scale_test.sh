#!/usr/bin/env bash
# The real window at a display scale, as Qt scales it (QT_SCALE_FACTOR), on a virtual X display
# with a window manager (openbox), and what assistive technology reads of it:
# - the frame is at the window's place with its outer size, both as at 100 % times the scale,
#   and the tool bar and the status bar are their heights at 100 % times the scale (each within
#   2 pixels), measured on the screen;
# - the tool button shows the picture drawn for that scale, pixel for pixel (16 x 16 at 1,
#   20 x 20 at 1.25, 24 x 24 at 1.5, 28 x 28 at 1.75, 32 x 32 at 2), not another one scaled;
# - Tab from the text area shows a focus mark on the button with a contrast of 3:1 at least
#   against the bar;
# - through AT-SPI, on a session bus of its own with accessibility turned on as a screen reader
#   turns it on: the button is a push button named for what it does and pressed with Ctrl+O,
#   the text area is named as the run's log, and nothing is named "Action1";
# - after a run, the second button shows the Play picture drawn for that scale, pixel for
#   pixel, and is read as a push button named 再生 (play), pressed with Ctrl+P.
#
# usage: scale_test.sh TOLVANE SCREEN_PICTURE ICONS SCALE WRITE_MELODIES
# ICONS is ui/icons, where the pictures the buttons show come from.
set -uo pipefail

source "$(dirname "$0")/desktop.sh"

program=$1
screen_picture=$2
icons=$3
scale=$4
write_melodies=$5

# Large enough for the window at twice its size, at its place times two.
start_desktop 1600x1200

# A size or place of the window at 100 % (pixels at a scale of 1), at this scale.
scaled() { awk -v size="$1" -v scale="$scale" 'BEGIN { printf "%d", size * scale + 0.5 }'; }
# The actual pixels are those at 100 % times the scale, within 2.
near() { # at-100-% actual
    local expected
    expected=$(scaled "$1")
    [[ $2 =~ ^[0-9]+$ ]] && (($2 >= expected - 2 && $2 <= expected + 2))
}
within() { # name at-100-% actual
    if near "$2" "$3"; then
        echo "ok: $1 ($3 pixels for $2 at 100 %)"
    else
        fail "$1: '$3' pixels, where $2 at 100 % is $(scaled "$2") at $scale"
    fi
}

# A screen reader turns the desktop's accessibility on, and programs that start then take part.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' \
    >"$work/a11y.out" 2>&1 || die "no accessibility bus: $(cat "$work/a11y.out")"

mkdir -p "$work/bin"
cp "$program" "$work/bin/tolvane"
(cd "$work" && QT_SCALE_FACTOR=$scale exec "$work/bin/tolvane") >"$work/tolvane.out" 2>&1 &
tolvane=$!
pids+=($tolvane)
main_window() { xdotool search --all --onlyvisible --pid "$tolvane" --name '^Tolvane$' 2>/dev/null | head -n 1; }
has_main() { [ -n "$(main_window)" ]; }
poll 10 has_main || die "the window did not show"
main=$(main_window)
frame=$(frame_of "$main")
[ "$frame" != "$main" ] || die "openbox gave the window no frame"
# The window places its frame once the window manager has made it, and the frame then settles.
frame_placed() {
    IFS=, read -r left top width height <<<"$(geometry_of "$frame")"
    near 387 "$left" && near 261 "$top" && near 243 "$width" && near 159 "$height"
}
poll 5 frame_placed

# --- sizes ---

IFS=, read -r left top width height <<<"$(geometry_of "$frame")"
within "the frame's left" 387 "$left"
within "the frame's top" 261 "$top"
within "the frame's outer width" 243 "$width"
within "the frame's outer height" 159 "$height"

# Down the middle of the window: the tool bar, Memo1 (its white inside, the longest run of
# one colour, with a frame line above and below it) and the status bar. The window may still be
# painting its new size: it is read again until the two fit, for a while.
IFS=, read -r client_left client_top client_width client_height <<<"$(geometry_of "$main")"
measure_bars() {
    local memo_first memo_last
    "$screen_picture" runs $((client_left + client_width / 2)) "$client_top" "$client_height" >"$work/runs"
    read -r memo_first memo_last < <(awk '{ print $2 - $1, $1, $2 }' "$work/runs" | sort -n -r | head -n 1 | cut -d' ' -f2-)
    tool_bar_height=$((memo_first - client_top))
    status_bar_height=$((client_top + client_height - 1 - memo_last))
    near 29 "$tool_bar_height" && near 19 "$status_bar_height"
}
poll 5 measure_bars
within "the tool bar's height (to Memo1's inside, past its frame line)" 29 "$tool_bar_height"
within "the status bar's height (from Memo1's inside, past its frame line)" 19 "$status_bar_height"

# --- the button's picture ---

size=$(scaled 16)
picture="$icons/hicolor/${size}x${size}/apps/tolvane.png"
[ "$size" -eq 16 ] && picture="$icons/exclamation.png"
find_picture() { found=$("$screen_picture" find "$picture" "$client_left" "$client_top" "$(scaled 29)" "$(scaled 29)"); }
if poll 5 find_picture; then
    echo "ok: the button shows the ${size} x ${size} picture, pixel for pixel, at $found"
else
    fail "the button does not show the ${size} x ${size} picture"
fi

# --- the focus mark ---

# Tab from Memo1 to the button: its focus mark stands out from the bar, 3:1 at least, in whole
# pixels of the screen at this scale.
button_shot() { "$screen_picture" save "$client_left" "$client_top" "$(scaled 29)" "$(scaled 29)" "$1"; }
xdotool mousemove --window "$main" "$(scaled 20)" "$(scaled 60)" click 1
xdotool mousemove 0 0
sleep 0.3
button_shot "$work/button-unfocused.png"
xdotool key Tab
button_shows_focus() {
    button_shot "$work/button-focused.png" && ! cmp -s "$work/button-unfocused.png" "$work/button-focused.png"
}
if poll 5 button_shows_focus; then
    focus_contrast=$("$screen_picture" mark "$work/button-unfocused.png" "$work/button-focused.png")
    if awk -v ratio="$focus_contrast" 'BEGIN { exit !(ratio >= 3) }'; then
        echo "ok: the focus mark has a contrast of $focus_contrast:1 against the bar"
    else
        fail "the focus mark's contrast against the bar is '$focus_contrast':1, under 3:1"
    fi
else
    fail "Tab in Memo1 shows no focus mark on the button"
fi

# --- what assistive technology reads ---

read_tree() { /usr/bin/python3 "$(dirname "$0")/accessible_tree.py" "$tolvane" >"$work/tree" 2>"$work/tree.err" && grep -q 'push button' "$work/tree"; }
poll 10 read_tree || die "the window's objects cannot be read through AT-SPI: $(cat "$work/tree.err")"
check "the button is a push button named for what it does, pressed with Ctrl+O" \
    $'push button\tMLDファイルを開いてループポイントを入れる\tCtrl+O' \
    "$(grep -P '^push button\t' "$work/tree" | head -n 1)"
check "the text area is named as the run's log" $'text\t実行ログ' \
    "$(grep -P '^text\t' "$work/tree" | cut -f1,2)"
check "nothing is named Action1 or Action2" "" "$(grep -P '\tAction[12]\t' "$work/tree")"

# --- the second button, once a run has saved its copy ---

mkdir -p "$work/melodies"
"$write_melodies" "$work/melodies" || die "cannot write the melodies"
windows_named() { xdotool search --all --onlyvisible --pid "$tolvane" --name "$1" 2>/dev/null; }
has_dialog() { [ -n "$(windows_named '^Open$' | grep -vx "$main" | head -n 1)" ]; }
no_dialog() { ! has_dialog; }
xdotool windowactivate --sync "$main"
xdotool key ctrl+o
poll 5 has_dialog || die "Ctrl+O did not open the dialog"
sleep 1
xdotool type --delay 20 "$work/melodies/song.mld"
xdotool key Return
poll 5 no_dialog || die "the dialog stayed open"
poll 10 test -f "$work/melodies/song_lp.mld" || die "the run saved no copy"
play_picture="$icons/hicolor/${size}x${size}/actions/tolvane-play.png"
[ "$size" -eq 16 ] && play_picture="$icons/play.png"
find_play() {
    found=$("$screen_picture" find "$play_picture" "$client_left" "$client_top" "$(scaled 60)" "$(scaled 29)")
}
if poll 5 find_play; then
    echo "ok: the second button shows the ${size} x ${size} Play picture, pixel for pixel, at $found"
else
    fail "the second button does not show the ${size} x ${size} Play picture"
fi
second_button() { read_tree && grep -P '^push button\t' "$work/tree" | sed -n 2p; }
button_reads_play() { [ "$(second_button)" == $'push button\t再生\tCtrl+P' ]; }
poll 5 button_reads_play
check "the second button is a push button named 再生, pressed with Ctrl+P" \
    $'push button\t再生\tCtrl+P' "$(second_button)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed; what AT-SPI reads:"
    cat "$work/tree"
    exit 1
fi
echo "all checks passed"
