#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane needs, when any is missing.
# Sourced by run.sh, test.sh and bench.sh; uses sudo when not root.
set -euo pipefail

tolvane_packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev
)

# Only scripts/bench.sh needs these; CI never runs the benchmarks.
tolvane_bench_packages=(
    hyperfine time libbenchmark-dev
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
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
