#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a configured and built tree into a temporary directory and checks
# it: name, control fields, file list, desktop and AppStream files, the changelog and what is made
# from it, the copyright file, that the extracted programs find every library they link, and
# lintian's verdict (no error, no warning). Nothing is installed on this machine.
#
#   check-deb.sh CMAKE CPACK BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail

cmake=$1 cpack=$2 build=$3 version=$4 source=$5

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
need() {
    command -v "$1" >/dev/null || {
        echo "FAIL $1 is missing (package $2; scripts/deps installs it)"
        exit 1
    }
}
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need dpkg-parsechangelog dpkg-dev
need lintian lintian
# Debian's python3 (not one earlier in PATH) has the packaged debian module.
debian_python=/usr/bin/python3
"$debian_python" -c 'import debian.copyright' 2>/dev/null || {
    echo "FAIL python3's debian module is missing (package python3-debian; scripts/deps installs it)"
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/velloran-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The build tree's CPack configuration, with one change: a test must not build, but with the
# Makefile generator cpack first makes the "preinstall" target, which rebuilds whatever is out of
# date while other tests run. The Ninja generator has no such target; the install scripts that
# cpack runs are the same. cpack -B keeps its staging tree (_CPack_Packages) out of the build tree.
cat >"$work/CPackConfig.cmake" <<EOF
include("$build/CPackConfig.cmake")
set(CPACK_CMAKE_GENERATOR Ninja)
EOF
# A strict umask, as some builders have: the package's modes must not depend on it.
if ! (umask 077 && "$cpack" -G DEB --config "$work/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL cpack -G DEB"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/out/velloran-loc_${version}_${arch}.deb
if [[ ! -f "$deb" ]]; then
    ls -l "$work/out"
    echo "FAIL no package named ${deb##*/}"
    exit 1
fi
echo "ok   cpack made ${deb##*/}"

# cmake --install puts the same files under any prefix.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/velloran-loc bin/velloran-unit-sim share/applications/velloran-loc.desktop \
    share/icons/hicolor/scalable/apps/velloran-loc.svg share/man/{,fr/}man1/velloran-loc.1.gz \
    share/man/{,fr/}man1/velloran-unit-sim.1.gz share/doc/velloran-loc/changelog.gz \
    share/doc/velloran-loc/copyright share/doc/velloran-loc/{guide,guide.fr}.html; do
    check "cmake --install puts $f" test -f "$work/prefix/$f"
done
check "cmake --install puts share/metainfo/*.metainfo.xml" \
    compgen -G "$work/prefix/share/metainfo/*.metainfo.xml"

field() { dpkg-deb -f "$deb" "$1"; }
has_dep() { # has_dep FIELD PACKAGE: PACKAGE is named in FIELD (alone or with a version)
    field "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -x "$2" >/dev/null
}
check "Package is velloran-loc" test "$(field Package)" = velloran-loc
check "Version is $version" test "$(field Version)" = "$version"
check "Architecture is $arch" test "$(field Architecture)" = "$arch"
check "Maintainer" test "$(field Maintainer)" = "Velloran <dev@velloran.invalid>"
check "Section is set" test -n "$(field Section)"
check "Description has an extended part" test "$(field Description | wc -l)" -gt 3
echo "     Depends: $(field Depends)"
check "Depends names qt6-qpa-plugins" has_dep Depends qt6-qpa-plugins
for pkg in fonts-wine qt6-translations-l10n qt6-wayland; do
    check "Recommends names $pkg" has_dep Recommends "$pkg"
done

dpkg-deb -c "$deb" >"$work/contents"
# One AppStream file, named after its component id.
metainfo=$(awk '{print $6}' "$work/contents" | sed -n 's|^\./usr/share/metainfo/\(.*\)\.metainfo\.xml$|\1|p')
check "one metainfo file (${metainfo//$'\n'/ })" test "$(printf '%s' "$metainfo" | grep -c .)" -eq 1
appstream_id=${metainfo%%$'\n'*}
files=(
    usr/bin/velloran-loc
    usr/bin/velloran-unit-sim
    usr/share/applications/velloran-loc.desktop
    usr/share/icons/hicolor/scalable/apps/velloran-loc.svg
    "usr/share/metainfo/$appstream_id.metainfo.xml"
    usr/share/man/{,fr/}man1/velloran-loc.1.gz
    usr/share/man/{,fr/}man1/velloran-unit-sim.1.gz
    usr/share/doc/velloran-loc/changelog.gz
    usr/share/doc/velloran-loc/copyright
    usr/share/doc/velloran-loc/{guide,guide.fr}.html
    usr/share/doc/velloran-loc/README.md
)
for f in "${files[@]}"; do
    check "holds /$f" grep -q " \./$f\$" "$work/contents"
done
outside=$(awk '{print $6}' "$work/contents" | grep -v '^\./usr/' | grep -vx '\./' || true)
check "every file is under /usr${outside:+ (not: $outside)}" test -z "$outside"
check "every file belongs to root/root" test -z "$(awk '$2 != "root/root"' "$work/contents")"
check "every directory is rwxr-xr-x" test -z "$(awk '/^d/ && $1 != "drwxr-xr-x"' "$work/contents")"
check "every other file is rw-r--r-- but the programs" \
    test -z "$(awk '!/^d/ && $1 != "-rw-r--r--" && $6 !~ /^\.\/usr\/bin\//' "$work/contents")"
for exe in velloran-loc velloran-unit-sim; do
    check "/usr/bin/$exe is rwxr-xr-x" grep -q "^-rwxr-xr-x .* \./usr/bin/$exe\$" "$work/contents"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
check "desktop file validates" desktop-file-validate "$root/usr/share/applications/velloran-loc.desktop"
# AppStream 1.0 (Debian 13) fails a component that names no homepage (url-homepage-missing).
# The program has no web site, and an address made up for the check would be worse than none:
# where the validator has that tag, it is let through as info; every other finding still fails.
# lintian runs the same validator (its appstream-metadata-validation-failed), so that tag of
# lintian's is then let through too: the validation here covers it.
appstream_override=()
lintian_suppress=()
if ! appstreamcli validate --no-net "$root/usr/share/metainfo/$appstream_id.metainfo.xml" \
    >"$work/appstream.log" 2>&1 && grep -q 'url-homepage-missing' "$work/appstream.log"; then
    appstream_override=(--override=url-homepage-missing=info)
    lintian_suppress=(--suppress-tags appstream-metadata-validation-failed)
    echo "     no homepage: AppStream's url-homepage-missing is let through as info"
fi
check "metainfo validates" appstreamcli validate --no-net "${appstream_override[@]}" \
    "$root/usr/share/metainfo/$appstream_id.metainfo.xml"
check "installed tree validates (AppStream)" appstreamcli validate-tree --no-net \
    "${appstream_override[@]}" "$root"
desktop=$root/usr/share/applications/velloran-loc.desktop
check "desktop Exec is the packaged program" grep -qx 'Exec=velloran-loc' "$desktop"
check "desktop Icon is the packaged icon" grep -qx 'Icon=velloran-loc' "$desktop"
check "metainfo id is $appstream_id" grep -q "<id>$appstream_id</id>" \
    "$root/usr/share/metainfo/$appstream_id.metainfo.xml"
check "metainfo launches the desktop file" grep -q \
    '<launchable type="desktop-id">velloran-loc.desktop</launchable>' \
    "$root/usr/share/metainfo/$appstream_id.metainfo.xml"
check "metainfo release is $version" grep -q "<release version=\"$version\"" \
    "$root/usr/share/metainfo/$appstream_id.metainfo.xml"
check "icon is SVG" grep -q '^<svg ' "$root/usr/share/icons/hicolor/scalable/apps/velloran-loc.svg"

# The changelog: the repository's file as it is, and the one source of the releases' versions and
# dates (read here by dpkg's own parser) in the AppStream data and the manual pages.
doc=$root/usr/share/doc/velloran-loc
check "changelog.gz is packaging/changelog" cmp -s <(gzip -dc "$doc/changelog.gz") \
    "$source/packaging/changelog"
check "changelog.gz has no name or time stamp" \
    bash -c "file -b '$doc/changelog.gz' | grep -q '^gzip compressed data, max compression, from Unix'"
newest=$(dpkg-parsechangelog -l "$doc/changelog.gz" -S Version)
check "the newest changelog entry is $version (it is $newest)" test "$newest" = "$version"
# Version and day of every entry, newest first, "VERSION YYYY-MM-DD" (the day as written).
dpkg-parsechangelog -l "$doc/changelog.gz" --all --format rfc822 |
    sed -n 's/^\(Version\|Date\): //p' | paste -d ' ' - - |
    while read -r v _ day month year _; do
        echo "$v $(LC_ALL=C date -u -d "$day $month $year" +%F)"
    done >"$work/changelog.releases"
sed -n 's|^ *<release version="\([^"]*\)" date="\([^"]*\)"/>$|\1 \2|p' \
    "$root/usr/share/metainfo/$appstream_id.metainfo.xml" >"$work/metainfo.releases"
check "metainfo releases are the changelog's ($(paste -sd, "$work/changelog.releases"))" \
    cmp -s "$work/changelog.releases" "$work/metainfo.releases"
release_date=$(head -n 1 "$work/changelog.releases" | cut -d ' ' -f 2)
for page in {,fr/}man1/velloran-{loc,unit-sim}.1.gz; do
    check "$page is dated $release_date, version $version" bash -c \
        "gzip -dc '$root/usr/share/man/$page' | grep -q '^\.TH [^ ]* 1 $release_date \".* $version\"'"
done

# The copyright file is machine-readable (DEP-5) and gives the project's files its licence.
check "copyright is DEP-5 with the project's files under GPL-3.0-or-later" "$debian_python" -c '
import sys, debian.copyright as c
doc = c.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
para = doc.find_files_paragraph("any/file")
sys.exit(0 if para and para.license.synopsis == "GPL-3.0-or-later"
         and "GPL-3.0-or-later" in [p.license.synopsis for p in doc.all_license_paragraphs()]
         else 1)' "$doc/copyright"
check "copyright gives the icons (window/panel/icons) the Apache License 2.0 and names their package" \
    "$debian_python" -c '
import sys, debian.copyright as c
doc = c.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
para = doc.find_files_paragraph("window/panel/icons/bell.svg")
sys.exit(0 if para and para.license.synopsis == "Apache-2.0"
         and "@mdi/svg, version 7.4.47" in " ".join((para.comment or "").split())
         and "Apache-2.0" in [p.license.synopsis for p in doc.all_license_paragraphs()]
         else 1)' "$doc/copyright"

for exe in velloran-loc velloran-unit-sim; do
    bin=$root/usr/bin/$exe
    check "$exe is a stripped ELF executable" bash -c "file -b '$bin' | grep -q '^ELF .*, stripped'"
    ldd "$bin" >"$work/ldd" 2>&1 || true
    check "$exe finds every library" bash -c "! grep -q 'not found' '$work/ldd' && grep -q libc.so '$work/ldd'"
done

# Depends names the package of each library the program links, as this release names it
# (libqt6core6 on Debian 12, libqt6core6t64 on Debian 13): the package that holds the file.
owner() { # owner PATH: the package that holds the file (dpkg may know it by another of its paths)
    local real p
    real=$(readlink -f "$1")
    for p in "$1" "$real" "${real#/usr}" "/usr${1#/usr}"; do
        dpkg-query -S "$p" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
    done
    return 0
}
ldd "$root/usr/bin/velloran-loc" >"$work/ldd" 2>&1 || true
for lib in libQt6Core.so libQt6Gui.so libQt6Widgets.so libSDL2-2.0.so libc.so libstdc++.so; do
    path=$(sed -n "s|^\s*$lib[.0-9]* => \(/[^ ]*\) .*|\1|p" "$work/ldd" | head -n 1)
    pkg=""
    [[ -z "$path" ]] || pkg=$(owner "$path")
    if [[ -z "$pkg" ]]; then
        echo "FAIL no package holds $lib (${path:-not linked})"
        fail=1
        continue
    fi
    check "Depends names $pkg ($lib)" has_dep Depends "$pkg"
done

# The control fields must be satisfiable from this machine's packages: apt's dry run resolves
# them against what is installed (the build needed every library) and what its lists know.
if command -v apt-get >/dev/null; then
    if apt-get -s -q install "$deb" >"$work/apt.log" 2>&1; then
        echo "ok   apt-get -s install resolves the dependencies"
    else
        cat "$work/apt.log"
        echo "FAIL apt-get -s install"
        fail=1
    fi
fi

# lintian: no error and no warning; its info and pedantic tags are shown, and let through.
if lintian --fail-on error,warning --display-info --pedantic "${lintian_suppress[@]}" "$deb" \
    >"$work/lintian.log" 2>&1; then
    echo "ok   lintian finds no error and no warning"
else
    echo "FAIL lintian"
    fail=1
fi
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/     /' || true

if ((fail)); then
    echo "check-deb: the package has faults (above)"
fi
exit "$fail"
