#!/usr/bin/env bash
# Installs what is missing, builds Tolvane, installs it into ./install (a folder you can write:
# the run log lives beside the program) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps "${tolvane_soundfont_packages[@]}"

build=build/run
prefix="$PWD/install"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
cmake --build "$build"
cmake --install "$build" --prefix "$prefix"
exec "$prefix/bin/tolvane"
