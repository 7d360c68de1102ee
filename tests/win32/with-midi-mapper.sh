#!/usr/bin/env bash
# Runs a Windows program under Wine with the tests' own MIDI mapper (midi/RecordingMidiMapper.cpp)
# in place of Wine's, which finds no device:
#
#   with-midi-mapper.sh MAPPER_DLL COMMAND [ARGUMENT]...
#
# puts MAPPER_DLL into the system folder of the prefix WINEPREFIX as midimap.dll, and runs
# COMMAND with WINEDLLOVERRIDES asking for that file rather than Wine's own. The override is
# this command's alone: every other program of the prefix still gets Wine's mapper.
set -euo pipefail
mapper=$1
shift
for argument in "$@"; do
    [ "$argument" = --gtest_list_tests ] && exec "$@"
done
system32="${WINEPREFIX:?}/drive_c/windows/system32"
if ! cmp -s "$mapper" "$system32/midimap.dll"; then
    # Renamed into place: a program of the prefix that loads Wine's mapper meanwhile never
    # meets half a file.
    cp "$mapper" "$system32/midimap.dll.$$"
    mv -f "$system32/midimap.dll.$$" "$system32/midimap.dll"
fi
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}midimap=n"
exec "$@"
