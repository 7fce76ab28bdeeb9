#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The game-controller journey: the real velloran-loc in Xvfb with one of SDL's virtual
controllers attached from outside the program's code (the preloaded library
VirtualPadPreload.cpp, which takes its commands over UDP on 127.0.0.1), velloran-unit-sim as the
peer; checked on the wire, in the window's pixels and in what the program asks of the
controller (its light and its rumble).

    journey_controller.py --loc PATH --sim PATH --preload LIBRARY --workdir DIR

Exit status: 0 passed, 1 failed, 77 skipped (tools missing outside CI). Linux only.
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    GO_BUTTON,
    LAMP_CENTRE,
    LAMP_GO,
    LAMP_STOP,
    SKIP,
    TOOLS,
    JourneyFailed,
    Session,
    direction_set,
    emergency_stop,
    function_set,
    go,
    is_speed_set,
    missing_tools,
    show,
    speed_of,
    speed_set,
    stop,
    wait_until,
)
from journeys import DCC3, check, select_dcc3  # noqa: E402

# SDL's standard controller buttons and axes.
A, BACK, START, LEFT_STICK, RIGHT_STICK, RIGHT_SHOULDER, DPAD_UP = 0, 4, 6, 7, 8, 10, 11
LEFT_Y = 1


class VirtualPad:
    """The preloaded controller's remote control, and what the program told the controller."""

    def __init__(self):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.messages = []
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while not self.closed:
            try:
                data = self.sock.recv(256)
            except (socket.timeout, OSError):
                continue
            with self.lock:
                self.messages.append(data.decode())

    def _replies_since(self, index):
        with self.lock:
            return [m for m in self.messages[index:] if not m.startswith(("led", "rumble"))]

    def ask(self, command, timeout=5):
        with self.lock:
            index = len(self.messages)
        self.sock.sendto(command.encode(), ("127.0.0.1", self.port))
        return wait_until(lambda: (self._replies_since(index) or [None])[0], timeout,
                          f"the virtual controller's answer to {command!r}")

    def feedback(self, kind):
        with self.lock:
            return [m.split()[1:] for m in self.messages if m.startswith(kind)]

    def button(self, n, down):
        check(self.ask(f"button {n} {int(down)}") == "ok", f"button {n}")

    def axis(self, n, value):
        check(self.ask(f"axis {n} {value}") == "ok", f"axis {n}")

    def close(self):
        self.closed = True
        self.sock.close()


def press(s, pad, button, expected, what):
    """Holds the button until the frames are out (SDL reports the state it polls), then lets go."""
    m = s.mark()
    pad.button(button, True)
    try:
        s.wait_frames(m, len(expected), what=what)
    except JourneyFailed:
        pass
    pad.button(button, False)
    got = s.settle(m)
    if got != expected:
        raise JourneyFailed(f"{what}: expected\n{show(expected)}\ngot\n{show(got)}")


def controller(s, pad, preload):
    s.start_x()
    asan = os.environ.get("ASAN_OPTIONS", "")
    s.start_loc(loc_env={
        "LD_PRELOAD": preload,
        "VELLORAN_VIRTUAL_PAD_PORT": str(pad.port),
        # A sanitized program does not mind a library loaded before its runtime.
        "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0",
    })
    s.window = s.wait_window()
    s.focus(s.window)
    wait_until(lambda: pad.ask("state") == "attached", 10, "the virtual controller")
    s.start_sim("--announce-ms", "300")
    wait_until(lambda: s.dark_pixels(GO_BUTTON) > 20, 10, "discovery (GO enabled)")

    # Start is "G O"; the controller's light follows the lamp.
    press(s, pad, START, [go()], "Start as G O")
    s.wait_pixel(*LAMP_CENTRE, LAMP_GO, "lamp green after Start")
    wait_until(lambda: ["192", "220", "192"] in pad.feedback("led"), 5, "the light money green")

    select_dcc3(s)
    press(s, pad, A, [function_set(DCC3, 0, True)], "A toggles F0")
    press(s, pad, LEFT_STICK, [direction_set(DCC3, 3)], "stick press as <|>")

    # The D-pad held: faster by 10, again after 400 ms, then every 50 ms.
    m = s.mark()
    pad.button(DPAD_UP, True)
    s.wait_frames(m, 4, what="D-pad up repeating")
    pad.button(DPAD_UP, False)
    got = s.settle(m)
    check(got == [speed_set(DCC3, 10 * (i + 1)) for i in range(len(got))],
          "D-pad up:\n" + show(got))

    # The stick up: rising speeds, each the speed reached; centred: nothing more.
    m = s.mark()
    pad.axis(LEFT_Y, -32768)
    s.wait_frames(m, 5, what="the stick driving")
    pad.axis(LEFT_Y, 0)
    got = s.settle(m)
    speeds = [speed_of(f) for f in got]
    check(all(is_speed_set(f, DCC3) for f in got) and speeds == sorted(set(speeds)),
          "the stick:\n" + show(got))
    top = speeds[-1]

    # Right shoulder is ">": the bar to 0 first (speed 0), then forward.
    press(s, pad, RIGHT_SHOULDER, [speed_set(DCC3, 0), direction_set(DCC3, 1)],
          "right shoulder as >")
    check(top > 40, f"the stick reached only {top}")

    # The right stick pressed is Escape: the unit's emergency stop of the locomotive; its answer
    # brings the thumb to the bottom, which sends speed 0.
    press(s, pad, DPAD_UP, [speed_set(DCC3, 10)], "D-pad up once")
    press(s, pad, RIGHT_STICK, [emergency_stop(DCC3), speed_set(DCC3, 0)],
          "right stick pressed as Escape")

    # Back is "S T O P": red lamp, red light, 300 ms of rumble.
    press(s, pad, BACK, [stop()], "Back as S T O P")
    s.wait_pixel(*LAMP_CENTRE, LAMP_STOP, "lamp red after Back")
    wait_until(lambda: ["255", "0", "0"] in pad.feedback("led"), 5, "the light red")
    wait_until(lambda: any(r != ["0", "0"] for r in pad.feedback("rumble")), 5, "a rumble")
    wait_until(lambda: pad.feedback("rumble")[-1] == ["0", "0"], 5, "the rumble to end")

    # Unplugged mid-drive: nothing is sent because of it.
    m = s.mark()
    pad.axis(LEFT_Y, -32768)
    s.wait_frames(m, 2, what="the stick driving again")
    check(pad.ask("unplug") == "ok", "unplug")
    s.settle(m)
    m = s.mark()
    time.sleep(0.5)  # what a held stick would have sent meanwhile: 12 frames
    check(s.settle(m) == [], "frames after the unplug:\n" + show(s.since(m)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--loc", required=True)
    p.add_argument("--sim", required=True)
    p.add_argument("--preload", required=True)
    p.add_argument("--workdir", default=os.path.join(os.getcwd(), "e2e"))
    args = p.parse_args()
    missing = missing_tools(TOOLS)
    if missing:
        print(f"missing tools: {' '.join(missing)}", file=sys.stderr)
        return 1 if os.environ.get("CI") else SKIP
    start = time.monotonic()
    pad = VirtualPad()
    try:
        with Session(args.loc, args.sim, args.workdir, "controller") as s:
            controller(s, pad, os.path.abspath(args.preload))
    except Exception as e:  # noqa: BLE001 - every failure is reported the same way
        print(f"FAIL controller ({time.monotonic() - start:.1f} s): {e}", file=sys.stderr)
        return 1
    finally:
        pad.close()
    print(f"PASS controller ({time.monotonic() - start:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
