#!/usr/bin/env bash
# No program or module of the build, nor of an install of it, makes the loader look for a library
# anywhere but the system's own folders. For every ELF file, each RUNPATH and RPATH entry is
# checked: an empty one is the working folder, a relative one is taken from the working folder,
# one with $ORIGIN (or $LIB, $PLATFORM) is the program's own folder, which is writable by design,
# and any other folder must be root's and writable by nobody else. Then the loader itself is asked
# (LD_DEBUG=libs) where the installed tolvane-cli looks for its libraries when it starts.
#
# usage: run_paths_test.sh CMAKE BUILD_DIR
set -uo pipefail

cmake=$1
build=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    echo "FAIL: cmake --install failed: $(cat "$work/install.log")"
    exit 1
}

# An entry of a run path, from FILE: empty, unless it is safe.
entry_problem() {
    local entry=$1
    case $entry in
    '') echo "an empty entry, which is the working folder" ;;
    *'$'*) echo "'$entry', a folder named after the program's own" ;;
    /*)
        if [[ $entry == "$build"* || $entry == "$prefix"* ]]; then
            echo "'$entry', a folder of the build or the install"
        elif [ -d "$entry" ] && { [ "$(stat -c %u "$entry")" != 0 ] ||
            [ $(($(stat -c '0%a' "$entry") & 022)) != 0 ]; }; then
            echo "'$entry', a folder that someone other than root can write"
        fi
        ;;
    *) echo "'$entry', a folder taken from the working folder" ;;
    esac
}

checked=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" == 7f454c46 ] || continue
    checked=$((checked + 1))
    while IFS= read -r line; do
        kind=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*/\1/p' <<<"$line")
        [ -n "$kind" ] || continue
        path=$(sed -n 's/.*\[\(.*\)\]$/\1/p' <<<"$line")
        # Every entry, the empty ones included: "a::b" and ":" have empty entries.
        IFS=: read -r -a entries <<<"$path:"
        [ "${#entries[@]}" -gt 0 ] || entries=("")
        for entry in "${entries[@]}"; do
            problem=$(entry_problem "$entry")
            [ -z "$problem" ] || fail "${file#"$work/"} has the $kind [$path]: $problem"
        done
    done < <(readelf -d "$file" 2>/dev/null)
done < <(find "$build" "$prefix" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)

# The check read something: at least the installed programs and the render module, if built.
for program in "$prefix/bin/tolvane-cli" "$prefix/bin/tolvane"; do
    [ -f "$program" ] || fail "the install has no ${program#"$prefix/"}"
done
[ "$checked" -ge 4 ] || fail "only $checked ELF files found in $build and the install"
echo "checked $checked ELF files"

# The loader's own word: the installed tolvane-cli, started in a folder of its own, searches no
# folder that a run path named.
mkdir "$work/cwd"
(cd "$work/cwd" && LD_DEBUG=libs "$prefix/bin/tolvane-cli" --version >"$work/version.out" 2>"$work/loader.log")
grep -q 'tolvane-cli' "$work/version.out" || fail "tolvane-cli --version printed: $(cat "$work/version.out")"
if grep -E 'search path=.*\((RUNPATH|RPATH) from file' "$work/loader.log" >"$work/searched.log"; then
    fail "the loader searched a run path of tolvane-cli: $(head -n 1 "$work/searched.log" | cut -c 1-300)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
