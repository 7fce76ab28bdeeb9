#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the Windows installer silently under Wine (in WINEPREFIX, prepared by scripts/wine-prefix),
# checks what it installed (the programs and all they load, the Start-menu entry, the uninstaller
# and its entry in the installed programs), then uninstalls and checks that it is all gone.
#
#   check-installer.sh SETUP_EXE
set -euo pipefail

setup=$1
: "${WINEPREFIX:?WINEPREFIX must name the prefix (scripts/wine-prefix prints it)}"
wine=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-loader")
export WINEDEBUG=${WINEDEBUG:--all} WINELOADER=$wine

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

# The installer's default folder is in Program Files; a folder of the test's own instead (/D=
# must come last and unquoted).
dir_win='C:\velloran-installer-check'
dir=$WINEPREFIX/drive_c/velloran-installer-check
rm -rf "$dir"

rc=0
"$wine" "$(winepath -w "$setup" 2>/dev/null)" /S "/D=$dir_win" </dev/null >/dev/null 2>&1 || rc=$?
check "the installer ends with 0 (got $rc)" test "$rc" -eq 0
for f in velloran-loc.exe velloran-unit-sim.exe translations/qtbase_fr.qm qt.conf \
    LICENSE LISEZMOI.txt README.txt LICENSE-SDL2.txt LICENSE-icons.txt \
    Uninstall.exe; do
    check "installed $f" test -s "$dir/$f"
done
# The DLLs and plugins of the one list, for the installed Qt.
runtime_files=$(dirname "${BASH_SOURCE[0]}")/../../packaging/windows/runtime-files.sh
qt=$("$runtime_files" --qt "$dir/Qt6Core.dll" 2>/dev/null || echo unknown)
check "installed Qt6Core.dll, which says its Qt version ($qt)" test "$qt" != unknown
mapfile -t runtime < <("$runtime_files" "$qt" 2>/dev/null || true)
check "runtime-files.txt names the DLLs of Qt $qt" test ${#runtime[@]} -gt 0
for f in "${runtime[@]}"; do
    check "installed $f" test -s "$dir/$f"
done
lnk=$(find "$WINEPREFIX/drive_c" -name 'Velloran Commande Loc.lnk' -path '*Start Menu*' | head -n 1)
check "a Start-menu entry" test -n "$lnk"
echo "     $lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
check "an entry in the installed programs" \
    bash -c "'$wine' reg query '$key' /s 2>/dev/null | grep -q 'velloran-installer-check'"

# _?= keeps the uninstaller in place, so that it ends before Wine returns.
"$wine" "$dir_win\\Uninstall.exe" /S "_?=$dir_win" </dev/null >/dev/null 2>&1 || true
check "uninstalled velloran-loc.exe" test ! -e "$dir/velloran-loc.exe"
check "uninstalled Qt6Core.dll" test ! -e "$dir/Qt6Core.dll"
check "uninstalled the Start-menu entry" test ! -e "$lnk"
check "removed the entry in the installed programs" \
    bash -c "! '$wine' reg query '$key' /s 2>/dev/null | grep -q 'velloran-installer-check'"
rm -rf "$dir"
exit "$fail"
