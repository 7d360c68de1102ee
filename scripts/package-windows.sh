#!/usr/bin/env bash
# Builds the Windows package: cross-builds tolvane.exe and tolvane-cli.exe (Release, linked
# statically) and writes build/windows-package/tolvane-VERSION-win64.zip, holding one folder
# tolvane-VERSION-win64 with the two programs, README.md and LICENSE. Prints the zip's name.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tolvane_install_deps g++-mingw-w64-x86-64-posix zip

out=build/windows-package
build=$out/build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j 6 --target tolvane tolvane-cli >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

name=tolvane-$version-win64
rm -rf "${out:?}/$name" "$out/$name.zip"
mkdir -p "$out/$name"
cp "$build/ui/win32/tolvane.exe" "$build/cli/tolvane-cli.exe" README.md LICENSE "$out/$name/"
(cd "$out" && zip -qr -X "$name.zip" "$name")
rm -rf "${out:?}/$name"
echo "$out/$name.zip"
