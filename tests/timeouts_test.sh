#!/usr/bin/env bash
# Every test of the build has a timeout (cmake/TestTimeouts.cmake), and a test that hangs is
# killed at it and fails: a small project of the test's own includes the same file, with a
# default of 2 s, and ctest runs its tests, of which two hang:
# - one without a TIMEOUT of its own, a script whose child process hangs too, fails at the
#   default, and the child is killed with it;
# - one with a TIMEOUT of 1 s fails at that;
# - one that ends at once passes.
# The project is configured with BUILD_TESTING=OFF, which must not take the default away, and
# is given no dashboard targets. Then the build's own DartConfiguration.tcl, which ctest reads,
# must hold the build's default.
#
# usage: timeouts_test.sh CMAKE CTEST MODULE BUILD_DIR DEFAULT
set -uo pipefail

cmake=$1
ctest=$2
module=$3
build=$4
default=$5
source "$(dirname "$0")/ui/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(timeouts NONE)
enable_testing()
include("$module")
add_test(NAME hangs COMMAND sh -c "sleep 600 & echo \$! >'$work/child'; wait")
add_test(NAME hangs_past_its_own COMMAND sleep 600)
set_tests_properties(hangs_past_its_own PROPERTIES TIMEOUT 1)
add_test(NAME ends COMMAND true)
EOF

if ! "$cmake" -S "$work/project" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF \
    -DDART_TESTING_TIMEOUT=2 >"$work/configure.out" 2>&1; then
    cat "$work/configure.out"
    echo "FAIL: the small project does not configure"
    exit 1
fi
check "BUILD_TESTING=OFF leaves the default in place" "TimeOut: 2" \
    "$(grep '^TimeOut:' "$work/build/DartConfiguration.tcl")"
check "no dashboard targets" "" "$(grep -oE 'build (Experimental|Nightly|Continuous)[A-Za-z]*' "$work/build/build.ninja")"

# Without the default the hanging test would wait for its sleep: ctest is given 30 s at most.
start=$SECONDS
timeout -k 5 30 "$ctest" --test-dir "$work/build" -j 3 >"$work/ctest.out" 2>&1
status=$?
seconds=$((SECONDS - start))
cat "$work/ctest.out"

check "ctest ends within 30 s" "yes" "$([ "$status" -ne 124 ] && [ "$status" -ne 137 ] && echo yes)"
check "ctest fails" "yes" "$([ "$status" -ne 0 ] && echo yes)"
# Whether ctest gave `test` as timed out after `timeout` seconds, within 3 s on a loaded machine
# ("***Timeout   2.03 sec").
timed_out_at() { # test timeout
    local after
    after=$(sed -nE "s/.*Test +#[0-9]+: $1 \.+\*\*\*Timeout +([0-9]+)\.[0-9]+ sec/\1/p" "$work/ctest.out")
    [ -n "$after" ] && [ "$after" -ge "$2" ] && [ "$after" -lt $(($2 + 3)) ] && echo yes
}
check "a test without a timeout of its own is killed at the default" "yes" "$(timed_out_at hangs 2)"
check "a test's own timeout comes first" "yes" "$(timed_out_at hangs_past_its_own 1)"
check "a test that ends at once passes" "1" "$(grep -cE 'Test +#[0-9]+: ends \.+ +Passed' "$work/ctest.out")"
check "the hanging tests hold up the run for their timeouts only" "yes" \
    "$([ "$seconds" -lt 20 ] && echo yes)"
# A process that runs: not gone, nor killed and left for its new parent to reap (a zombie).
runs() { # pid
    local state
    state=$(sed -E 's/.*\) (.).*/\1/' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}
child=$(cat "$work/child" 2>/dev/null)
check "the hanging test's child was started" "yes" "$([ -n "$child" ] && echo yes)"
check "the hanging test's child is killed with it" "" \
    "$([ -n "$child" ] && runs "$child" && echo "$child still runs")"
[ -n "$child" ] && runs "$child" && kill "$child"

check "this build's tests have the default of ${default} s" "TimeOut: $default" \
    "$(grep '^TimeOut:' "$build/DartConfiguration.tcl")"

[ "$failures" -eq 0 ]
