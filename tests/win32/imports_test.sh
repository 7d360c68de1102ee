#!/usr/bin/env bash
# The Windows programs import only DLLs that Windows never looks for in the program's folder:
# the system's known DLLs, which it always takes from the system folder, API sets, and the
# common controls, which the program's manifest binds to the system's side-by-side copy. Any
# other import would be looked for first beside the program, a folder that is writable by design
# (the run log lies there), so a DLL of that name dropped there would run.
#
# usage: imports_test.sh OBJDUMP PROGRAM.exe...
set -uo pipefail

objdump=$1
shift

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 and 11.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
    msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi
    user32 wldap32 ws2_32"
known=" $(echo $known) "

failures=0
for program in "$@"; do
    imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' | tr 'A-Z' 'a-z')
    [ -n "$imports" ] || { echo "FAIL: no imports read from $program"; failures=$((failures + 1)); }
    for dll in $imports; do
        name=${dll%.dll}
        if [[ $known == *" $name "* || $name == api-ms-win-* ]]; then
            continue
        elif [ "$name" == comctl32 ] && grep -aq 'Microsoft.Windows.Common-Controls' "$program"; then
            continue
        fi
        echo "FAIL: $(basename "$program") imports $dll, which Windows looks for in the program's folder first"
        failures=$((failures + 1))
    done
    echo "$(basename "$program"): $(echo $imports)"
done
[ "$failures" -eq 0 ] || exit 1
echo PASS
