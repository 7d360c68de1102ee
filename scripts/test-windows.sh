#!/usr/bin/env bash
# Cross-builds the core, tolvane-cli, the window tolvane.exe and their tests as Windows
# programs with MinGW-w64 and runs the tests under Wine: all of them in a Japanese locale, so
# that the ANSI code page is 932 as on a Japanese Windows, and the cases on names and texts
# also at 1252 (Western) and 936 (Simplified Chinese), which CTest runs with their own locales
# (tests/CMakeLists.txt); then builds the Windows package and runs a melody through both of
# its programs where it was unpacked. The window's tests start X displays of their own
# (tests/win32/with-display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps "${tolvane_windows_packages[@]}"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Wine takes its ANSI code page from the locale: ja_JP 932, en_US 1252, zh_CN 936. localedef
# builds each one itself (locale-gen would rebuild only what /etc/locale.gen lists).
for name in ja_JP en_US zh_CN; do
    if ! locale -a 2>/dev/null | grep -qix "$name\.utf-\?8"; then
        echo "Generating the locale $name.UTF-8"
        "${sudo[@]}" localedef -i "$name" -f UTF-8 "$name.UTF-8"
    fi
done

build=build/windows
# The full-disk case's tmpfs, should an earlier run have been stopped before it unmounted it.
if mountpoint -q "$build/tests/win32/full-disk" 2>/dev/null; then umount "$build/tests/win32/full-disk"; fi
rm -rf "$build"
mkdir -p "$build"

# A Wine of our own under the build folder: no window, no messages, no Mono or Gecko.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

echo "Setting up Wine in $WINEPREFIX"
# One server for every program of the run, instead of one started and stopped per test.
mkdir -p "$WINEPREFIX"
wineserver --persistent
trap 'wineserver --kill || true' EXIT
if ! "$wine" wineboot --init > "$build/wineboot.log" 2>&1; then
    cat "$build/wineboot.log" >&2
    echo "error: wineboot failed" >&2
    exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_CROSSCOMPILING_EMULATOR="$wine"
cmake --build "$build" --target tolvane_code_page_check

# Fail loudly here, not with puzzling name tests, when Wine does not pick each code page.
for entry in 932=ja_JP.UTF-8 1252=en_US.UTF-8 936=zh_CN.UTF-8; do
    if ! LC_ALL=${entry#*=} "$wine" "$build/tests/tolvane_code_page_check.exe" "${entry%%=*}"; then
        echo "error: Wine does not run with the ANSI code page ${entry%%=*} (LC_ALL=${entry#*=})" >&2
        exit 1
    fi
done

cmake --build "$build"
# Under load, Wine's own loader now and then trips an assertion in the host's ld.so while a
# test program exits ("Inconsistency detected by ld.so: dl-fini.c"), after the test passed;
# a test that fails is run once more, and a real failure fails both times.
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120 --repeat until-pass:2 || status=1

echo "Testing the Windows package"
zip=$(bash scripts/package-windows.sh | tail -n 1)
unpacked="$PWD/$build/package-test"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
folder=$(echo "$unpacked"/tolvane-*-win64)
# A melody with one loop; unpatched, then as saved (loop points 00 and 05, count 1).
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xe7\x16\x30\xff\xe7\x17' >"$unpacked/song.mld"
printf 'melo\x00\x00\x00\x1d\x00\x0b\x01\x02\x01note\x00\x02\x00\x01trac\x00\x00\x00\x08\x00\xff\xdd\x00\x30\xff\xdd\x05' >"$unpacked/expected.mld"
if (cd "$unpacked" && "$wine" "$folder/tolvane-cli.exe" song.mld) && cmp "$unpacked/song_lp.mld" "$unpacked/expected.mld" \
    && [ -f "$folder/tolvane.log" ]; then
    echo "package: tolvane-cli.exe patched the melody and logged beside itself"
else
    echo "error: the package's tolvane-cli.exe did not patch the melody" >&2
    status=1
fi
# The window, driven through its controls where it was unpacked (Wine's Z: is /).
if TOLVANE_PACKAGE_FOLDER="Z:${folder//\//\\}" tests/win32/with-display.sh "$PWD/$build/wine-window" "$wine" \
    "$wine" "$PWD/$build/tests/win32/tolvane_package_window_test.exe"; then
    echo "package: tolvane.exe patched a melody chosen in its window and one named on its command line"
else
    echo "error: the package's tolvane.exe failed" >&2
    status=1
fi
exit "$status"
