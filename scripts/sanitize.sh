#!/usr/bin/env bash
# Builds Tolvane and its whole test suite with AddressSanitizer and UBSan (clang) and runs it;
# any sanitizer report fails the run. TOLVANE_GUI=OFF leaves the window out (default ON, as in
# the normal build); extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps

# Set for the build as well: test discovery runs the test programs.
source scripts/sanitizer-env.sh

build=build/sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTOLVANE_SANITIZE=ON -DTOLVANE_AUDIO=ON -DTOLVANE_GUI="${TOLVANE_GUI:-ON}" "$@"
cmake --build "$build"
# The build's default timeout for a test without its own (cmake/TestTimeouts.cmake) holds here
# too: none of them takes more than about 8 s with the sanitizers, on a loaded machine.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 60
