#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane needs, when any is missing.
# Sourced by run.sh and test.sh; uses sudo when not root.
set -euo pipefail

tolvane_packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev
    # the sanitizer and fuzz builds (scripts/sanitize.sh, scripts/fuzz.sh): clang, its
    # sanitizer and libFuzzer runtimes, and llvm-symbolizer for readable reports
    clang libclang-rt-14-dev llvm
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
