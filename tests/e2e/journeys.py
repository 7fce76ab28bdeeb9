#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end journeys: the real velloran-loc in Xvfb, driven by real X input, against
velloran-unit-sim, checked on the wire (the unit's log) and in the window's pixels.

    journeys.py --loc PATH --sim PATH --workdir DIR NAME...
    journeys.py --wine --loc DIR/velloran-loc.exe --sim DIR/velloran-unit-sim.exe --workdir DIR
                (NAME... | --all)
    journeys.py [--wine] --list

With --wine both programs are the Windows executables, run by Wine; --all runs every journey
that applies there, the Windows-only ones included.

Each journey binds the fixed report port 15730, so journeys never run in parallel with each other
(CTest gives them one resource lock). Exit status: 0 passed, 1 failed, 77 skipped (tools missing
outside CI).
"""

import argparse
import glob
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    ADDRESS_FIELD,
    DIRECTION_REVERSE_BUTTON,
    FORWARD_BUTTON,
    GO_BUTTON,
    LAMP_CENTRE,
    LAMP_GO,
    LAMP_STOP,
    REVERSE_BUTTON,
    IP_FIELD,
    SKIP,
    SPEED_BAR,
    SPEED_FIELD,
    STOP_BUTTON,
    TOOLS,
    WINDOW_TITLE,
    WINE,
    WINE_TOOLS,
    JourneyFailed,
    Key,
    Session,
    bound_report_port,
    centre,
    direction_set,
    emergency_stop,
    emergency_stop_answer,
    frame,
    function_box,
    function_query,
    function_set,
    go,
    is_speed_set,
    missing_tools,
    protocol_item,
    report_port_taken,
    selection_queries,
    show,
    speed_of,
    speed_set,
    stop,
    wait_until,
)

DCC3 = 0xC000 + 3
KOF = 0xC000 + 12  # "Köf II Rangierlok" of the unit's built-in list
BR53 = 0x4000 + 10  # "BR 53 Vapeur" (mfx 10): F17 momentary, listed as the newer units do
MM2_25 = 25
MFX1 = 0x4000 + 1

JOURNEYS = {}
LINUX_ONLY = set()  # journeys that need the Linux program (its platforms, /proc)
WINDOWS_ONLY = set()  # journeys of what only Windows has, run under Wine


def journey(fn):
    JOURNEYS[fn.__name__] = fn
    return fn


def linux_only(fn):
    LINUX_ONLY.add(fn.__name__)
    return fn


def windows_only(fn):
    WINDOWS_ONLY.add(fn.__name__)
    return fn


def applies(name, wine):
    return name not in (LINUX_ONLY if wine else WINDOWS_ONLY)


def check(condition, message):
    if not condition:
        raise JourneyFailed(message)


def wine_differs(s, reason, step):
    """A step that a Wine has been seen to make fail, not the program: it must pass everywhere
    else. Under Wine the step says which way the running Wine goes: as Windows (it passes), or
    as described (it fails, which is reported, and the journey goes on)."""
    if not s.wine:
        step()
        return
    try:
        step()
    except JourneyFailed as e:
        print(f"WINE DIFFERS ({reason}): {e}".replace("\n", " "), file=sys.stderr)
        return
    print(f"WINE AS WINDOWS (this Wine does not differ: {reason})", file=sys.stderr)


def go_by_mouse(s, what):
    """GO clicked: its frame out, and the lamp green by the unit's answer."""
    m = s.mark()
    s.click(*centre(GO_BUTTON))
    s.expect_frames(m, [go()], what)
    s.wait_pixel(*LAMP_CENTRE, LAMP_GO, f"lamp green after {what}")


def select_dcc3(s):
    """DCC 3 by mouse and Return; returns once the queries (sent twice: Enter, then leaving the
    field) are out and answered."""
    m = s.mark()
    s.click(*protocol_item(1))
    s.key(Key.AE[3], Key.RETURN)
    s.expect_frames(m, selection_queries(DCC3, 28) * 2, "selecting DCC 3 with Enter")


@journey
def discovery_go_stop(s):
    s.start_x()
    # Under Wine, its file trace shows what the program opens.
    s.start_loc(loc_env={"WINEDEBUG": "+file"} if s.wine else None)
    s.window = s.wait_window()
    s.focus(s.window)

    # Qt's own French texts are loaded by the running program: mapped into it under Linux; under
    # Windows Qt reads the file it has found (no mapping), next to the program.
    if s.wine:
        opened = re.search(
            r'CreateFileW L"[^"]*\\\\translations\\\\qtbase_fr\.qm" GENERIC_READ', s.loc_output()
        )
        check(opened, "the program has not opened translations\\qtbase_fr.qm")
    else:
        maps = open(f"/proc/{s.loc.pid}/maps").read()
        check("qtbase_fr.qm" in maps, "the program has not loaded Qt's French translation")

    # Before the unit is known every control but "Auto" is off, and the lamp is empty. The window
    # can be mapped before its first paint (under Wine, while the program starts SDL): until
    # then it is black, so wait for GO to be drawn; an enabled GO never turns light.
    try:
        wait_until(lambda: s.dark_pixels(GO_BUTTON) <= 20, 10, "GO drawn off")
    except JourneyFailed:
        raise JourneyFailed("GO looks enabled before discovery") from None
    lamp = s.pixel(*LAMP_CENTRE)
    check(lamp not in (LAMP_GO, LAMP_STOP), f"the lamp is lit ({lamp}) before any report")
    s.start_sim("--announce-ms", "300")
    wait_until(lambda: s.dark_pixels(GO_BUTTON) > 20, 10, "discovery (GO enabled)")
    s.screenshot("discovered")

    go_by_mouse(s, "GO by mouse")

    # The focus is now on STOP: Enter stops; then on GO: Enter goes again.
    m = s.mark()
    s.key(Key.RETURN)
    s.expect_frames(m, [stop()], "Enter on STOP")
    s.wait_pixel(*LAMP_CENTRE, LAMP_STOP, "lamp red after STOP")

    m = s.mark()
    s.key(Key.RETURN)
    s.expect_frames(m, [go()], "Enter on GO")
    s.wait_pixel(*LAMP_CENTRE, LAMP_GO, "lamp green again")

    m = s.mark()
    s.click(*centre(STOP_BUTTON))
    s.expect_frames(m, [stop()], "STOP by mouse")
    s.wait_pixel(*LAMP_CENTRE, LAMP_STOP, "lamp red again")


@journey
def selection(s):
    s.open_program("--announce-ms", "500")
    select_dcc3(s)

    m = s.mark()
    s.click(*function_box(20))
    s.expect_frames(m, [function_set(DCC3, 20, True)], "F20 on by mouse")

    # MM2 25: the "6" is refused (256 is out of range); Tab leaves the field and accepts it, and
    # clearing F20 (MM2 has F0..F4) tells the new locomotive F20 is off.
    m = s.mark()
    s.click(*protocol_item(0))
    s.key(Key.AE[2], Key.AE[5], Key.AE[6], Key.TAB)
    s.expect_frames(
        m,
        selection_queries(MM2_25, 4) + [function_set(MM2_25, 20, False)],
        "selecting MM2 25 by Tab",
    )

    # mfx 1, leaving the field by a click on GO: the field's leave handler moves the focus to
    # STOP, so the press on GO is dropped and no GO goes out.
    m = s.mark()
    s.click(*protocol_item(2))
    s.key(Key.AE[1])
    s.click(*centre(GO_BUTTON))
    s.expect_frames(m, selection_queries(MFX1, 15), "selecting mfx 1 by a click elsewhere")


@journey
def driving(s):
    s.open_program("--announce-ms", "500")
    select_dcc3(s)

    # A real drag of the thumb from the bottom (speed 0) up to the middle.
    m = s.mark()
    thumb_x, thumb_y = SPEED_BAR[0] + SPEED_BAR[2] // 2, SPEED_BAR[1] + SPEED_BAR[3] - 8
    s.drag(thumb_x, thumb_y, SPEED_BAR[1] + SPEED_BAR[3] // 2)
    sent = s.settle(m)
    check(len(sent) >= 3, "the drag sent too few frames:\n" + show(sent))
    check(all(is_speed_set(f, DCC3) for f in sent), "the drag sent other frames:\n" + show(sent))
    speeds = [speed_of(f) for f in sent]
    check(speeds == sorted(speeds), f"speeds do not rise along the drag: {speeds}")
    check(300 <= speeds[-1] <= 700, f"the drag to the middle ended at speed {speeds[-1]}")

    # The speed field: "750" and Enter sends 750, and again as the focus moves to STOP ...
    m = s.mark()
    s.click(*centre(SPEED_FIELD))
    # Ctrl+A (US layout) and Backspace empty it: the key filter appends a digit to the whole
    # text, selection or not, so "750" typed over a selected "497" would be refused.
    s.xdotool("keydown", Key.CONTROL_L)
    s.key(Key.AC01)
    s.xdotool("keyup", Key.CONTROL_L)
    s.key(Key.BACKSPACE, Key.AE[7], Key.AE[5], Key.AE[10], Key.RETURN)
    s.expect_frames(m, [speed_set(DCC3, 750)] * 2, "750 and Enter in the speed field")
    # ... so Enter now clicks STOP.
    m = s.mark()
    s.key(Key.RETURN)
    s.expect_frames(m, [stop()], "Enter after the speed field (focus on STOP)")

    # The direction buttons. "<" first brings the thumb down (speed 0), then sets backward;
    # the unit's answer doubles the arrow of the direction it is set in ("<<" here).
    m = s.mark()
    s.click(*centre(REVERSE_BUTTON))
    s.expect_frames(m, [speed_set(DCC3, 0), direction_set(DCC3, 2)], '"<" by mouse')
    reverse_ink, forward_ink = s.dark_pixels(REVERSE_BUTTON), s.dark_pixels(FORWARD_BUTTON)
    m = s.mark()
    s.click(*centre(FORWARD_BUTTON))
    s.expect_frames(m, [direction_set(DCC3, 1)], '">" by mouse (speed already 0)')
    wait_until(
        lambda: s.dark_pixels(FORWARD_BUTTON) > forward_ink
        and s.dark_pixels(REVERSE_BUTTON) < reverse_ink,
        5,
        'the captions to change from "<<" ">" to "<" ">>"',
    )
    m = s.mark()
    s.click(*centre(DIRECTION_REVERSE_BUTTON))
    s.expect_frames(m, [direction_set(DCC3, 3)], '"<|>" by mouse')

    # The boxes: one frame per click; the unit's answer finds the box in that state already.
    for n, on in ((3, True), (28, True), (3, False)):
        m = s.mark()
        s.click(*function_box(n))
        s.expect_frames(m, [function_set(DCC3, n, on)], f"F{n} {'on' if on else 'off'} by mouse")


def type_speed(s, speed):
    """The speed typed into the speed field, then Enter; returns once the unit has reported it."""
    m = s.mark()
    s.click(*centre(SPEED_FIELD))
    # Emptied first: the key filter appends a digit to the whole text, selection or not.
    s.xdotool("keydown", Key.CONTROL_L)
    s.key(Key.AC01)
    s.xdotool("keyup", Key.CONTROL_L)
    digits = [Key.AE[10 if c == "0" else int(c)] for c in str(speed)]
    s.key(Key.BACKSPACE, *digits, Key.RETURN)
    s.expect_frames(m, [speed_set(DCC3, speed)] * 2, f"speed {speed} typed")
    report = frame("00 09 03 00 06 00 00 C0 03 %02X %02X 00 00" % (speed >> 8, speed & 0xFF))
    wait_until(lambda: s.sim_log.sent().count(report) >= 2, 5, f"the unit to report {speed}")


def groove_column(s):
    """The speed bar's middle column, top to bottom: one (r, g, b) per row."""
    x, y, _, h = SPEED_BAR
    px = s.region((x + SPEED_BAR[2] // 2, y, 1, h))
    return [tuple(px[i : i + 3]) for i in range(0, len(px), 3)]


def highlighted(rgb):
    """A pixel of the selection colour (blue) rather than of the grey groove and thumb."""
    r, g, b = rgb
    return b - r > 60 and b > g


@journey
def speed_bar(s):
    # The bar's groove shows no fill, so the picture never says the opposite of the speed field
    # (a fill from the minimum, the top, would show speed 0 as a full bar); and the thumb is at
    # the bottom for speed 0 and at the top for 1000.
    s.open_program("--announce-ms", "500")
    select_dcc3(s)
    columns = {}
    for speed in (0, 420, 1000):
        type_speed(s, speed)

        def drawn():
            # Moved from where the last speed left it (the first speed, 0, is where the bar
            # starts), and the same in two grabs.
            column = groove_column(s)
            if columns and column == list(columns.values())[-1]:
                return None
            return column if groove_column(s) == column else None

        column = wait_until(drawn, 5, f"the bar to show speed {speed}")
        rows = [y for y, rgb in enumerate(column) if highlighted(rgb)]
        if rows:
            s.screenshot(f"speed-{speed}")
            raise JourneyFailed(
                f"speed {speed}: {len(rows)} of the groove's {len(column)} rows are filled "
                f"(rows {rows[0]} to {rows[-1]} from the bar's top)"
            )
        s.screenshot(f"speed-{speed}")
        columns[speed] = column
    # The thumb at each speed: the rows where that picture differs from both others (the three
    # thumbs lie apart). Speed 0 at the bottom, 1000 at the top, 420 at 42 % of the way up.
    middle = {}
    for speed, column in columns.items():
        others = [c for v, c in columns.items() if v != speed]
        rows = [y for y, p in enumerate(column) if all(p != c[y] for c in others)]
        check(rows, f"speed {speed}: no thumb found in the bar")
        middle[speed] = (rows[0] + rows[-1]) / 2
    check(
        middle[0] > middle[420] > middle[1000],
        f"the thumb's middle, from the bar's top: {middle} (speed 0 lowest, 1000 highest)",
    )
    share = (middle[0] - middle[420]) / (middle[0] - middle[1000])
    check(abs(share - 0.42) < 0.05, f"the thumb at speed 420 is {share:.0%} of the way up")


def driven_dcc3(s, every_ms):
    """The program started beside a unit on which another controller drives DCC 3 every
    every_ms, and DCC 3 selected (its queries go out twice: Enter, then the field left); the mark
    of the selection and its queries."""
    s.open_program("--announce-ms", "500", "--drive", f"0x{DCC3:04X}", "--drive-ms", str(every_ms))
    m = s.mark()
    s.click(*protocol_item(1))
    s.key(Key.AE[3], Key.RETURN)
    queries = selection_queries(DCC3, 28)
    s.wait_frames(m, 2 * len(queries), what="the selection queries")
    return m, queries


@journey
def other_controller(s):
    # Another controller drives DCC 3 on the unit; the window follows the unit's reports.
    m, queries = driven_dcc3(s, 250)

    # Speed reports move the thumb and the field (seen in the pixels) and are not sent back.
    field, bar = s.region(SPEED_FIELD), s.region(SPEED_BAR)
    reported = len(s.sim_log.sent())
    wait_until(
        lambda: any(f[1] == 0x09 and f[7:9] == b"\xc0\x03" for f in s.sim_log.sent()[reported:]),
        10,
        "the other controller to change the speed",
    )
    wait_until(
        lambda: s.region(SPEED_FIELD) != field and s.region(SPEED_BAR) != bar,
        10,
        "the speed field and the track bar to follow a speed report",
    )

    # A function report that changes a box is sent back once with the same state.
    def echoes():
        return [f for f in s.since(m) if f[1] == 0x0C and f[4] == 6]

    wait_until(lambda: len(echoes()) >= 2, 15, "two function reports to be sent back")
    reports = {(f[9], f[10]) for f in s.sim_log.sent() if f[1] == 0x0D and f[7:9] == b"\xc0\x03"}
    for f in echoes():
        check(f[7:9] == b"\xc0\x03", "a function frame for another locomotive: " + f.hex(" "))
        check((f[9], f[10]) in reports, "sent back a function state never reported: " + f.hex(" "))
    rest = [f for f in s.since(m) if f not in queries and f not in echoes()]
    check(not rest, "the program sent more than queries and function echoes:\n" + show(rest))


def keyboard(s, layout):
    s.open_program("--announce-ms", "500", layout=layout)
    s.key(Key.NUM_LOCK)

    # F6 selects DCC and puts the focus into the emptied address field; keypad 3 types there,
    # keypad Enter takes it (and leaving the field takes it once more).
    m = s.mark()
    s.key(Key.F6, Key.KP[3], Key.KP_ENTER)
    s.expect_frames(m, selection_queries(DCC3, 28) * 2, "F6, keypad 3, keypad Enter")

    # Function keys by position: each toggle sends the new state twice.
    for code, n, on in (
        (Key.AD01, 11, True),  # Q on US, A on FR
        (Key.AE[1], 1, True),  # 1 / &
        (Key.TLDE, 0, True),  # ` / ²
        (Key.AC01, 21, True),  # A / Q
        (Key.AD01, 11, False),
        (Key.AE[1], 1, False),
        (Key.TLDE, 0, False),
    ):

        def toggle():
            m = s.mark()
            s.key(code)
            s.expect_frames(m, [function_set(DCC3, n, on)] * 2, f"key code {code} (F{n})")

        if s.wine and layout == "fr" and code == Key.TLDE:
            # Measured: Wine 8 matches the French X keymap to its "French keyboard layout" but
            # not this key ("mismatch for keycode 49" in its +key trace), and gives it the scan
            # code 0x65 instead of the key's own 0x29, which Windows gives it on every layout.
            # A Wine that gives it 0x29 passes as Windows does.
            wine_differs(s, "the key left of 1 has scan code 0x65 under Wine's French layout", toggle)
        else:
            toggle()
    m = s.mark()
    s.key(Key.AB01)  # Z / W: F31, which DCC does not offer
    s.expect_frames(m, [], "key code 52 (F31, disabled)")

    # The keypad drives: * forward, + faster by 10, - slower by 10, / backward, 0 reverse.
    for code, expected, what in (
        (Key.KP_MULTIPLY, [direction_set(DCC3, 1)], "keypad *"),
        (Key.KP_ADD, [speed_set(DCC3, 10)], "keypad +"),
        (Key.KP_ADD, [speed_set(DCC3, 20)], "keypad + again"),
        (Key.KP_SUBTRACT, [speed_set(DCC3, 10)], "keypad -"),
        (Key.KP_DIVIDE, [speed_set(DCC3, 0), direction_set(DCC3, 2)], "keypad /"),
        (Key.KP[0], [direction_set(DCC3, 3)], "keypad 0"),
    ):
        m = s.mark()
        s.key(code)
        s.expect_frames(m, expected, what)

    # F21 off before the next locomotive (it would be cleared and sent off otherwise).
    m = s.mark()
    s.key(Key.AC01)
    s.expect_frames(m, [function_set(DCC3, 21, False)] * 2, "key code 38 (F21 off)")

    # F5: MM2; keypad 2 5 and Return select MM2 25.
    m = s.mark()
    s.key(Key.F5, Key.KP[2], Key.KP[5], Key.RETURN)
    s.expect_frames(m, selection_queries(MM2_25, 4) * 2, "F5, keypad 2 5, Return")

    # With the focus on STOP, a keypad digit moves it into the field and types the digit; with
    # Num Lock off too.
    s.key(Key.NUM_LOCK)
    m = s.mark()
    s.key(Key.KP[7], Key.RETURN)
    s.expect_frames(m, selection_queries(7, 4) * 2, "keypad 7 (Num Lock off) from STOP, Return")

    # F7: mfx; keypad 1 (Num Lock on again) types into the field.
    s.key(Key.NUM_LOCK)
    m = s.mark()
    s.key(Key.F7, Key.KP[1], Key.RETURN)
    s.expect_frames(m, selection_queries(MFX1, 15) * 2, "F7, keypad 1, Return")


@journey
def keyboard_us(s):
    keyboard(s, "us")


@journey
def keyboard_fr(s):
    keyboard(s, "fr")


@journey
def bind_failure(s):
    holder = wait_until(bound_report_port, 30, "UDP port 15730 to be free")
    with holder:
        s.start_x()
        s.start_loc(port_free=False)
        box = s.wait_window("^Erreur d'application$")
        message = (
            "Impossible de lier le socket. L'adresse et le port sont déjà en cours d'utilisation."
        )
        wait_until(lambda: message in s.loc_output(), 5, "the message on stderr")
        check(not s.find_windows(f"^{WINDOW_TITLE}$"), "the main window showed")
        s.screenshot("bind-failure", window=box)
        s.focus(box)
        s.key(Key.RETURN)
        try:
            code = s.loc.wait(10)
        except Exception:
            raise JourneyFailed("the program did not end after the box was closed")
        check(code == 1, f"exit code {code}, not 1")
        check(not s.find_windows(f"^{WINDOW_TITLE}$"), "the main window showed")


@journey
def reports_from_other_hosts(s):
    # Once the unit is known, only its own reports are applied: a stop report from another
    # host (127.0.0.9) leaves the lamp green, and the commands still go to the unit.
    s.open_program("--announce-ms", "500")
    go_by_mouse(s, "GO by mouse")
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    unit = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with other, unit:
        other.bind(("127.0.0.9", 0))
        unit.bind((s.unit_address, 0))
        m = s.mark()
        for _ in range(3):
            other.sendto(bytes.fromhex("00 01 03 00 05 00 00 00 00 00 00 00 00"),
                         ("127.0.0.1", 15730))
        # Then a marker from the unit's address: a report of F5 on for the selected UID (0, none
        # chosen yet), which the box's change rule sends back. The program handles the reports
        # in order, so once it has sent that, the stop reports before it have been handled.
        unit.sendto(bytes.fromhex("00 0D 03 00 06 00 00 00 00 05 01 00 00"), ("127.0.0.1", 15730))
        s.expect_frames(m, [function_set(0, 5, True)], "the marker report sent back")
    check(s.pixel(*LAMP_CENTRE) == LAMP_GO, "another host's stop report was applied")
    m = s.mark()
    s.click(*centre(STOP_BUTTON))
    s.expect_frames(m, [stop()], "STOP by mouse")
    s.wait_pixel(*LAMP_CENTRE, LAMP_STOP, "lamp red after the unit's stop report")


class Skipped(Exception):
    pass


@journey
@linux_only
def wayland(s):
    # Under a Wayland compositor (Weston's headless backend; no input can be sent there): the
    # program starts on Qt's Wayland platform, binds, and finds the unit. Proof of the last: at
    # start the selected locomotive is UID 0, so a function report for UID 0 changes a box,
    # which the program sends back to the unit it found.
    plugins = glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland*.so")
    if missing_tools(("weston",)) or not plugins:
        raise Skipped("needs the Debian packages weston and qt6-wayland")
    s.start_weston()
    s.start_loc()

    def started():
        if s.loc.poll() is not None:
            raise JourneyFailed(f"the program ended ({s.loc.returncode}):\n" + s.loc_output())
        return report_port_taken()

    wait_until(started, 20, "the program to bind 0.0.0.0:15730")
    wait_until(
        lambda: "libqwayland" in open(f"/proc/{s.loc.pid}/maps").read(),
        10,
        "Qt's Wayland platform plugin in the program",
    )
    m = 0  # every frame the unit will receive
    s.start_sim("--announce-ms", "300", "--drive", "0", "--drive-ms", "150")

    def echoes():
        return [f for f in s.since(m) if f[1] == 0x0C and f[4] == 6 and f[7:9] == b"\0\0"]

    wait_until(lambda: echoes(), 15, "a function report for UID 0 to be sent back")
    reports = {(f[9], f[10]) for f in s.sim_log.sent() if f[1] == 0x0D and f[7:9] == b"\0\0"}
    for f in echoes():
        check((f[9], f[10]) in reports, "sent back a function state never reported: " + f.hex(" "))
    check(s.loc.poll() is None, "the program ended:\n" + s.loc_output())


def read_box_text(s, box):
    """The title and text of a message box, as Qt's box under Windows copies them on Ctrl+C."""
    s.focus(box)  # the journey's X server is new: its clipboard is empty until now
    s.xdotool("keydown", Key.CONTROL_L)
    s.key(Key.AB03)
    s.xdotool("keyup", Key.CONTROL_L)

    def copied():
        r = subprocess.run(
            ["xclip", "-selection", "clipboard", "-o"],
            env=s.env,
            capture_output=True,
            timeout=10,
        )
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""

    return wait_until(copied, 10, "the box's text on the clipboard (Ctrl+C)").replace("\r\n", "\n")


def type_address(s, text, auto_off=True):
    """Auto cleared (when auto_off), then the text typed into the unit's address field by key
    code, and Tab."""
    if auto_off:
        s.click(169 + 8, 10 + 8)  # "Auto"'s indicator
    s.click(*centre(IP_FIELD))
    s.xdotool("keydown", Key.CONTROL_L)
    s.key(Key.AC01)  # Ctrl+A (US layout): select all
    s.xdotool("keyup", Key.CONTROL_L)
    s.key(Key.BACKSPACE)
    codes = [Key.PERIOD if c == "." else Key.AE[10 if c == "0" else int(c)] for c in text]
    s.key(*codes, Key.TAB)


@journey
@windows_only
def broadcast_denied(s):
    # 127.255.255.255 as the unit's address: Winsock refuses a send to a broadcast address
    # without the broadcast flag (WSAEACCES), and the error box shows it, titled with the
    # program's name; the program goes on and reaches the unit again afterwards.
    s.open_program("--announce-ms", "500")
    type_address(s, "127.255.255.255")
    m = s.mark()
    s.click(*centre(GO_BUTTON))
    box = s.wait_window("^velloran-loc$")
    text = read_box_text(s, box)
    check("\nvelloran-loc\n" in text, "the box is not titled velloran-loc:\n" + text)
    check("Erreur de socket n° 10013\nAccès refusé." in text, "the box says:\n" + text)
    s.screenshot("broadcast-denied", window=box)
    s.key(Key.RETURN)
    wait_until(lambda: not s.find_windows("^velloran-loc$"), 10, "the error box to close")
    check(s.since(m) == [], "a frame reached the unit:\n" + show(s.since(m)))
    check(s.loc.poll() is None, "the program ended:\n" + s.loc_output())

    # Back to the unit's address: GO goes out and the unit's answer lights the lamp.
    s.focus(s.window)
    type_address(s, s.unit_address, auto_off=False)
    go_by_mouse(s, "GO to the unit again")


# X key codes of the letters typed into the picker's search field (US layout).
LETTER = {"e": 26, "r": 27, "i": 31, "o": 32, "p": 33, "a": 38, "f": 41, "g": 42, "k": 45, "v": 55}
PICKER_TITLE = "Locomotives de la centrale"


def choose_by_name(s, *sim_args):
    # F2 opens the unit's list; part of a name typed without its accent ("regio" for
    # "Régionale Z 51500", DCC 894 in the unit's built-in list) and Enter select it through the
    # window's own handlers: the frames of that selection made by hand, nothing else on UDP.
    s.open_program(*sim_args)
    m = s.mark()
    s.key(Key.F2)
    picker = s.wait_window(f"^{PICKER_TITLE}$")
    wait_until(
        lambda: any("list: -> connection closed" in l for l in s.sim_log.lines()),
        s.startup_timeout(10),
        "the list to be read (the program closes the connection once it is whole)",
    )
    requests = [l for l in s.sim_log.lines() if "request for loks" in l]
    check(len(requests) == 1, "the list was asked for other than once:\n" + "\n".join(requests))
    check(not s.since(m), "F2 sent UDP frames:\n" + show(s.since(m)))
    if s.wine:
        # Wine's X windows are its own; give the keyboard to the picker as the journeys do.
        s.focus(picker)
    else:
        wait_until(
            lambda: s.xdotool("getwindowfocus").strip() == str(picker),
            5,
            "the picker to have the keyboard focus",
        )
    s.screenshot("picker", window=picker)
    s.key(*[LETTER[c] for c in "regio"], Key.RETURN)
    dcc894 = 0xC000 + 894
    s.expect_frames(m, selection_queries(dcc894, 28), "choosing \"Régionale\" in the picker")
    wait_until(lambda: not s.find_windows(f"^{PICKER_TITLE}$"), 5, "the picker to close")
    # The main window has the focus again, on STOP: Enter stops.
    m = s.mark()
    s.key(Key.RETURN)
    s.expect_frames(m, [stop()], "Enter after the choice (focus on STOP)")


def hold_key(s, code, seconds):
    """A key held down for a while: the X server repeats it meanwhile, as a keyboard does."""
    s.xdotool("keydown", code)
    time.sleep(seconds)
    s.xdotool("keyup", code)


def quiet_after(s, m, what, quiet=1.5):
    """What the program sent since the mark, once it has sent nothing for `quiet` seconds (a
    repeat left running, or an exchange that never ends, keeps sending)."""
    try:
        return s.settle(m, quiet=quiet, timeout=quiet + 6)
    except JourneyFailed as e:
        raise JourneyFailed(f"{what}: {e}") from None


@journey
def held_input(s):
    # A tap on the speed bar's groove (its release at once after the press), and a person's
    # click while the program is held up, are one page and the end of tracking each; a
    # function key held down toggles once; keypad 0 held reverses once; keypad + held steps
    # while held and stops at the release.
    s.open_program("--announce-ms", "500")
    select_dcc3(s)
    x, y, w, h = SPEED_BAR
    k = s.scale
    groove = (round((x + w // 2) * k), round((y + 12) * k))  # above the thumb (speed 0)
    speed = 0
    for held_up in (False, True):
        m = s.mark()
        if held_up and not s.wine:
            os.kill(s.loc.pid, signal.SIGSTOP)
            s.xdotool("mousemove", "--window", s.window, *groove)
            s.xdotool("mousedown", 1)
            time.sleep(0.08)
            s.xdotool("mouseup", 1)
            time.sleep(0.3)
            os.kill(s.loc.pid, signal.SIGCONT)
        else:
            s.xdotool("mousemove", "--window", s.window, *groove, "mousedown", 1, "mouseup", 1)
        got = quiet_after(s, m, "a tap on the groove")
        speed += 2
        # The end of tracking sends the page's speed once more unless the unit's answer to the
        # page came in between.
        check(
            got in ([speed_set(DCC3, speed)], [speed_set(DCC3, speed)] * 2),
            f"{'a click with the program held up' if held_up else 'a tap'} on the groove: "
            f"expected speed {speed} once or twice, got\n{show(got)}",
        )

    m = s.mark()
    hold_key(s, Key.AE[1], 1.5)
    got = quiet_after(s, m, "F1 held for 1.5 s")
    check(got == [function_set(DCC3, 1, True)] * 2, "F1 held for 1.5 s:\n" + show(got))

    s.key(Key.NUM_LOCK)
    m = s.mark()
    hold_key(s, Key.KP[0], 1.0)
    got = quiet_after(s, m, "keypad 0 held for 1 s")
    check(
        got == [speed_set(DCC3, 0), direction_set(DCC3, 3)],
        "keypad 0 held for 1 s:\n" + show(got),
    )

    m = s.mark()
    hold_key(s, Key.KP_ADD, 1.5)
    released = len(s.since(m))
    got = quiet_after(s, m, "keypad + held for 1.5 s")
    speeds = [speed_of(f) for f in got]
    check(
        all(is_speed_set(f, DCC3) for f in got) and len(got) >= 3,
        "keypad + held for 1.5 s:\n" + show(got),
    )
    check(
        speeds == [10 * (i + 1) for i in range(len(speeds))],
        f"keypad + held: the speeds {speeds}, not steps of 10",
    )
    check(len(got) - released <= 1, f"keypad + went on after its release: {speeds}")
    s.key(Key.NUM_LOCK)


@journey
def emergency_stop_escape(s):
    # Escape sends the unit's emergency stop of the selected locomotive, with the focus on STOP
    # and in the speed field (where no other shortcut acts); the window shows the unit's answer
    # (speed 0: the thumb at the bottom sends speed 0 too) and the lamp stays green. Held down,
    # Escape acts once.
    s.open_program("--announce-ms", "500")
    go_by_mouse(s, "GO")
    select_dcc3(s)
    standing = s.region(SPEED_FIELD), s.region(SPEED_BAR)
    type_speed(s, 500)  # the focus on STOP after Enter
    # The pointer back where it was (a style may draw a control under the pointer otherwise).
    x, y = protocol_item(1)
    s.xdotool("mousemove", "--window", s.window, round(x * s.scale), round(y * s.scale))

    m = s.mark()
    s.key(Key.ESCAPE)
    s.expect_frames(m, [emergency_stop(DCC3), speed_set(DCC3, 0)], "Escape, the focus on STOP")
    check(emergency_stop_answer(DCC3) in s.sim_log.sent(), "the unit did not answer the stop")
    check(
        any("<- FrameEmergencyStop" in l and "emergency stop C003" in l for l in s.sim_log.lines()),
        "the unit's log names no emergency stop",
    )
    wait_until(
        lambda: (s.region(SPEED_FIELD), s.region(SPEED_BAR)) == standing,
        5,
        "the speed field and the bar to show speed 0 again",
    )
    check(s.pixel(*LAMP_CENTRE) == LAMP_GO, "the lamp changed with the emergency stop")

    type_speed(s, 300)
    s.click(*centre(SPEED_FIELD))
    m = s.mark()
    s.key(Key.ESCAPE)
    s.expect_frames(m, [emergency_stop(DCC3), speed_set(DCC3, 0)], "Escape in the speed field")

    m = s.mark()
    hold_key(s, Key.ESCAPE, 1.5)
    got = quiet_after(s, m, "Escape held for 1.5 s")
    check(got == [emergency_stop(DCC3)], "Escape held for 1.5 s (standing):\n" + show(got))
    check(s.pixel(*LAMP_CENTRE) == LAMP_GO, "the lamp changed with the emergency stop")


def choose_in_picker(s, letters, queries, what):
    """The unit's list fetched (F2), a locomotive chosen in it by the first letters of its name
    and Return; its selection's queries go out and the picker closes."""
    m = s.mark()
    s.key(Key.F2)
    picker = s.wait_window(f"^{PICKER_TITLE}$")
    wait_until(
        lambda: any("list: -> connection closed" in l for l in s.sim_log.lines()),
        s.startup_timeout(10),
        "the list to be read",
    )
    if s.wine:
        s.focus(picker)
    else:
        wait_until(
            lambda: s.xdotool("getwindowfocus").strip() == str(picker),
            5,
            "the picker to have the keyboard focus",
        )
    s.key(*[LETTER[c] for c in letters], Key.RETURN)
    s.expect_frames(m, queries, f"choosing {what} in the picker")
    wait_until(lambda: not s.find_windows(f"^{PICKER_TITLE}$"), 5, "the picker to close")


def choose_kof(s):
    """"Köf II Rangierlok" (DCC 12) chosen in the picker: its F1 is momentary, its F2 timed
    (1 s)."""
    choose_in_picker(s, "kof", selection_queries(KOF, 28), '"Köf II"')


PANEL_TITLE = "Fonctions"


@journey
def functions_panel(s):
    # "BR 53 Vapeur" (mfx 10) lists a momentary F17, above the F0-F15 of mfx, in the newer
    # units' form: chosen by name, F17 comes on and is queried after the others; held by its
    # key and by a press on its entry in the panel "Fonctions" (F3), it is on while held and off
    # at the release.
    s.open_program("--announce-ms", "500")
    choose_in_picker(
        s, "vap", selection_queries(BR53, 15) + [function_query(BR53, 17)], '"BR 53 Vapeur"'
    )

    m = s.mark()
    s.xdotool("keydown", Key.AD07)
    s.wait_frames(m, 2, what="F17's press")
    time.sleep(1.0)
    s.xdotool("keyup", Key.AD07)
    got = quiet_after(s, m, "F17 released")
    check(
        got == [function_set(BR53, 17, True)] * 2 + [function_set(BR53, 17, False)] * 2,
        "F17 pressed, held, released by its key:\n" + show(got),
    )

    m = s.mark()
    s.key(Key.F3)
    panel = s.wait_window(f"^{PANEL_TITLE}$")
    time.sleep(0.5)
    check(not s.since(m), "F3 sent UDP frames:\n" + show(s.since(m)))
    s.screenshot("functions-panel", window=panel)
    # F17 is the ninth listed function (F0 to F6, F9, F17): row 5, first column; the entries
    # are 56 pixels high, 4 apart, under the locomotive's name.
    k = s.scale
    x, y = round(126 * k), round((34 + 4 * 60 + 28) * k)
    s.xdotool("mousemove", "--window", panel, x, y, "mousedown", 1)
    s.wait_frames(m, 1, what="the press on F17's entry")
    time.sleep(1.0)
    check(s.since(m) == [function_set(BR53, 17, True)], "F17's entry held:\n" + show(s.since(m)))
    s.xdotool("mouseup", 1)
    got = quiet_after(s, m, "F17's entry released")
    check(
        got == [function_set(BR53, 17, True), function_set(BR53, 17, False)],
        "F17's entry held with the mouse:\n" + show(got),
    )
    m = s.mark()
    if s.wine:
        # Wine without a window manager leaves the X server's keyboard focus on its root
        # window, so that the keys go to the window under the pointer: here the panel, whose
        # window is gone before F3's release comes, and Wine then takes F3 for held. The focus
        # is given to the window, as a window manager gives it to the active window.
        s.focus(s.window)
    s.key(Key.F3)
    wait_until(lambda: not s.find_windows(f"^{PANEL_TITLE}$"), 5, "F3 to close the panel")
    # Opened and closed again (under Wine its window is made anew).
    s.key(Key.F3)
    s.wait_window(f"^{PANEL_TITLE}$")
    s.key(Key.F3)
    wait_until(lambda: not s.find_windows(f"^{PANEL_TITLE}$"), 5, "F3 to close the panel again")
    check(not s.since(m), "closing the panel sent UDP frames:\n" + show(s.since(m)))


SCREEN = (1024, 768)  # the journeys' X screen (harness.Session.start_x)
ON_FILL = (255, 207, 92)  # an entry of the panel that is on


def geometry(s, window):
    """An X window's place and size on the screen: (x, y, width, height)."""
    values = dict(l.split("=", 1) for l in s.xdotool("getwindowgeometry", "--shell", window).split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def window_to_the_middle(s):
    """The main window moved to the middle of the screen, where Wine places it and desktops that
    centre new windows do on wider screens; returns its geometry once the X server has it."""
    _, _, w, h = geometry(s, s.window)
    at = ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2)
    s.xdotool("windowmove", "--sync", s.window, *at)
    return wait_until(
        lambda: (g := geometry(s, s.window))[:2] == at and g, 5, "the window in the middle"
    )


def keyboard_to(s, window):
    """The keyboard given to a window of the program, as a window manager gives it to the window
    clicked: the X focus, and under Wine (which gives the keys to the window under the pointer
    while no window manager runs) the pointer on it too."""
    if s.wine:
        s.xdotool("mousemove", "--window", window, 20, 20)
    s.focus(window)


def escape_stops(s, uid, what):
    m = s.mark()
    s.key(Key.ESCAPE)
    s.expect_frames(m, [emergency_stop(uid)], what)


@journey
def emergency_stop_deselected(s):
    # Escape stops the locomotive last selected also once it is left, as it runs on: the address
    # field clicked into to type the next one, another protocol, another locomotive selected and
    # left; held down it acts once; nothing before the first selection. The window in the middle
    # of the screen.
    s.open_program("--announce-ms", "500")
    window_to_the_middle(s)
    m = s.mark()
    s.key(Key.ESCAPE)
    got = quiet_after(s, m, "Escape before any locomotive", quiet=1.0)
    check(not got, "Escape before any locomotive sent:\n" + show(got))
    go_by_mouse(s, "GO")
    select_dcc3(s)
    type_speed(s, 500)

    m = s.mark()
    s.click(*centre(ADDRESS_FIELD))
    time.sleep(0.3)
    check(not s.since(m), "the click into the address field sent:\n" + show(s.since(m)))
    escape_stops(s, DCC3, "Escape in the address field just entered")
    check(
        any("<- FrameEmergencyStop" in l and "emergency stop C003" in l for l in s.sim_log.lines()),
        "the unit's log names no emergency stop",
    )
    s.key(Key.AE[4])  # the next address typed, not taken yet
    escape_stops(s, DCC3, "Escape with the next address typed")
    s.key(Key.F5)  # another protocol (MM2): the field emptied again
    escape_stops(s, DCC3, "Escape after another protocol")
    m = s.mark()
    hold_key(s, Key.ESCAPE, 1.5)
    got = quiet_after(s, m, "Escape held for 1.5 s")
    check(got == [emergency_stop(DCC3)], "Escape held for 1.5 s, none selected:\n" + show(got))

    # MM2 4 selected (Enter: its queries twice), then left by a click into the address field:
    # Escape stops MM2 4, the DCC locomotive is left alone.
    m = s.mark()
    s.key(Key.AE[4], Key.RETURN)
    s.expect_frames(m, selection_queries(4, 4) * 2, "selecting MM2 4 with Enter")
    s.click(*centre(ADDRESS_FIELD))
    escape_stops(s, 4, "Escape after MM2 4 was left")
    check(s.pixel(*LAMP_CENTRE) == LAMP_GO, "the lamp changed with the emergency stops")


@journey
def functions_panel_middle(s):
    # The main window in the middle of the 1024-pixel screen: F3 puts the panel wholly on the
    # screen, at its right edge (neither side has room), with both columns seen. Escape on the
    # panel is the window's emergency stop, of the locomotive selected and of the one left, and
    # the panel stays; F3 closes it.
    s.open_program("--announce-ms", "500")
    x, y, w, h = window_to_the_middle(s)
    choose_in_picker(
        s, "vap", selection_queries(BR53, 15) + [function_query(BR53, 17)], '"BR 53 Vapeur"'
    )
    # F1 on by its key (two frames): its entry, the second of the first row, shows on.
    m = s.mark()
    s.key(Key.AE[1])
    s.expect_frames(m, [function_set(BR53, 1, True)] * 2, "F1 on by its key")

    s.key(Key.F3)
    panel = s.wait_window(f"^{PANEL_TITLE}$")
    px, py, pw, ph = wait_until(
        lambda: (g := geometry(s, panel))[0] + g[2] <= SCREEN[0] and g, 5, "the panel on the screen"
    )
    s.screenshot("functions-panel-middle", window=panel)
    check(
        px >= 0 and py >= 0 and px + pw <= SCREEN[0] and py + ph <= SCREEN[1],
        f"the panel at {px},{py} {pw}x{ph} is not wholly on the {SCREEN[0]}x{SCREEN[1]} screen",
    )
    check(pw >= 516, f"the panel is {pw} pixels wide: not two columns")
    check(px + pw == SCREEN[0], f"the panel ({px}..{px + pw}) is not at the screen's right edge")
    check(
        py == min(y, SCREEN[1] - ph),
        f"the panel's top {py} is not the window's {y}, moved up as far as the screen needs",
    )

    def second_column_on():
        cw, ch, data = s.grab(panel)
        right = [
            tuple(data[(row * cw + col) * 3 : (row * cw + col) * 3 + 3])
            for row in range(0, min(ch, 150), 2)
            for col in range(cw // 2, cw, 2)
        ]
        return sum(1 for p in right if p == ON_FILL) > 200

    wait_until(second_column_on, 5, "F1's entry in the second column to show on")

    keyboard_to(s, panel)
    escape_stops(s, BR53, "Escape on the panel")
    m = s.mark()
    hold_key(s, Key.ESCAPE, 1.5)
    got = quiet_after(s, m, "Escape held on the panel")
    check(got == [emergency_stop(BR53)], "Escape held for 1.5 s on the panel:\n" + show(got))
    check(s.find_windows(f"^{PANEL_TITLE}$"), "Escape closed the panel")

    # The locomotive left by a click into the window's address field: Escape on the panel still
    # stops it.
    s.click(*centre(ADDRESS_FIELD))
    keyboard_to(s, panel)
    escape_stops(s, BR53, "Escape on the panel, the locomotive left")
    check(s.find_windows(f"^{PANEL_TITLE}$"), "Escape closed the panel")
    check(geometry(s, s.window)[:2] == (x, y), "the main window moved")

    # F3 on the panel closes it (under Wine from the window, as in functions_panel: Wine without
    # a window manager takes F3 for held once the panel's window is gone before its release).
    m = s.mark()
    if s.wine:
        s.focus(s.window)
    s.key(Key.F3)
    wait_until(lambda: not s.find_windows(f"^{PANEL_TITLE}$"), 5, "F3 to close the panel")
    check(not s.since(m), "closing the panel sent UDP frames:\n" + show(s.since(m)))


@journey
def momentary_functions(s):
    # A momentary function is on while its key (with the X server's repeats) or the mouse
    # button on its box is held, and off at the release; a timed one goes off by itself after
    # its time.
    s.open_program("--announce-ms", "500")
    choose_kof(s)

    m = s.mark()
    s.xdotool("keydown", Key.AE[1])
    s.wait_frames(m, 2, what="F1's press")
    time.sleep(1.5)
    check(
        s.since(m) == [function_set(KOF, 1, True)] * 2,
        "F1 held (momentary):\n" + show(s.since(m)),
    )
    s.xdotool("keyup", Key.AE[1])
    got = quiet_after(s, m, "F1 released")
    check(
        got == [function_set(KOF, 1, True)] * 2 + [function_set(KOF, 1, False)] * 2,
        "F1 pressed, held, released:\n" + show(got),
    )

    m = s.mark()
    k = s.scale
    bx, by = function_box(1)
    s.xdotool("mousemove", "--window", s.window, round(bx * k), round(by * k), "mousedown", 1)
    s.wait_frames(m, 1, what="the press on box F1")
    time.sleep(1.0)
    s.xdotool("mouseup", 1)
    got = quiet_after(s, m, "box F1 released")
    check(
        got == [function_set(KOF, 1, True), function_set(KOF, 1, False)],
        "box F1 held with the mouse:\n" + show(got),
    )

    m = s.mark()
    started = time.monotonic()
    s.key(Key.AE[2])
    s.wait_frames(m, 3, timeout=5, what="F2 (timed, 1 s) to go off by itself")
    after = time.monotonic() - started
    got = quiet_after(s, m, "F2 timed")
    check(
        got == [function_set(KOF, 2, True)] * 2 + [function_set(KOF, 2, False)],
        "F2 (timed, 1 s):\n" + show(got),
    )
    check(0.8 <= after <= 3.0, f"F2 went off after {after:.1f} s, not 1 s")


@journey
def fast_controller(s):
    # Another controller changes DCC 3 every 100 ms on a unit that answers every command at
    # once: every function report that changes a box is sent back once, with the reported state,
    # and the unit's answer to that changes nothing (nothing else goes out).
    driven_dcc3(s, 100)
    # From a moment on: the program's frames and the unit's from then.
    time.sleep(0.5)
    m = s.mark()
    first = len(s.sim_log.sent())

    def echoes():
        return [f for f in s.since(m) if f[1] == 0x0C and f[4] == 6]

    wait_until(lambda: len(echoes()) >= 12, 20, "twelve function reports to be sent back")
    got = echoes()
    sent = s.sim_log.sent()[first:]
    # The unit's function frames: the other controller's reports and its answers to the echoes.
    reported = [f for f in sent if f[1] == 0x0D and f[7:9] == b"\xc0\x03"]
    for f in got:
        check(f[7:9] == b"\xc0\x03", "a function frame for another locomotive: " + f.hex(" "))
    # Each report of a change is echoed once and answered once; one or two may be on their way.
    check(
        abs(len(reported) - 2 * len(got)) <= 3,
        f"{len(reported)} function frames of the unit for {len(got)} sent back:\n" + show(got),
    )
    rest = [f for f in s.since(m) if f not in got]
    check(not rest, "the program sent more than function echoes:\n" + show(rest))


@journey
@linux_only
def ended_by_signal(s):
    # The program asked to end (SIGTERM, as a desktop's session ending does) while a timed
    # function is on: its off goes out before the program exits.
    s.open_program("--announce-ms", "500")
    choose_kof(s)
    m = s.mark()
    s.key(Key.AE[2])
    s.wait_frames(m, 2, what="F2's press")
    s.loc.send_signal(signal.SIGTERM)
    wait_until(lambda: s.loc.poll() is not None, 10, "the program to end")
    got = s.since(m)
    check(
        got[:3] == [function_set(KOF, 2, True)] * 2 + [function_set(KOF, 2, False)],
        "F2 (timed) on, then SIGTERM:\n" + show(got),
    )
    check(s.loc.returncode == 0, f"the program ended with {s.loc.returncode}")


@journey
def late_answers(s):
    # With a unit that answers 150 to 300 ms late, two clicks on a box within that time, and a
    # function key held down, send what they send with prompt answers, and then nothing more.
    s.open_program("--announce-ms", "500", "--answer-delay", "150", "--answer-jitter", "150")
    select_dcc3(s)
    m = s.mark()
    bx, by = function_box(3)
    s.click(bx, by)
    s.click(bx, by)
    got = quiet_after(s, m, "two clicks on F3", quiet=2.0)
    check(
        got == [function_set(DCC3, 3, True), function_set(DCC3, 3, False)],
        "two clicks on F3 with late answers:\n" + show(got),
    )
    m = s.mark()
    hold_key(s, Key.AE[4], 1.5)
    got = quiet_after(s, m, "F4 held", quiet=2.0)
    check(got == [function_set(DCC3, 4, True)] * 2, "F4 held with late answers:\n" + show(got))


@journey
@linux_only
def guide_f1(s):
    # The program installed (cmake --install of the build tree the program comes from), its
    # window grey: F1 makes the desktop open the installed guide in the user's language. A
    # stand-in for the desktop's opener on PATH records what it was asked to open. Once the
    # unit is known, F1 again: the same, and no frame (STOP's frame, sent after it, comes
    # alone).
    build = os.path.dirname(os.path.abspath(s.loc_path))
    if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
        raise JourneyFailed(f"{s.loc_path} is not in a build tree (no cmake_install.cmake)")
    prefix = os.path.join(s.dir, "installed")
    s.run(["cmake", "--install", build, "--prefix", prefix])
    docs = os.path.join(prefix, "share", "doc", "velloran-loc")
    viewer = os.path.join(s.dir, "viewer")
    os.makedirs(viewer)
    record = os.path.join(s.dir, "opened.txt")
    with open(os.path.join(viewer, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{record}"\n')
    os.chmod(os.path.join(viewer, "xdg-open"), 0o755)

    def opened():
        if not os.path.exists(record):
            return []
        with open(record) as f:
            return f.read().splitlines()

    s.loc_path = os.path.join(prefix, "bin", "velloran-loc")
    s.start_x()
    s.start_loc(loc_env={"PATH": viewer + os.pathsep + s.env.get("PATH", ""),
                         "LC_ALL": "fr_FR.UTF-8"})
    s.window = s.wait_window()
    s.focus(s.window)
    s.key(Key.F1)
    wait_until(lambda: opened(), 10, "the desktop to be asked to open the guide")
    expected = "file://" + os.path.join(docs, "guide.fr.html")
    check(opened() == [expected], f"opened {opened()}, not {expected}")
    check(os.path.getsize(os.path.join(docs, "guide.fr.html")) > 10000,
          "the installed guide.fr.html is missing or empty")
    s.start_sim()
    wait_until(lambda: s.dark_pixels(GO_BUTTON) > 20, 10, "discovery (GO enabled)")
    m = s.mark()
    s.key(Key.F1)
    wait_until(lambda: len(opened()) == 2, 10, "the second F1")
    check(opened()[1] == expected, f"opened {opened()[1]} the second time")
    s.click(*centre(STOP_BUTTON))
    s.expect_frames(m, [stop()], "F1, then a click on STOP")


@journey
def picker(s):
    # A unit that announces itself twice a second: its frames keep waking the program.
    choose_by_name(s, "--announce-ms", "500")


@journey
def picker_silent_unit(s):
    # A unit that announces itself once and then sends nothing of its own: the choice made with
    # Enter happens at once all the same, with no other event to wake the program.
    choose_by_name(s, "--announce-ms", "0")


BORSIG = 0x4000 + 10  # "BR 53 Borsig", mfx 10, among the 41 of list_of_41()


def list_of_41():
    """A list of 41 locomotives as a unit writes it: "BR 53 Borsig" (mfx 10, sixteen functions)
    among 40 others of the three protocols."""
    lines = ["[lokomotive]", "version", " .minor=3", "session", " .id=39590"]

    def loco(name, uid, address, kind, functions):
        lines.extend(["lokomotive", f" .name={name}", f" .uid=0x{uid:x}",
                      f" .adresse=0x{address:x}", f" .typ={kind}", f" .sid=0x{address:x}"])
        for n in range(functions):
            lines.extend([" .funktionen", f" ..nr={n}", f" ..typ={1 if n == 0 else 20 + n}"])

    loco("BR 53 Borsig", BORSIG, 10, "mfx", 16)
    for i in range(1, 41):
        kind = ("mfx", "dcc", "mm2_prg")[i % 3]
        base = {"mfx": 0x4000, "dcc": 0xC000, "mm2_prg": 0}[kind]
        address = 20 + i
        loco(f"Série {i} Régionale", base + address, address, kind, 8)
    return "\n".join(lines) + "\n"


def picker_by_hand_start(s):
    """The program and a unit that sends one frame and then stays silent, answering nothing,
    while it serves a list of 41 locomotives; F2 on the main window, which has the X focus, opens
    the picker, filled. Returns the picker's window."""
    path = os.path.join(s.dir, "lokomotive.cs2")
    with open(path, "w", encoding="utf-8") as f:
        f.write(list_of_41())
    # Wine's drive Z: is the root of the host's files.
    s.open_program("--announce-ms", "0", "--no-answer", "--locos",
                   "Z:" + path.replace("/", "\\") if s.wine else path)
    s.focus(s.window)
    m = s.mark()
    s.xdotool("key", "--clearmodifiers", "F2")
    picker = s.wait_window(f"^{PICKER_TITLE}$")
    wait_until(
        lambda: any("list: -> connection closed" in l for l in s.sim_log.lines()),
        s.startup_timeout(10),
        "the list to be read (the program closes the connection once it is whole)",
    )
    check(not s.since(m), "F2 sent UDP frames:\n" + show(s.since(m)))
    return picker


def at_once(s, m, expected, what, bound=1.0):
    """The frames expected since the mark, all of them within `bound` seconds of now (the input
    that makes them has just been given): the program acts on the input, not on a later event."""
    start = time.monotonic()
    wait_until(lambda: len(s.since(m)) >= len(expected), 10,
               f"{what}: {len(expected)} frame(s) from the program")
    took = time.monotonic() - start
    check(s.since(m)[: len(expected)] == expected,
          f"{what}: the program sent\n{show(s.since(m))}\nnot\n{show(expected)}")
    print(f"{what}: {took:.2f} s", file=sys.stderr)
    check(took <= bound, f"{what}: the frames came {took:.1f} s after the input, not within "
          f"{bound} s")


def list_requested(s):
    return len([l for l in s.sim_log.lines() if "request for loks" in l])


def picker_opened(s):
    """F2 on the main window, given the X focus first; the picker given the X focus in turn, as
    a window manager would (Wine then activates its window itself)."""
    s.focus(s.window)
    s.xdotool("key", "--clearmodifiers", "F2")
    picker = s.wait_window(f"^{PICKER_TITLE}$")
    s.xdotool("windowfocus", "--sync", picker)
    return picker


def picker_closed(s, what, start, bound=1.0):
    wait_until(lambda: not s.find_windows(f"^{PICKER_TITLE}$"), 10, f"{what}: the picker to close")
    took = time.monotonic() - start
    check(took <= bound, f"{what}: the picker closed {took:.1f} s after the input, not within "
          f"{bound} s")


@journey
def picker_by_hand(s):
    # The picker used as a person uses it without a window manager: the X focus given to each
    # window in turn (Wine then activates it itself), a name typed letter by letter a moment
    # later. With a unit that stays silent nothing else wakes the program, and every step acts
    # within a second all the same: a choice with Return, a click on GO, "Actualiser", Escape,
    # a choice by double-click.
    picker = picker_by_hand_start(s)
    s.xdotool("windowfocus", "--sync", picker)
    time.sleep(1.5)  # the person reads the list before typing
    s.xdotool("type", "--delay", 60, "Borsig")
    m = s.mark()
    start = time.monotonic()
    s.xdotool("key", "--clearmodifiers", "Return")
    at_once(s, m, selection_queries(BORSIG, 15), "Return in the picker")
    picker_closed(s, "Return in the picker", start)

    m = s.mark()
    s.click(*centre(GO_BUTTON))
    at_once(s, m, [go()], "GO after the choice")

    # "Actualiser" (Tab from the search field, Space): the list asked for again at once.
    picker_opened(s)
    requests = list_requested(s)
    s.xdotool("key", "--clearmodifiers", "Tab", "space")
    start = time.monotonic()
    wait_until(lambda: list_requested(s) > requests, 10, "the list to be asked for again")
    took = time.monotonic() - start
    check(took <= 1.0, f"Actualiser: the list was asked for {took:.1f} s after the input")
    wait_until(
        lambda: len([l for l in s.sim_log.lines() if "list: -> connection closed" in l]) > requests,
        10,
        "the list to be read again",
    )

    # Back to the search field (Shift+Tab); Escape closes the picker at once, and the main window
    # takes the next click at once.
    s.xdotool("key", "shift+Tab")
    m = s.mark()
    start = time.monotonic()
    s.xdotool("key", "--clearmodifiers", "Escape")
    picker_closed(s, "Escape in the picker", start)
    s.click(*centre(STOP_BUTTON))
    at_once(s, m, [stop()], "STOP after Escape")

    # Under Wine, Alt+F4 is the window's close button (Wine's own default handling of the key):
    # it closes the picker at once too, and the main window takes the next click at once. (X's
    # Alt+F4 is a window manager's key, and there is none.)
    if s.wine:
        picker_opened(s)
        m = s.mark()
        start = time.monotonic()
        s.xdotool("key", "--clearmodifiers", "alt+F4")
        picker_closed(s, "Alt+F4 on the picker", start)
        s.click(*centre(GO_BUTTON))
        at_once(s, m, [go()], "GO after Alt+F4")

    # A double-click on a line chooses it: the picker filtered to one line, "Série 4" (DCC 24).
    picker = picker_opened(s)
    s.xdotool("type", "--delay", 60, "Serie 4 ")
    geometry = s.xdotool("getwindowgeometry", "--shell", picker)
    height = int(re.search(r"HEIGHT=(\d+)", geometry).group(1))
    check(height > 200, f"the picker's geometry: {geometry}")
    m = s.mark()
    s.xdotool("mousemove", "--window", picker, 60, 68, "click", "--repeat", 2, "--delay", 80, 1)
    start = time.monotonic()
    at_once(s, m, selection_queries(0xC000 + 24, 28), "a double-click in the picker")
    picker_closed(s, "a double-click in the picker", start)

    # Another unit: "Auto" cleared and checked again forgets this one, and the first frame of
    # another (the simulated unit's built-in list; under Wine at the same address, as Wine sends
    # from 127.0.0.1) makes it the unit. Its list read at the next opening, a choice with Return
    # happens at once too.
    s.click(169 + 8, 10 + 8)
    s.click(169 + 8, 10 + 8)
    wait_until(lambda: s.dark_pixels(GO_BUTTON) <= 20, 10, "the unit forgotten (GO off)")
    s._end(s.sim)
    s.sim_log.close()
    os.replace(os.path.join(s.dir, "sim.log"), os.path.join(s.dir, "sim-first.log"))
    if not s.wine:
        s.unit_address = "127.0.%d.%d" % (random.randint(100, 254), random.randint(1, 254))
    s.start_sim("--announce-ms", "0", "--no-answer")
    wait_until(lambda: s.dark_pixels(GO_BUTTON) > 20, s.startup_timeout(10),
               "the other unit found (GO on)")
    picker = picker_opened(s)
    wait_until(
        lambda: any("list: -> connection closed" in l for l in s.sim_log.lines()),
        s.startup_timeout(10),
        "the other unit's list to be read",
    )
    s.xdotool("type", "--delay", 60, "Fret")
    m = s.mark()
    start = time.monotonic()
    s.xdotool("key", "--clearmodifiers", "Return")
    at_once(s, m, selection_queries(DCC3, 28), "Return in the picker of the other unit")
    picker_closed(s, "Return in the picker of the other unit", start)


@journey
def sim_console_keys(s):
    # velloran-unit-sim on a terminal (under Wine, velloran-unit-sim.exe on the console Wine
    # makes of it): its keys o, h, s and g send the status reports, e without a locomotive says
    # so, e after a locomotive's emergency stop sends the same frame as the unit's answer to it,
    # q ends it with 0.
    import pty
    import select

    target = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with target:
        target.bind(("127.0.0.1", 0))
        target.settimeout(s.startup_timeout(10))
        args = ["--listen", "127.0.0.1:0", "--target", f"127.0.0.1:{target.getsockname()[1]}"]
        pid, terminal = pty.fork()
        if pid == 0:  # the child: the simulated unit on the terminal
            command = [WINE, s.sim_path] if s.wine else [s.sim_path]
            os.execve(command[0], [*command, *args, "--announce-ms", "0"], s.env)
        output = b""

        def read(seconds):
            nonlocal output
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                ready, _, _ = select.select([terminal], [], [], 0.1)
                if ready:
                    try:
                        output += os.read(terminal, 4096)
                    except OSError:
                        return

        try:
            ping, unit = target.recvfrom(64)
            check(ping == frame("00 30 03 00 00 00 00 00 00 00 00 00 00"), "no ping")
            for key, report in (
                ("o", "00 01 03 00 06 00 00 00 00 0A 01 00 00"),
                ("h", "00 01 03 00 05 00 00 00 00 02 00 00 00"),
                ("s", "00 01 03 00 05 00 00 00 00 00 00 00 00"),
                ("g", "00 01 03 00 05 00 00 00 00 01 00 00 00"),
            ):
                os.write(terminal, key.encode())
                got = target.recv(64)
                check(got == frame(report), f"key {key}: {got.hex(' ')}, not {report}")
            os.write(terminal, b"e")
            read(1.5)
            # Wine's console draws on the terminal with escape sequences, blanks as cursor moves.
            text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\s", b"", output).decode("utf-8", "replace")
            check("nolocomotivecommandedyet" in text, "key e: the terminal shows\n" + text)
            # The program's emergency stop of DCC 3, answered; then e reports the same.
            target.sendto(emergency_stop(DCC3), unit)
            got = target.recv(64)
            check(got == emergency_stop_answer(DCC3), f"the emergency stop's answer: {got.hex(' ')}")
            os.write(terminal, b"e")
            got = target.recv(64)
            check(got == emergency_stop_answer(DCC3), f"key e after it: {got.hex(' ')}")
            os.write(terminal, b"q")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                read(0.2)
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
            else:
                raise JourneyFailed("the unit did not end on q")
            check(os.waitstatus_to_exitcode(status) == 0, f"exit status {status}")
            pid = 0
        finally:
            if pid:
                os.kill(pid, signal.SIGTERM)
                os.waitpid(pid, 0)
            os.close(terminal)


def run(names, args):
    """Runs the journeys; returns 0 when all passed, 1 when one failed, SKIP when all skipped."""
    failed = skipped = 0
    for name in names:
        start = time.monotonic()
        try:
            with Session(args.loc, args.sim, args.workdir, name, wine=args.wine) as s:
                JOURNEYS[name](s)
        except Skipped as e:
            skipped += 1
            print(f"SKIP {name}: {e}")
        except Exception as e:  # noqa: BLE001 - every failure is reported the same way
            failed += 1
            print(f"FAIL {name} ({time.monotonic() - start:.1f} s): {e}", file=sys.stderr)
        else:
            print(f"PASS {name} ({time.monotonic() - start:.1f} s)")
    if failed:
        return 1
    return SKIP if skipped == len(names) else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--loc")
    p.add_argument("--sim")
    p.add_argument("--workdir", default=os.path.join(os.getcwd(), "e2e"))
    p.add_argument("--list", action="store_true")
    p.add_argument("--wine", action="store_true", help="run the Windows executables under Wine")
    p.add_argument("--all", action="store_true", help="every journey that applies")
    p.add_argument("names", nargs="*")
    args = p.parse_args()
    available = [n for n in JOURNEYS if applies(n, args.wine)]
    if args.list:
        print("\n".join(available))
        return 0
    if args.all:
        args.names = available
    unknown = [n for n in args.names if n not in available]
    if unknown or not args.names or not args.loc or not args.sim:
        p.error(f"need --loc, --sim and journeys from: {', '.join(available)}")
    tools = TOOLS + WINE_TOOLS if args.wine else TOOLS
    missing = missing_tools(tools) if any(n != "wayland" for n in args.names) else []
    if missing:
        print(f"missing tools: {' '.join(missing)}", file=sys.stderr)
        return 1 if os.environ.get("CI") else SKIP
    return run(args.names, args)


if __name__ == "__main__":
    sys.exit(main())
