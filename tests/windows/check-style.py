#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program keeps the classic Windows look on Windows 11 too.

Qt 6.8 takes its Windows 11 style by itself where Windows says it is Windows 11, and that style
draws the controls with other sizes and margins than the window's fixed layout is made for; the
program chooses the windowsvista style itself. Runs the unzipped program under Wine twice, in a
prefix that says it is Windows 10 and in one that says it is Windows 11 (Wine's Version setting),
each with the simulated unit found, and checks that the two windows are the same to the pixel.

    check-style.py DIR WORKDIR     (DIR: the unzipped programs; WORKDIR: the prefixes, the logs)

Exits 0 when they match, 1 when not (both pictures stay in WORKDIR), 77 when a tool is missing
or this Wine knows no Windows 11 (Wine 8).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (  # noqa: E402
    SKIP,
    TOOLS,
    WINE,
    WINE_TOOLS,
    JourneyFailed,
    Session,
    missing_tools,
    wait_until,
    wine_prefix,
)

VERSIONS = {"win10": "10.0.1", "win11": "10.0.2"}  # Wine's setting, what `ver` then says


def set_version(workdir, version):
    """Makes the prefix in workdir (as the journeys make theirs) say it is that Windows."""
    env = dict(os.environ, WINEPREFIX=wine_prefix(workdir), WINELOADER=WINE, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    key = "HKCU\\Software\\Wine"
    subprocess.run([WINE, "reg", "add", key, "/v", "Version", "/t", "REG_SZ", "/d", version,
                    "/f"], env=env, capture_output=True, timeout=120, check=True)
    said = subprocess.run([WINE, "cmd", "/c", "ver"], env=env, capture_output=True, text=True,
                          timeout=120).stdout
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    m = re.search(r"(\d+\.\d+\.\d+)", said)
    return m.group(1) if m else said.strip()


def settled_window(s):
    """The window's pixels once two grabs in a row are the same."""
    last = [None]

    def same():
        now = s.grab()
        same_as_before = now == last[0]
        last[0] = now
        return same_as_before

    wait_until(same, 20, "the window to stop changing", interval=0.2)
    return last[0]


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    folder, workdir = (os.path.abspath(a) for a in sys.argv[1:])
    missing = missing_tools(TOOLS + WINE_TOOLS)
    if missing:
        print(f"check-style: skipped, missing {' '.join(missing)}")
        return SKIP
    loc = os.path.join(folder, "velloran-loc.exe")
    sim = os.path.join(folder, "velloran-unit-sim.exe")
    pictures = {}
    for version in VERSIONS:
        where = os.path.join(workdir, version)
        said = set_version(where, version)
        if not said.startswith(VERSIONS[version]):
            if version == "win11":  # Wine 8 knows no Windows 11 (it says Windows 7 then)
                print(f"check-style: skipped, this Wine cannot say it is Windows 11 (it says "
                      f"{said})")
                return SKIP
            print(f"FAIL the prefix set to {version} says {said}")
            return 1
        with Session(loc, sim, where, "style", wine=True) as s:
            s.open_program()
            pictures[version] = settled_window(s)
            path = s.screenshot(version)
        print(f"ok   the window in a prefix that says Windows {said} ({version}): {path}")
    (w10, h10, px10), (w11, h11, px11) = pictures["win10"], pictures["win11"]
    if (w10, h10) != (w11, h11):
        print(f"FAIL the window is {w11} x {h11} on Windows 11, {w10} x {h10} on Windows 10")
        return 1
    differ = sum(1 for i in range(0, len(px10), 3) if px10[i:i + 3] != px11[i:i + 3])
    if differ:
        print(f"FAIL {differ} of {w10 * h10} pixels differ between Windows 10 and 11")
        return 1
    print(f"ok   the window is the same to the pixel on Windows 10 and 11 ({w10} x {h10})")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except JourneyFailed as e:
        print(f"FAIL {e}")
        sys.exit(1)
