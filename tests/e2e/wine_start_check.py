#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The journeys' harness under Wine, checked with two tiny Windows programs that end before any
window: one calls address 0, one returns 3. The wait for the program's window must fail as soon
as the program has ended, with the program's own last words (for the crash, Wine's line about
it), not at the end of the wait's time-out (Wine's crash debugger would keep a crashed program
alive behind its dialog until then).

    wine_start_check.py --workdir DIR

The programs are built here with mingw-w64 from the source below, in DIR (nothing of them is
kept in the tree); DIR also holds the journeys' Wine prefix (scripts/test gives the journeys'
own work folder, so the prefix is made once for both). Exit status: 0 passed, 1 failed, 77
skipped (mingw-w64, Wine or an X tool missing).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    SKIP,
    TOOLS,
    WINE_TOOLS,
    JourneyFailed,
    Session,
    StartupFailed,
    missing_tools,
)

SOURCE = r"""
#include <stdio.h>

int main(void)
{
#ifdef CRASH
    void (*volatile entry)(void) = 0;
    fputs("tiny program: calling address 0\n", stderr);
    fflush(stderr);
    entry();
#endif
    fputs("tiny program: returning 3\n", stderr);
    return 3;
}
"""

# name: (compiler flags, what the failed wait must say)
CASES = {
    "crash": (["-DCRASH"], ["tiny program: calling address 0", "page fault"]),
    "exit3": ([], ["the program ended (3)", "tiny program: returning 3"]),
}


def compiler():
    for name in ("x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-gcc"):
        if shutil.which(name):
            return name
    return None


def build(cc, workdir, name, flags):
    source = os.path.join(workdir, "tiny.c")
    with open(source, "w") as f:
        f.write(SOURCE)
    exe = os.path.join(workdir, f"tiny-{name}.exe")
    subprocess.run([cc, "-O2", *flags, "-o", exe, source], check=True, capture_output=True,
                   timeout=120)
    return exe


def check_case(workdir, name, exe, expected):
    """Starts the program as a journey does and waits for its window; returns what went wrong,
    or None."""
    with Session(exe, None, workdir, f"start-{name}", wine=True) as s:
        s.start_x()
        s.start_loc()
        start = time.monotonic()
        try:
            s.wait_window()
        except StartupFailed as e:
            took = time.monotonic() - start
            said = str(e)
            missing = [words for words in expected if words not in said]
            if missing:
                return f"the failed wait does not say {missing}:\n{said}"
            print(f"ok   {name}: the wait failed {took:.1f} s after the start, at the "
                  f"program's end:\n  " + said.replace("\n", "\n  "))
            return None
        except JourneyFailed as e:  # the time-out: the end was not seen
            return f"the wait did not see the program's end: {e}"
        return "a window showed"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--workdir", required=True)
    args = p.parse_args()
    workdir = os.path.abspath(args.workdir)
    os.makedirs(workdir, exist_ok=True)
    cc = compiler()
    missing = missing_tools(TOOLS + WINE_TOOLS) + ([] if cc else ["x86_64-w64-mingw32-gcc"])
    if missing:
        print(f"wine_start_check: skipped, missing {' '.join(missing)}")
        return 1 if os.environ.get("CI") else SKIP
    failed = 0
    for name, (flags, expected) in CASES.items():
        exe = build(cc, workdir, name, flags)
        try:
            problem = check_case(workdir, name, exe, expected)
        except JourneyFailed as e:
            problem = str(e)
        if problem:
            failed += 1
            print(f"FAIL {name}: {problem}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
