#!/usr/bin/env bash
# tolvane-cli loads the render and its libraries (FluidSynth, libsndfile, libFLAC, libvorbis,
# libogg) only when it renders a FILE: it links none of them (readelf -d), and neither --version,
# --list, --midi nor a run loads the module or them (the loader's own account, LD_DEBUG=libs),
# while --render does, which shows that the account would name them.
#
# usage: render_not_loaded_test.sh TOLVANE_CLI RENDER_MODULE MODULE_FOLDER
# (MODULE_FOLDER: where the program looks for the module, from its own folder)
set -uo pipefail

cli=$1
module=$2
folder=$3
source "$(dirname "$0")/../ui/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the build's program and its module, as installed: bin/ and lib/tolvane/.
mkdir -p "$work/bin/$folder"
cp "$cli" "$work/bin/tolvane-cli"
cp "$module" "$work/bin/$folder/tolvane-render.so"
cd "$work"

render_libraries='tolvane-render|fluidsynth|sndfile|FLAC|vorbis|ogg'

check "tolvane-cli needs none of the render's libraries" "" \
    "$(readelf -d bin/tolvane-cli | grep NEEDED | grep -E "$render_libraries")"

# The libraries the loader loads in one call, by their names only.
loaded() {
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" bin/tolvane-cli "$@" >/dev/null 2>&1
    cat "$work"/ld.* | grep -oE 'calling init: [^ ]+' | grep -oE "$render_libraries" | sort -u |
        paste -sd' '
    rm -f "$work"/ld.*
}
# No melody is needed: each command goes its own way before it reads one.
check "--version loads none of them" "" "$(loaded --version)"
check "--list loads none of them" "" "$(loaded --list missing.mld)"
check "--midi loads none of them" "" "$(loaded --midi missing.mld)"
check "a run loads none of them" "" "$(loaded missing.mld)"
check "--render loads the module and its libraries" \
    "FLAC fluidsynth ogg sndfile tolvane-render vorbis" \
    "$(loaded --render missing.mld)"

[ "$failures" -eq 0 ]
