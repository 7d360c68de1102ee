# The checks of the window's shell tests (desktop_test.sh, install_test.sh), sourced by them:
# each check prints "ok: NAME" or "FAIL: NAME"; `failures` counts the failed ones.

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() { # name expected actual
    if [ "$2" == "$3" ]; then
        echo "ok: $1"
    else
        fail "$1"
        echo "  expected: $(printf '%q' "$2")"
        echo "  actual:   $(printf '%q' "$3")"
    fi
}

# Waits for a condition (a command) for up to `seconds`, checking every tenth of a second.
poll() { # seconds command...
    local tries=$(($1 * 10))
    shift
    for ((; tries > 0; tries--)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
