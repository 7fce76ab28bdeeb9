#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Windows zip: its layout, that both programs and every DLL they load are stripped,
# the programs' subsystems and icon, and that every DLL that either program imports (followed
# through the imports of the DLLs, and of the plugins Qt loads at run time) is in the zip or is a
# DLL that every Windows 10 and 11 has.
#
#   check-zip.sh ZIP VERSION [OBJDUMP]
#   check-zip.sh --cpack CPACK BUILD_DIR VERSION [OBJDUMP]   (makes the zip from a built tree
#                                                              into a temporary folder first)
set -euo pipefail
packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../packaging/windows" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/velloran-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ "${1:-}" == --cpack ]]; then
    cpack=$2 build=$3 version=$4 objdump=${5:-x86_64-w64-mingw32-objdump}
    # cpack -B keeps its staging tree out of the build tree; only the zip generator.
    "$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log"
        echo "FAIL cpack -G ZIP"
        exit 1
    }
    zip=$(echo "$work"/cpack/*.zip)
else
    zip=$1 version=$2 objdump=${3:-x86_64-w64-mingw32-objdump}
fi

fail=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        fail=1
    fi
}
for tool in unzip "$objdump"; do
    command -v "$tool" >/dev/null || {
        echo "FAIL $tool is missing (scripts/deps --windows installs it)"
        exit 1
    }
done

name=velloran-loc-$version-windows-x64
check "file name $name.zip" test "$(basename "$zip")" = "$name.zip"
mkdir "$work/x"
unzip -q "$zip" -d "$work/x"
top=$work/x/$name
check "one top folder $name/" test "$(ls "$work/x")" = "$name"

for f in velloran-loc.exe velloran-unit-sim.exe LICENSE LISEZMOI.txt README.txt qt.conf \
    translations/qtbase_fr.qm LICENSE-SDL2.txt LICENSE-icons.txt; do
    check "has $f" test -s "$top/$f"
done
# The DLLs and plugins of the one list, for the zip's Qt.
runtime_files=$packaging/runtime-files.sh
qt=$("$runtime_files" --qt "$top/Qt6Core.dll" || echo unknown)
check "Qt6Core.dll says its Qt version ($qt)" test "$qt" != unknown
mapfile -t runtime < <("$runtime_files" "$qt" 2>/dev/null || true)
check "runtime-files.txt names the DLLs of Qt $qt" test ${#runtime[@]} -gt 0
for f in "${runtime[@]}"; do
    check "has $f" test -s "$top/$f"
done
# What the tests need and the program does not.
for f in Qt6Test.dll platforms/qoffscreen.dll platforms/qminimal.dll \
    platforms/qdirect2d.dll; do
    check "has no $f" test ! -e "$top/$f"
done
check "the text files end their lines with CR LF" \
    grep -q $'\r$' "$top/LISEZMOI.txt" "$top/README.txt" "$top/LICENSE-SDL2.txt" \
    "$top/LICENSE-icons.txt"
# The icons are inside the program, nothing of them beside it; their licence names them.
check "no icon file beside the program" bash -c "! find '$top' -iname '*.svg' | grep -q ."
icons_licence() {
    local text
    text=$(tr -s '\r\n ' '   ' <"$top/LICENSE-icons.txt")
    [[ $text == *"@mdi/svg, version 7.4.47"* &&
        $text == *"TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"* ]]
}
check "LICENSE-icons.txt names @mdi/svg 7.4.47 and has the Apache License 2.0" icons_licence

subsystem() { "$objdump" -p "$1" | awk '$1 == "Subsystem" {print $2; exit}'; }
check "velloran-loc.exe is a GUI program (subsystem 2)" \
    test "$(subsystem "$top/velloran-loc.exe")" = 00000002
check "velloran-unit-sim.exe is a console program (subsystem 3)" \
    test "$(subsystem "$top/velloran-unit-sim.exe")" = 00000003
# Qt's windows platform plugin takes the window's icon from the resource named IDI_ICON1.
check "velloran-loc.exe has the icon resource IDI_ICON1" \
    env LC_ALL=C grep -qaP 'I\x00D\x00I\x00_\x00I\x00C\x00O\x00N\x001\x00' "$top/velloran-loc.exe"

mapfile -t binaries < <(cd "$top" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
for b in "${binaries[@]}"; do
    check "${b#./} is stripped" bash -c "! '$objdump' -h '$top/$b' | grep -qE ' \\.debug_| \\.stab'"
done

# DLLs of every Windows 10 and 11 (system32), and the API sets. (Qt 6.8's Qt6Gui imports d3d12.)
declare -A system_dll=()
for n in advapi32 authz bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d3d11 d3d12 d3d9 dnsapi \
    dwmapi dwrite dxgi gdi32 imm32 iphlpapi kernel32 mpr msvcrt mswsock netapi32 normaliz ntdll \
    ole32 oleaut32 powrprof rpcrt4 secur32 setupapi shcore shell32 shlwapi user32 userenv \
    uxtheme version winmm winspool.drv wldap32 ws2_32 wtsapi32; do
    system_dll[$n]=1
done
is_system() {
    local n=${1,,}
    n=${n%.dll}
    [[ "$n" == api-ms-win-* || "$n" == ext-ms-win-* || -n "${system_dll[$n]:-}" ]]
}

# The closure: from the two programs and the plugins, every imported DLL, by name as Windows
# finds it (beside the program; the plugins' own imports resolve there too, case-insensitively).
declare -A in_zip=() seen=()
for b in "${binaries[@]}"; do
    [[ "$b" == ./*/* ]] || in_zip[$(basename "${b,,}")]=$b
done
queue=(./velloran-loc.exe ./velloran-unit-sim.exe)
for f in "${runtime[@]}"; do
    [[ "$f" == */* ]] && queue+=("./$f")
done
missing=()
while ((${#queue[@]})); do
    b=${queue[0]}
    queue=("${queue[@]:1}")
    [[ -n "${seen[$b]:-}" ]] && continue
    seen[$b]=1
    while read -r dll; do
        if [[ -n "${in_zip[${dll,,}]:-}" ]]; then
            queue+=("${in_zip[${dll,,}]}")
        elif ! is_system "$dll"; then
            missing+=("$dll (imported by ${b#./})")
        fi
    done < <("$objdump" -p "$top/$b" | awk '/DLL Name:/ {print $3}')
done
check "every imported DLL is in the zip or is a Windows system DLL" test ${#missing[@]} -eq 0
for m in "${missing[@]}"; do
    echo "     missing: $m"
done
echo "     closure: ${!seen[*]}"
# Nothing that nothing loads.
unused=()
for d in "${!in_zip[@]}"; do
    [[ -n "${seen[${in_zip[$d]}]:-}" ]] || unused+=("$d")
done
check "no DLL in the zip that nothing loads" test ${#unused[@]} -eq 0
for u in "${unused[@]}"; do
    echo "     unused: $u"
done

echo "zip: $(stat -c %s "$zip") bytes, unpacked $(du -sb "$top" | cut -f1) bytes"
exit "$fail"
