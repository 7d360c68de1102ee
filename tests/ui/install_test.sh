#!/usr/bin/env bash
# The program as a Linux desktop finds it once installed: the build is installed into a fresh
# prefix, the two databases are updated as the README says, and then
# - the menu entry passes desktop-file-validate;
# - launched through the entry with two melodies, as a file manager launches it, the program
#   runs them both (offscreen: no display is needed);
# - xdg-mime names the melodies' type for a melody whose name ends in .bin, by its magic, with
#   both of the readers it uses for the shared MIME database (mimetype for a desktop it does not
#   know, gio for GNOME, Xfce, MATE, Cinnamon, LXDE), and names the entry as the type's default;
# - the icon theme (hicolor, the one every desktop falls back to) has the program's icon in
#   each of its sizes that a picture was drawn for, that picture as it was drawn, and nothing
#   where it does not look.
#
# usage: install_test.sh CMAKE BUILD_DIR WRITE_MELODIES ICONS
# ICONS is ui/icons, the pictures as they were drawn.
set -uo pipefail

cmake=$1
build=$2
write_melodies=$3
icons=$4

work=$(mktemp -d)
launched=()
cleanup() {
    for pid in "${launched[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"
die() {
    echo "FAIL: $*"
    exit 1
}

type=audio/x-mld

# Nothing of the user's own desktop takes part: their home, their settings, their session.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CONFIG_DIRS="$work/etc"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION \
    GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID LXQT_SESSION_CONFIG DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$work/install.log")"
entry="$prefix/share/applications/tolvane.desktop"
[ -f "$entry" ] || die "no menu entry installed"
[ -f "$prefix/share/mime/packages/tolvane.xml" ] || die "no MIME package installed"

# --- the menu entry ---

check "the menu entry passes desktop-file-validate" "" "$(desktop-file-validate "$entry" 2>&1)"

# What a file manager does with two melodies chosen and "Open with Tolvane".
melodies="$work/melodies"
mkdir -p "$melodies"
"$write_melodies" "$melodies" || die "cannot write the melodies"
QT_QPA_PLATFORM=offscreen gio launch "$entry" "$melodies/song.mld" "$melodies/other.mld" \
    >"$work/launch.log" 2>&1 || fail "gio launch failed: $(cat "$work/launch.log")"
# The program launched is the installed one: found by its file, which no other process runs.
installed_program() {
    local process
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/exe" 2>/dev/null)" == "$prefix/bin/tolvane" ] && echo "${process#/proc/}"
    done
}
has_installed_program() { [ -n "$(installed_program)" ]; }
poll 10 has_installed_program
both_ran() { [ -f "$melodies/song_lp.mld" ] && [ -f "$melodies/other_lp.mld" ]; }
poll 10 both_ran
check "launched through the entry with two melodies, it runs both" \
    "song_lp.mld other_lp.mld" \
    "$(for name in song_lp.mld other_lp.mld; do [ -f "$melodies/$name" ] && echo "$name"; done | paste -sd' ')"
check "the entry starts the installed program, whose log is beside it" "yes" \
    "$([ -f "$prefix/bin/tolvane.log" ] && echo yes)"
# %F: one program for all the files, not one for each (what an entry without it gets).
launched=($(installed_program))
check "one program runs them both" "1" "${#launched[@]}"

# --- the type ---

update-mime-database "$prefix/share/mime" >"$work/update.log" 2>&1 ||
    die "update-mime-database failed: $(cat "$work/update.log")"
update-desktop-database "$prefix/share/applications" >>"$work/update.log" 2>&1 ||
    die "update-desktop-database failed: $(cat "$work/update.log")"

cp "$melodies/song.mld" "$melodies/tune.bin"
printf 'not a melody\0\1\2' >"$melodies/data.bin"
cp "$melodies/notes.txt" "$melodies/NOTES.MLD"

# xdg-mime picks its reader by the desktop it is told of; XDG_UTILS_DEBUG_LEVEL makes it say
# which command it ran.
filetype() { # desktop data_dirs file
    XDG_CURRENT_DESKTOP=$1 XDG_DATA_DIRS=$2 XDG_UTILS_DEBUG_LEVEL=1 \
        xdg-mime query filetype "$3" 2>"$work/xdg-mime.err"
}
for reader in "X-Generic mimetype" "GNOME gio info"; do
    desktop=${reader%% *}
    command=${reader#* }
    installed="$prefix/share:/usr/share"
    check "$desktop: a melody named .bin is $type, by its magic" "$type" \
        "$(filetype "$desktop" "$installed" "$melodies/tune.bin")"
    check "$desktop: xdg-mime asked $command" "yes" \
        "$(grep -q "^Running $command " "$work/xdg-mime.err" && echo yes)"
    check "$desktop: a name ending in .MLD is $type, by its name" "$type" \
        "$(filetype "$desktop" "$installed" "$melodies/NOTES.MLD")"
    other=$(filetype "$desktop" "$installed" "$melodies/data.bin")
    [ -n "$other" ] && [ "$other" != "$type" ] && echo "ok: $desktop: a .bin that is no melody is $other" ||
        fail "$desktop: a .bin that is no melody is $(printf '%q' "$other")"
    # The system's own database knows no such type: the installed package is what names it.
    without=$(filetype "$desktop" /usr/share "$melodies/tune.bin")
    [ -n "$without" ] && [ "$without" != "$type" ] && echo "ok: $desktop: without the install it is $without" ||
        fail "$desktop: without the install a melody named .bin is $(printf '%q' "$without")"
done
check "the menu entry is the type's default application" "tolvane.desktop" \
    "$(XDG_CURRENT_DESKTOP=X-Generic XDG_DATA_DIRS="$prefix/share:/usr/share" xdg-mime query default "$type")"

# --- the icon ---

# A theme looks for an icon only in the folders its index.theme lists (Directories); the
# installed hicolor tree has none of its own, so the system's index is the one that counts.
theme=/usr/share/icons/hicolor/index.theme
[ -f "$theme" ] || die "no $theme (hicolor-icon-theme)"
theme_folders=$(sed -n 's/^Directories=//p' "$theme" | tr ',' '\n' | grep -v '^$' | sort)
[ -n "$theme_folders" ] || die "$theme lists no folders"
installed_icons="$prefix/share/icons/hicolor"
# The picture drawn for a size: the 16 x 16 grid, or the outline drawn at that size.
drawn() { # size
    [ "$1" -eq 16 ] && echo "$icons/exclamation.png" || echo "$icons/hicolor/$1x$1/apps/tolvane.png"
}
for size in 16 $(ls "$icons/hicolor" | sed -n 's/^\([0-9]*\)x\1$/\1/p' | sort -n); do
    folder="${size}x${size}/apps"
    grep -qx "$folder" <<<"$theme_folders" || continue
    if cmp -s "$(drawn "$size")" "$installed_icons/$folder/tolvane.png"; then
        echo "ok: the theme's $size x $size icon is the picture drawn for it"
    else
        fail "the theme's $size x $size icon is not the picture drawn for it"
    fi
done
check "the theme's scalable icon is the outline" "yes" \
    "$(cmp -s "$icons/hicolor/scalable/apps/tolvane.svg" "$installed_icons/scalable/apps/tolvane.svg" && echo yes)"
# An icon in a folder the theme does not list is never found: a size no desktop would show.
unlisted=$(cd "$installed_icons" && find . -type f | sed 's|^\./||; s|/[^/]*$||' | sort -u | grep -vxF "$theme_folders")
check "every icon is in a folder the theme looks in" "" "$unlisted"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    cat "$work/launch.log"
    exit 1
fi
echo "all checks passed"
