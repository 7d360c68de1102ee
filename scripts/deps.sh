#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane needs, when any is missing.
# Sourced by run.sh, test.sh, test-windows.sh and bench.sh; uses sudo when not root.
set -euo pipefail

tolvane_packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev
    # tolvane-cli --list --json: the JSON encoder, header-only (also used by the MinGW build)
    nlohmann-json3-dev
    # The window (TOLVANE_GUI): Qt 6 Widgets and Test, a Japanese font for its texts, and Qt's
    # translations, in which its open dialog and message box speak the desktop's language.
    qt6-base-dev fonts-ipafont-gothic qt6-translations-l10n
    # The window's desktop tests (tests/ui/desktop_test.sh, scale_test.sh): a virtual X server,
    # a window manager, a session bus, a way to click and type, xwininfo and xprop to read
    # windows, xclip to read the clipboard, libSM (with libICE) for a session manager of the
    # test's own; the accessibility bus and its registry, and the Python library that reads the
    # window's objects through it as a screen reader does (run with Debian's own
    # /usr/bin/python3).
    xvfb openbox dbus-daemon xdotool x11-utils xclip libsm-dev
    at-spi2-core python3-pyatspi
    # The install's test (tests/ui/install_test.sh): desktop-file-validate and
    # update-desktop-database, the shared MIME database and update-mime-database, xdg-mime, and
    # the two readers of the database it asks (mimetype; gio, which also launches the entry),
    # and the icon theme whose folders the installed icon must be in (hicolor-icon-theme).
    # libglib2.0-bin's gdbus also serves the desktop tests: it hands the session bus their
    # display and turns accessibility on as a screen reader does.
    desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin
    hicolor-icon-theme
    # The sanitizer and fuzz builds (scripts/sanitize.sh, scripts/fuzz.sh): clang, its
    # sanitizer and libFuzzer runtimes, and llvm-symbolizer for readable reports
    clang libclang-rt-14-dev llvm
    # setpriv, with which the tests run tolvane-cli as an unprivileged user
    util-linux
    # tolvane-cli --midi's files read back by an independent reader (tests/sound)
    libsmf-dev
    # tolvane-cli --render: FluidSynth's synthesizer, libsndfile for WAV and FLAC, libFLAC for a
    # FLAC's loop comments (and the tests' reading of them), libvorbis and libogg for OGG; GLib's
    # headers, whose log the render takes over from the libraries FluidSynth loads SoundFonts
    # with; libebur128, the loudness meter; the small TimGM6mb SoundFont keeps the render's tests
    # quick.
    libfluidsynth-dev libglib2.0-dev libsndfile1-dev libflac-dev libvorbis-dev libogg-dev libebur128-dev
    timgm6mb-soundfont
    # tolvane-cli --play's tests and benchmark: a PulseAudio server of their own with a null sink,
    # and parec to record what it plays
    pulseaudio pulseaudio-utils
)

# Only for the program the start command builds (scripts/run.sh) and the benchmarks:
# --render's default General MIDI SoundFont, FluidR3_GM (about 140 MB), which no test needs.
tolvane_soundfont_packages=(
    fluid-soundfont-gm
)

# Only for scripts/test-windows.sh: the MinGW-w64 cross compiler, GoogleTest's sources to
# build with it, Wine to run the programs, and the locales that give Wine its ANSI code pages
# (932, 1252, 936); for the tests of tolvane.exe a virtual X display, a window manager, input
# through the X server, xprop (x11-utils) and the clipboard a name is pasted from (xclip); zip
# and unzip for the package.
tolvane_windows_packages=(
    g++-mingw-w64-x86-64-posix googletest
    wine wine64
    locales
    xvfb openbox xdotool x11-utils xclip
    zip unzip
)

# Only for drawing the pictures again (scripts/make-icon.py, run with Debian's /usr/bin/python3),
# which no build or test does: cairo for Python.
tolvane_icon_packages=(
    python3-cairo
)

# Only scripts/bench.sh needs these; CI never runs the benchmarks. fluidsynth is the program,
# whose own file renderer is the render's floor.
tolvane_bench_packages=(
    hyperfine time libbenchmark-dev fluidsynth
)

tolvane_install_deps() {
    local missing=()
    for package in "${tolvane_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    # Another install may hold the package database for a while (an unattended upgrade, a second
    # build): wait for it rather than fail.
    local wait=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
