#!/usr/bin/env bash
# Installs what is missing, builds Tolvane from nothing and runs the whole test suite. Each step
# prints a heading and runs even when an earlier one failed; the last line counts the steps
# in the plain form "N passed, M failed", and the exit status is 1 when any step failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps

passed=0
failed=0
failures=()
step() {
    local name=$1
    shift
    echo
    echo "==== $name"
    if ( "$@" ); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$name")
    fi
}

# A step runs where errexit does not hold (the test of an if), so its commands are chained.
# A test without a TIMEOUT of its own is killed after 60 s, the build's default as well
# (cmake/TestTimeouts.cmake): one that hangs fails instead of holding up CI.
linux_suite() {
    local build=build/test
    rm -rf "$build" &&
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_AUDIO=ON &&
        cmake --build "$build" &&
        ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 60
}

step "Linux: the whole suite (GoogleTest, Qt Test offscreen)" linux_suite
step "Linux: the suite with AddressSanitizer and UBSan" bash scripts/sanitize.sh
step "Fuzzing: a short run of each target" bash scripts/fuzz.sh
step "Windows: cross-built with MinGW-w64, run under Wine" bash scripts/test-windows.sh

echo
for name in "${failures[@]}"; do
    echo "failed: $name"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
