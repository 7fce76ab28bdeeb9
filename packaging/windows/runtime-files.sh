#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads runtime-files.txt beside it, for the shell scripts that package, check or prepare the
# Windows programs' DLLs and plugins.
#
#   runtime-files.sh QT [FROM]     the paths for Qt QT (major.minor, or a full version such as
#                                  6.8.2), only those taken from FROM when given
#   runtime-files.sh --qt DLL      the Qt version (X.Y.Z) of a Qt DLL, from its version resource
set -euo pipefail
list=$(dirname "${BASH_SOURCE[0]}")/runtime-files.txt

if [[ "${1:-}" == --qt ]]; then
    # The version resource is UTF-16: without its NULs it reads "FileVersion6.8.2.0".
    v=$(tr -d '\0' <"$2" | grep -ao 'FileVersion[0-9][0-9.]*' | head -n 1 || true)
    v=${v#FileVersion}
    [[ "$v" =~ ^([0-9]+\.[0-9]+\.[0-9]+) ]] || {
        echo "runtime-files.sh: no Qt version in $2" >&2
        exit 1
    }
    echo "${BASH_REMATCH[1]}"
    exit 0
fi
[[ $# -ge 1 ]] || {
    echo "usage: runtime-files.sh QT [FROM] | --qt DLL" >&2
    exit 2
}
[[ "$1" =~ ^([0-9]+\.[0-9]+) ]] || {
    echo "runtime-files.sh: not a Qt version: $1" >&2
    exit 2
}
awk -v qt="${BASH_REMATCH[1]}" -v from="${2:-}" '
    /^#/ || NF == 0 { next }
    NF >= 3 { versioned = 1; if ($3 != qt) next; matched = 1 }
    from == "" || $2 == from { print $1 }
    END {
        if (versioned && !matched) {
            print "runtime-files.sh: runtime-files.txt names nothing for Qt " qt > "/dev/stderr"
            exit 1
        }
    }' "$list"
