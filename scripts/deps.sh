#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane needs, when any is missing.
# Sourced by run.sh and test.sh; uses sudo when not root.
set -euo pipefail

tolvane_packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev
    # The window (TOLVANE_GUI): Qt 6 Widgets and Test, and a Japanese font for its texts.
    qt6-base-dev fonts-ipafont-gothic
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
