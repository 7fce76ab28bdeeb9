#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The journeys' harness under Wine, checked with tiny Windows programs that show no window: one
calls address 0, one returns 3, one waits while its journey's wineserver is killed under it. The
wait for the program's window must fail as soon as the program or its server has ended, with the
program's own last words (for the crash, Wine's line about it), not at the end of the wait's
time-out (Wine's crash debugger would keep a crashed program alive behind its dialog until then,
and a program whose server has gone waits for it for ever). The journey's clean-up must then
leave no process of the prefix behind, and fail the journey when it had to kill some.

    wine_start_check.py --workdir DIR

The programs are built here with mingw-w64 from the source below, in DIR (nothing of them is
kept in the tree); DIR also holds the journeys' Wine prefix (scripts/test gives the journeys'
own work folder, so the prefix is made once for both). Exit status: 0 passed, 1 failed, 77
skipped (mingw-w64, Wine or an X tool missing).
"""

import argparse
import os
import shutil
import signal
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
    describe_processes,
    missing_tools,
    prefix_processes,
    wait_until,
)

SOURCE = r"""
#include <stdio.h>
#include <windows.h>

int main(void)
{
#ifdef WAIT
    fputs("tiny program: waiting\n", stderr);
    fflush(stderr);
    Sleep(60000);
#endif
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
    "server": (["-DWAIT"], ["wineserver ended before the window showed", "tiny program: waiting"]),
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
    problem = prefix = None
    try:
        with Session(exe, None, workdir, f"start-{name}", wine=True) as s:
            prefix = s.env["WINEPREFIX"]
            s.start_x()
            s.start_loc()
            start = time.monotonic()
            if name == "server":  # the program's words, then its server killed under it
                wait_until(lambda: "waiting" in s.loc_output(), s.startup_timeout(10),
                           "the tiny program to start")
                os.kill(s.wineserver, signal.SIGKILL)
            try:
                s.wait_window()
                problem = "a window showed"
            except StartupFailed as e:
                took = time.monotonic() - start
                said = str(e)
                missing = [words for words in expected if words not in said]
                if missing:
                    problem = f"the failed wait does not say {missing}:\n{said}"
                else:
                    print(f"ok   {name}: the wait failed {took:.1f} s after the start:\n  "
                          + said.replace("\n", "\n  "))
            except JourneyFailed as e:  # the time-out: the end was not seen
                problem = f"the wait did not see the end: {e}"
    except JourneyFailed as e:  # the clean-up's
        if name != "server" or "did not end with their server" not in str(e):
            return problem or f"the clean-up: {e}"
        print(f"ok   {name}: the clean-up killed what the server left, and failed: {e}")
    else:
        if name == "server" and not problem:
            problem = "the clean-up did not fail, though the server had gone without its programs"
    left = prefix_processes(prefix) if prefix else []
    if left:
        return f"processes of the prefix left after the clean-up: {describe_processes(left)}"
    return problem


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
