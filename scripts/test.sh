#!/usr/bin/env bash
# Installs what is missing, builds Tolvane from nothing and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps

build=build/test
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The same suite built with AddressSanitizer and UBSan, then a short fuzz run from the seeds.
bash scripts/sanitize.sh
bash scripts/fuzz.sh

# The core, tolvane-cli and their tests cross-built for Windows and run under Wine.
bash scripts/test-windows.sh
