# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real program in a real X server, with the simulated central unit as its peer.

One Session is one journey: its own Xvfb (a free display chosen by the server itself), the
simulated unit, and the program. Input is real X input through XTest (xdotool); keys are sent by
X key code, so they name a key's position whatever the keyboard layout. Frames are read from the
simulated unit's log: every frame it receives ("<-") and sends ("->"), one per line, with its 13
bytes in brackets. Pixels come from screenshots of the window (ImageMagick's import).

Every wait has a timeout; every process is started here and ended here by its pid, also when a
journey fails (and with the journey's own process, through the parent-death signal).

With wine=True the two programs are Windows executables run by Wine (64-bit) in a prefix of the
journeys' own, without a virtual desktop, so that each window is an X window of the journey's
Xvfb. Each journey has a wineserver of its own: started (persistent) before its first Wine
program, so that no program of the journey meets a server that is ending because the journey's
other programs have ended; at the end of the journey it is ended with every process of the prefix,
and the clean-up returns only once all of them are gone, so the next journey starts its own
server on its own display with nothing of this one left.
"""

import ctypes
import fcntl
import glob
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for the journeys

WINDOW_TITLE = "Velloran Commande Loc"
# The title of the box the program shows when it cannot start (and then ends).
STARTUP_ERROR_TITLE = "Erreur d'application"
REPORT_PORT = 15730
COMMAND_PORT = 15731

TOOLS = ("Xvfb", "xdotool", "import", "setxkbmap")


def _wine_loader():
    """The Wine loader, as scripts/wine-loader finds it (None when there is none)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                          "wine-loader")
    r = subprocess.run([script], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


WINE = _wine_loader() or "wine64"
WINE_TOOLS = ("wineserver", "xclip", WINE)


class JourneyFailed(AssertionError):
    pass


class StartupFailed(JourneyFailed):
    """The program could not start: its own words are in the message."""


# --- Frames ---------------------------------------------------------------------------------


def frame(hexbytes):
    data = bytes.fromhex(hexbytes)
    assert len(data) == 13, hexbytes
    return data


def uid_bytes(uid):
    return f"00 00 {uid >> 8:02X} {uid & 0xFF:02X}"


def go():
    return frame("00 00 03 00 05 00 00 00 00 01 00 00 00")


def stop():
    return frame("00 00 03 00 05 00 00 00 00 00 00 00 00")


def emergency_stop(uid):
    """The emergency stop of one locomotive (system command, sub-command 0x03)."""
    return frame(f"00 00 03 00 05 {uid_bytes(uid)} 03 00 00 00")


def emergency_stop_answer(uid):
    return frame(f"00 01 03 00 05 {uid_bytes(uid)} 03 00 00 00")


def speed_query(uid):
    return frame(f"00 08 03 00 04 {uid_bytes(uid)} 00 00 00 00")


def speed_set(uid, speed):
    return frame(f"00 08 03 00 06 {uid_bytes(uid)} {speed >> 8:02X} {speed & 0xFF:02X} 00 00")


def direction_query(uid):
    return frame(f"00 0A 03 00 04 {uid_bytes(uid)} 00 00 00 00")


def direction_set(uid, direction):
    return frame(f"00 0A 03 00 05 {uid_bytes(uid)} {direction:02X} 00 00 00")


def function_query(uid, n):
    return frame(f"00 0C 03 00 05 {uid_bytes(uid)} {n:02X} 00 00 00")


def function_set(uid, n, on):
    return frame(f"00 0C 03 00 06 {uid_bytes(uid)} {n:02X} {1 if on else 0:02X} 00 00")


def selection_queries(uid, max_function):
    """What accepting a locomotive asks the unit, in order."""
    return [speed_query(uid), direction_query(uid)] + [
        function_query(uid, n) for n in range(max_function + 1)
    ]


def show(frames):
    return "\n".join("  " + f.hex(" ").upper() for f in frames) or "  (none)"


def is_speed_set(f, uid):
    return f[1] == 0x08 and f[4] == 6 and f[7:9] == bytes([uid >> 8, uid & 0xFF])


def speed_of(f):
    return f[9] * 256 + f[10]


# --- Processes ------------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def missing_tools(tools=TOOLS):
    return [t for t in tools if shutil.which(t) is None]


# What the journeys' prefix is made of: a prefix made to another recipe (an older one) is made
# anew.
PREFIX_RECIPE = "fonts, no virtual desktop, no crash debugger"

# The registry key of the debugger that Wine starts when a program crashes (winedbg by default:
# with an X display it shows its crash dialog and keeps the program alive behind it). An empty
# command starts none, and the crash ends the program at once with Wine's line about it.
AEDEBUG_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug"


def wine_prefix(workdir):
    """The journeys' own Wine prefix (made once, in the work folder): Wine's fonts in
    C:\\windows\\Fonts (Debian's Wine does not use them otherwise, and without Tahoma Qt's edit
    fields draw no text), no virtual desktop, so every window is an X window, and no crash
    debugger, so a program that crashes ends (and its journey fails) at once."""
    prefix = os.path.abspath(os.path.join(workdir, "wineprefix"))
    ready = os.path.join(prefix, ".velloran-ready")
    try:
        with open(ready) as f:
            if f.read().strip() == PREFIX_RECIPE:
                return prefix
    except OSError:
        pass
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    env = dict(os.environ, WINEPREFIX=prefix, WINELOADER=WINE, WINEDEBUG="-all")
    env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=d;mshtml=d"
    env.pop("DISPLAY", None)
    subprocess.run([WINE, "wineboot", "--init"], env=env, capture_output=True, timeout=180)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for font in glob.glob("/usr/share/wine/fonts/*.ttf"):
        shutil.copy(font, fonts)
    reg = os.path.join(prefix, "drive_c", "velloran-journeys.reg")
    with open(reg, "w", newline="\r\n") as f:
        f.write(f'REGEDIT4\n\n[{AEDEBUG_KEY}]\n"Debugger"=""\n')
    # The registry change also runs one program to the end here, so that whatever set-up of the
    # new prefix Wine still does at a first start happens now and not inside a journey's
    # start-up timeout.
    subprocess.run([WINE, "regedit", "/S", "C:\\velloran-journeys.reg"], env=env,
                   capture_output=True, timeout=180)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    os.remove(reg)
    # The server has written the registry when it ended.
    with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
        system = f.read()
    key = re.escape("[" + AEDEBUG_KEY.split("\\", 1)[1].replace("\\", "\\\\") + "]")
    if not re.search(key + r'[^[]*^"Debugger"=""$', system, re.M | re.I):
        raise JourneyFailed(f"the journeys' Wine prefix {prefix}: the crash debugger is still "
                            "set (regedit did not write AeDebug's Debugger)")
    with open(ready, "w") as f:
        f.write(PREFIX_RECIPE + "\n")
    return prefix


def _wine_dirs():
    """Where Wine's own executables are: the loader's folder and the server's."""
    dirs = {os.path.dirname(os.path.realpath(WINE))}
    server = shutil.which("wineserver")
    if server:
        dirs.add(os.path.dirname(os.path.realpath(server)))
    return dirs


def prefix_processes(prefix):
    """The live processes of a Wine prefix, [(pid, name)]: Wine's own (its loader, which every
    Windows program is, and its server) whose environment names the prefix as WINEPREFIX (Wine
    passes it on to every program it starts, its own background programs included). Zombies have
    ended: left out."""
    entry = b"WINEPREFIX=" + os.fsencode(prefix)
    dirs = _wine_dirs()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.dirname(os.readlink(f"/proc/{pid}/exe")) not in dirs:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if entry not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:  # ended meanwhile, or not ours to read
            continue
        if stat[stat.rindex(")") + 2] in "ZX":
            continue
        found.append((int(pid), stat[stat.index("(") + 1 : stat.rindex(")")]))
    return found


def describe_processes(processes):
    return ", ".join(f"pid {pid} ({name})" for pid, name in processes) or "none"


# How long the end of a journey's Wine may take: wineserver -k gives the server 10 s before it
# kills it outright, and on a busy machine the processes take a while to go.
WINE_END_TIMEOUT = 60


def port_holders(port=REPORT_PORT):
    """Who holds a UDP port on this machine: "pid N: command line" for each process with a
    socket bound to it (from /proc/net/udp{,6} and the processes' descriptors), or the socket's
    inode when no visible process has it."""
    inodes = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except (OSError, StopIteration):
            continue
    holders = []
    found = set()
    for fd_dir in glob.glob("/proc/[0-9]*/fd"):
        links = []
        try:
            fds = os.listdir(fd_dir)
        except OSError:
            continue
        for fd in fds:
            try:
                links.append(os.readlink(os.path.join(fd_dir, fd)))
            except OSError:  # closed meanwhile (such as listdir's own)
                pass
        held = {l[8:-1] for l in links if l.startswith("socket:[")} & inodes
        if not held:
            continue
        found |= held
        pid = fd_dir.split("/")[2]
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            command = "?"
        holders.append(f"pid {pid}: {command}")
    holders += [f"socket inode {i} (no visible process)" for i in sorted(inodes - found)]
    return holders


def describe_port(port=REPORT_PORT):
    holders = port_holders(port)
    return (f"UDP port {port} is held by " + "; ".join(holders)) if holders else (
        f"UDP port {port} is free now")


# Every journey (of any clone and any test run on this machine) holds this lock from its start to
# the end of its last process: the program's report port is the machine's, and CTest's resource
# lock only keeps apart the journeys of one test run.
PORT_LOCK = f"/tmp/velloran-loc-port{REPORT_PORT}.lock"


def lock_report_port(timeout=90):
    """Takes the machine's journey lock; returns its open file (closing it releases the lock)."""
    fd = os.open(PORT_LOCK, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        os.fchmod(fd, 0o666)  # another user's journeys take it too
    except OSError:
        pass
    f = os.fdopen(fd, "r+")
    deadline = time.monotonic() + timeout
    while True:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() >= deadline:
                f.seek(0)
                owner = f.read().strip() or "?"
                f.close()
                raise JourneyFailed(f"the journeys' lock {PORT_LOCK} stayed taken for {timeout} s "
                                    f"(by {owner}); {describe_port()}")
            time.sleep(0.1)
    f.seek(0)
    f.truncate()
    f.write(f"pid {os.getpid()}: {' '.join(sys.argv)}\n")
    f.flush()
    return f


def report_port_taken():
    """True while some socket holds 0.0.0.0:15730."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", REPORT_PORT))
    except OSError:
        return True
    finally:
        s.close()
    return False


def wait_until(condition, timeout, what, interval=0.02):
    """Polls condition() until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise JourneyFailed(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class SimLog:
    """The simulated unit's stdout, read line by line on a thread of its own."""

    # A frame's line, with the unit's note after it when it answers none ("(not answering)").
    LINE = re.compile(
        r"^\s*[0-9.]+\s+(<-|->)\s.*\[((?:[0-9A-Fa-f]{2} ){12}[0-9A-Fa-f]{2})\]\s*(?:\(.*\))?\s*$"
    )

    def __init__(self, stream, path):
        self._lock = threading.Lock()
        self._lines = []
        self._received = []  # frames the unit received: what the program sent
        self._sent = []  # frames the unit sent
        self._file = open(path, "w", encoding="utf-8")
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self._file.write(line + "\n")
            self._file.flush()
            m = self.LINE.match(line)
            with self._lock:
                self._lines.append(line)
                if m:
                    data = bytes.fromhex(m.group(2))
                    (self._received if m.group(1) == "<-" else self._sent).append(data)

    def lines(self):
        with self._lock:
            return list(self._lines)

    def received(self):
        with self._lock:
            return list(self._received)

    def sent(self):
        with self._lock:
            return list(self._sent)

    def close(self):
        self._thread.join(timeout=2)
        self._file.close()


class Session:
    """Xvfb + the simulated unit + the program, cleaned up on leaving the with block."""

    def __init__(self, loc, sim, workdir, name, unit_address=None, wine=False):
        self.loc_path = loc
        self.wine = wine
        # The unit listens on an address of its own in 127.0.0.0/8, so a unit of another program
        # on 127.0.0.1:15731 does not answer this journey's commands. Not under Wine: Wine binds
        # a UDP socket whose address is no interface's to 0.0.0.0 (its server/sock.c,
        # IOCTL_AFD_BIND), so such a unit would send from 127.0.0.1 and hold 0.0.0.0:15731.
        self.unit_address = unit_address or (
            "127.0.0.1"
            if wine
            else "127.0.%d.%d" % (random.randint(100, 254), random.randint(1, 254))
        )
        self.sim_path = sim
        self.dir = os.path.join(workdir, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "XAUTHORITY"):
            self.env.pop(var, None)
        self.env["XDG_RUNTIME_DIR"] = self._runtime_dir()
        self.env["LC_ALL"] = "C.UTF-8"
        # The journeys' X servers have no session bus. With no address, the bus library that SDL
        # starts forks a launcher from the running program; under the sanitizers such a child of
        # a program with threads can hang before its exec, holding the program's socket.
        self.env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent")
        if wine:
            self.env["WINEPREFIX"] = wine_prefix(workdir)
            self.env["WINELOADER"] = WINE
            self.env["WINEDEBUG"] = "-all"
            self.env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=d;mshtml=d"
        self.xvfb = None
        self.weston = None
        self.sim = None
        self.sim_log = None
        self.loc = None
        self.loc_stderr = None
        self.window = None
        self.port_lock = None
        self.wineserver = None  # the pid of the journey's own wineserver
        self.scale = 1  # QT_SCALE_FACTOR of the program: window coordinates are multiplied
        self._shots = 0

    def _runtime_dir(self):
        path = os.path.join(self.dir, "runtime")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    # -- life cycle --

    def __enter__(self):
        self.port_lock = lock_report_port()
        if self.wine:
            try:
                self._start_wine()
            except BaseException:
                self.close()
                raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            try:
                if self.window:
                    self.screenshot("failure")
            except Exception:  # the failure itself is what counts
                pass
        self.close()
        if kind is not None:
            print(f"journey files (logs, screenshots): {self.dir}", file=sys.stderr)
        return False

    def _popen(self, args, **kw):
        return subprocess.Popen(args, env=self.env, preexec_fn=_die_with_parent, **kw)

    @staticmethod
    def _end(proc, timeout=3):
        if proc is None or proc.poll() is not None:
            return
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout)

    def close(self):
        """Ends every process of the journey, Wine's included, and only then lets the next
        journey (here or in another test run) have the port: each step runs even when one
        before it failed."""
        errors = []

        def step(fn, *args, **kwargs):
            try:
                fn(*args, **kwargs)
            except Exception as e:  # noqa: BLE001 - the other steps must run
                errors.append(f"{getattr(fn, '__name__', fn)}: {e}")

        step(self._end, self.loc)
        step(self._end, self.sim)
        if self.sim_log:
            step(self.sim_log.close)
        wine_left = None
        if self.wine:
            try:
                self._end_wine()
            except JourneyFailed as e:
                wine_left = e
        step(self._end, self.xvfb)
        step(self._end, self.weston)
        if self.loc_stderr:
            step(self.loc_stderr.close)
        if self.port_lock:
            self.port_lock.close()
            self.port_lock = None
        if errors:
            print("cleaning up the journey: " + "; ".join(errors), file=sys.stderr)
        if wine_left:  # the next journey must not start beside them: this one fails
            raise wine_left

    def _start_wine(self):
        """The journey's own wineserver, persistent (no end of its own when the journey's programs
        have all ended), started before its first Wine program: every program of the journey
        talks to it, and none meets a server that is ending. Nothing of the prefix may be running
        before: the machine's journey lock keeps other journeys away, and a journey's clean-up
        ends all of it, but a run that was stopped may have left some."""
        prefix = self.env["WINEPREFIX"]
        left = prefix_processes(prefix)
        if left:
            print(f"the journeys' Wine prefix has processes from before: "
                  f"{describe_processes(left)}; ending them", file=sys.stderr)
            self._end_wine()
        log = open(os.path.join(self.dir, "wineserver.log"), "w")
        with log:
            # It returns once the server listens; its messages go to the journey's log.
            r = subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, timeout=60)
        servers = [pid for pid, name in prefix_processes(prefix) if name.startswith("wineserver")]
        if r.returncode != 0 or len(servers) != 1:
            raise JourneyFailed(f"wineserver -p ended with {r.returncode} (see wineserver.log); "
                                f"processes of the prefix: "
                                f"{describe_processes(prefix_processes(prefix))}")
        self.wineserver = servers[0]

    def _end_wine(self):
        """Ends every process of the journey's prefix, its server included, and returns once none
        is left (not the server's lock alone: a server that has gone leaves no lock behind, and
        the programs it did not end wait for it for ever). Wine's own end of a prefix first
        (wineserver -k: the server ends its programs, then itself); what is still there a few
        seconds after the server has gone is killed by its pid, and the journey fails, naming
        it."""
        prefix = self.env["WINEPREFIX"]
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True,
                           timeout=WINE_END_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass  # the wait below tells what is left
        deadline = time.monotonic() + WINE_END_TIMEOUT
        serverless = None  # since when the processes have had no server
        while True:
            left = prefix_processes(prefix)
            if not left:
                return
            now = time.monotonic()
            if any(name.startswith("wineserver") for _, name in left):
                serverless = None
            elif serverless is None:
                serverless = now
            if now >= deadline or now - (serverless or now) >= 5:
                break
            time.sleep(0.05)
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            wait_until(lambda: not prefix_processes(prefix), 10, "the killed processes to go")
        except JourneyFailed:
            pass
        raise JourneyFailed(f"the Wine processes of the journey did not end with their server: "
                            f"{describe_processes(left)} (killed); still there: "
                            f"{describe_processes(prefix_processes(prefix))}")

    def _wineserver_alive(self):
        try:
            with open(f"/proc/{self.wineserver}/stat") as f:
                stat = f.read()
        except OSError:
            return False
        return stat[stat.rindex(")") + 2] not in "ZX"

    def wine_state(self):
        """A line on the journey's wineserver, for a failure's message."""
        if not self.wine or not self.wineserver:
            return ""
        return (f"the journey's wineserver (pid {self.wineserver}) "
                f"{'is running' if self._wineserver_alive() else 'has ended'}")

    # -- X server --

    def start_x(self, layout="us", width=1024, height=768):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.dir, "xvfb.log"), "w")
        self.xvfb = self._popen(
            [
                "Xvfb",
                "-displayfd",
                str(write_end),
                "-nolisten",
                "tcp",
                "-screen",
                "0",
                f"{width}x{height}x24",
                "-noreset",
            ],
            pass_fds=(write_end,),
            stdout=log,
            stderr=subprocess.STDOUT,
        )
        os.close(write_end)
        # The server writes the number and then a line break, in two writes: read up to the
        # line break, or it dies of a broken pipe.
        text = b""
        try:
            deadline = time.monotonic() + 15
            while b"\n" not in text and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 0.5)
                if ready:
                    chunk = os.read(read_end, 64)
                    if not chunk:
                        break
                    text += chunk
        finally:
            os.close(read_end)
        number = text.decode().strip()
        if not number.isdigit():
            raise JourneyFailed("Xvfb did not report its display (see xvfb.log)")
        self.env["DISPLAY"] = f":{number}"
        self.run(["setxkbmap", layout])
        return self.env["DISPLAY"]

    def start_weston(self):
        """Weston's headless backend on a socket of this session's own runtime directory."""
        socket_name = "wayland-velloran"
        log = open(os.path.join(self.dir, "weston.log"), "w")
        self.weston = self._popen(
            [
                "weston",
                "--backend=headless-backend.so",
                f"--socket={socket_name}",
                "--idle-time=0",
                "--no-config",
                "--width=640",
                "--height=480",
            ],
            stdout=log,
            stderr=subprocess.STDOUT,
        )
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket_name)

        def ready():
            if self.weston.poll() is not None:
                raise JourneyFailed(f"weston ended ({self.weston.returncode}), see weston.log")
            return os.path.exists(path)

        wait_until(ready, 15, "weston's socket")
        self.env["WAYLAND_DISPLAY"] = socket_name
        self.env["QT_QPA_PLATFORM"] = "wayland"
        self.env.pop("DISPLAY", None)

    def run(self, args, check=True, timeout=15):
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise JourneyFailed(f"{' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def xdotool(self, *args):
        return self.run(["xdotool", *[str(a) for a in args]])

    # -- the simulated unit and the program --

    def _command(self, path):
        return [WINE, path] if self.wine else [path]

    def start_sim(self, *args):
        self.sim = self._popen(
            [
                *self._command(self.sim_path),
                "--listen",
                f"{self.unit_address}:{COMMAND_PORT}",
                "--target",
                f"127.0.0.1:{REPORT_PORT}",
                *args,
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
        )
        self.sim_log = SimLog(self.sim.stdout, os.path.join(self.dir, "sim.log"))
        wait_until(
            lambda: any("listening on" in l for l in self.sim_log.lines()) or self.sim.poll(),
            self.startup_timeout(10),
            "the simulated unit to listen",
        )
        if self.sim.poll() is not None:
            raise JourneyFailed("the simulated unit ended:\n" + "\n".join(self.sim_log.lines()))

    def start_loc(self, extra_env=None, port_free=True, loc_env=None):
        """loc_env: variables for the program alone (extra_env stays for the whole session)."""
        if port_free:
            # Another program on this machine may hold the fixed port for a moment.
            try:
                wait_until(lambda: not report_port_taken(), 30, "UDP port 15730 to be free")
            except JourneyFailed as e:
                raise JourneyFailed(f"{e}: {describe_port()}") from None
        if extra_env:
            self.env.update(extra_env)
        self.loc_stderr = open(os.path.join(self.dir, "loc.stderr"), "w+")
        self.loc = subprocess.Popen(
            self._command(self.loc_path),
            env=dict(self.env, **(loc_env or {})),
            preexec_fn=_die_with_parent,
            stdout=self.loc_stderr,
            stderr=self.loc_stderr,
        )

    def startup_timeout(self, seconds):
        """Wine takes about 2 s to start a program, 10 s in a new prefix."""
        return seconds + 40 if self.wine else seconds

    def loc_output(self):
        """What the program wrote, decoded: under Wine it writes in the ANSI code page that Wine
        gives it (1252 for the journeys' C.UTF-8 locale), elsewhere UTF-8."""
        self.loc_stderr.flush()
        with open(self.loc_stderr.name, "rb") as f:
            data = f.read()
        if self.wine:
            try:
                return data.decode("utf-8")  # ASCII, or a Wine that writes UTF-8
            except UnicodeDecodeError:
                return data.decode("cp1252", errors="replace")
        return data.decode("utf-8", errors="replace")

    def find_windows(self, name):
        r = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", name],
            env=self.env,
            capture_output=True,
            text=True,
            timeout=10,
        )
        return [int(w) for w in r.stdout.split()]

    def _startup_failed(self, what):
        """A JourneyFailed with the program's own words (given a moment to arrive) and, when
        they are about the socket, who holds the port."""
        try:
            wait_until(lambda: self.loc_output().strip() or self.loc.poll() is not None, 5,
                       "the program's message")
        except JourneyFailed:
            pass  # it says nothing and goes on (as one whose server has gone)
        said = self.loc_output().strip() or "(nothing on stderr)"
        port = ""
        if re.search(r"socket|port", said, re.I):
            port = "\n" + describe_port()
        wine = f"\n{self.wine_state()}" if self.wine else ""
        return StartupFailed(f"{what}; the program said:\n{said}{port}{wine}")

    def wait_window(self, name=f"^{WINDOW_TITLE}$", timeout=20):
        """The first window called name (a regular expression). While waiting for the main
        window, the program's start-up error box or its end fails the wait at once."""
        timeout = self.startup_timeout(timeout)
        main = name == f"^{WINDOW_TITLE}$"
        polls = 0

        def found():
            nonlocal polls
            if self.loc is not None and self.loc.poll() is not None:
                raise self._startup_failed(
                    f"the program ended ({self.loc.returncode}) before its window showed")
            if self.wineserver and not self._wineserver_alive():
                # A program whose server has gone waits for it for ever, without a window.
                raise self._startup_failed("the journey's wineserver ended before the window "
                                           "showed")
            windows = self.find_windows(name)
            if windows:
                return windows[0]
            polls += 1
            if main and self.loc is not None and polls % 4 == 0 and self.find_windows(
                    f"^({STARTUP_ERROR_TITLE})$"):
                raise self._startup_failed("the program showed its start-up error box")
            return None

        try:
            return wait_until(found, timeout, f"a window named {name!r}", interval=0.05)
        except StartupFailed:
            raise
        except JourneyFailed as e:
            wine = f"\n{self.wine_state()}" if self.wine else ""
            raise JourneyFailed(f"{e}; the program said:\n{self.loc_output()}{wine}") from None

    def open_program(self, *sim_args, layout="us", extra_env=None):
        """The usual start: X, the program, then the unit, whose first frame unlocks the window."""
        self.start_x(layout)
        self.start_loc(extra_env)
        self.window = self.wait_window()
        self.focus(self.window)
        self.start_sim(*sim_args)
        # Discovery shows itself as GO coming on (its caption turns black).
        wait_until(
            lambda: self.dark_pixels(GO_BUTTON) > 20,
            self.startup_timeout(10),
            "discovery (GO enabled)",
        )

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)
        wait_until(
            lambda: self.xdotool("getwindowfocus").strip() == str(window),
            5,
            "the window to have the keyboard focus",
        )

    # -- input --

    def click(self, x, y, button=1):
        """A click at a point of the window's client area (in layout pixels)."""
        k = self.scale
        self.xdotool("mousemove", "--window", self.window, x * k, y * k, "click", button)

    def drag(self, x, y0, y1, steps=12):
        k = self.scale
        self.xdotool("mousemove", "--window", self.window, x * k, y0 * k, "mousedown", 1)
        for i in range(1, steps + 1):
            y = round((y0 + (y1 - y0) * i / steps) * k)
            self.xdotool("mousemove", "--window", self.window, x * k, y)
            time.sleep(0.02)  # lets the program see each position as its own motion event
        self.xdotool("mouseup", 1)

    def key(self, *codes):
        """Presses and releases keys given by X key code (layout-independent)."""
        self.xdotool("key", "--delay", 30, *codes)

    # -- frames on the wire --

    def mark(self):
        return len(self.sim_log.received())

    def since(self, mark):
        return self.sim_log.received()[mark:]

    def wait_frames(self, mark, count, timeout=10, what=None):
        wait_until(
            lambda: len(self.since(mark)) >= count,
            timeout,
            what or f"{count} frame(s) from the program",
        )
        return self.since(mark)

    def settle(self, mark, quiet=0.4, timeout=10):
        """Waits until the program has sent nothing for `quiet` seconds; returns what it sent."""
        deadline = time.monotonic() + timeout
        last_count, last_change = -1, time.monotonic()
        while True:
            count = len(self.since(mark))
            now = time.monotonic()
            if count != last_count:
                last_count, last_change = count, now
            elif now - last_change >= quiet:
                return self.since(mark)
            if now >= deadline:
                raise JourneyFailed("the program kept sending frames:\n" + show(self.since(mark)))
            time.sleep(0.02)

    def expect_frames(self, mark, expected, what, quiet=0.4):
        """Exactly these frames, in this order, and nothing more."""
        try:
            self.wait_frames(mark, len(expected), what=what)
        except JourneyFailed:
            pass  # the comparison below says what came
        got = self.settle(mark, quiet)
        if got != expected:
            raise JourneyFailed(f"{what}: expected\n{show(expected)}\ngot\n{show(got)}")
        return got

    # -- pixels --

    def grab(self, window=None):
        """The window's pixels: (width, height, RGB bytes)."""
        r = subprocess.run(
            ["import", "-window", str(window or self.window), "-depth", "8", "ppm:-"],
            env=self.env,
            capture_output=True,
            timeout=15,
        )
        if r.returncode != 0:
            raise JourneyFailed("import failed: " + r.stderr.decode(errors="replace"))
        return parse_ppm(r.stdout)

    def pixel(self, x, y):
        w, _, data = self.grab()
        x, y = x * self.scale, y * self.scale
        i = (y * w + x) * 3
        return "#%02X%02X%02X" % tuple(data[i : i + 3])

    def region(self, rect):
        x, y, rw, rh = (v * self.scale for v in rect)
        w, _, data = self.grab()
        rows = range(y, y + rh)
        return b"".join(data[(row * w + x) * 3 : (row * w + x + rw) * 3] for row in rows)

    def dark_pixels(self, rect):
        px = self.region(rect)
        return sum(1 for i in range(0, len(px), 3) if px[i] + px[i + 1] + px[i + 2] < 200)

    def wait_pixel(self, x, y, colour, what, timeout=10):
        try:
            wait_until(lambda: self.pixel(x, y) == colour, timeout, what, interval=0.05)
        except JourneyFailed:
            raise JourneyFailed(f"{what}: pixel ({x}, {y}) is {self.pixel(x, y)}, not {colour}")

    def screenshot(self, label, window=None):
        self._shots += 1
        path = os.path.join(self.dir, f"{self._shots:02d}-{label}.png")
        self.run(["import", "-window", str(window or self.window), path])
        return path


def parse_ppm(data):
    """Reads a binary PPM (P6, maxval 255)."""
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i : i + 1].isspace():
            i += 1
        if data[i : i + 1] == b"#":
            while data[i : i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while not data[j : j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    i += 1  # the single blank after maxval
    if fields[0] != b"P6" or fields[3] != b"255":
        raise JourneyFailed(f"unexpected image format {fields[0]!r} maxval {fields[3]!r}")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[i : i + w * h * 3]


# --- Where things are in the window (client coordinates, at scale 1) -----------------------

GO_BUTTON = (152, 311, 65, 25)
STOP_BUTTON = (242, 311, 65, 25)
LAMP_CENTRE = (232 + 8, 13 + 8)
LAMP_GO = "#C0DCC0"
LAMP_STOP = "#FF0000"


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def protocol_item(index):
    """The indicator of radio item 0 (MM2), 1 (DCC) or 2 (mfx)."""
    return 18 + 8 + 46 * index + 8, 35 + 14 + 8


def function_box(n):
    """The indicator of function box n."""
    return (120, 168, 216, 264)[n // 8] + 8, 112 + 24 * (n % 8) + 8


SPEED_BAR = (40, 108, 49, 166)
SPEED_FIELD = (40, 280, 49, 21)
ADDRESS_FIELD = (185, 48, 98, 41)
REVERSE_BUTTON = (18, 311, 23, 25)
DIRECTION_REVERSE_BUTTON = (47, 311, 34, 25)
FORWARD_BUTTON = (87, 311, 26, 25)
IP_FIELD = (66, 8, 97, 21)

# X key codes (evdev + 8): positions on a PC keyboard, the same under every layout.
class Key:
    TLDE = 49  # left of 1
    AE = {n: 9 + n for n in range(1, 11)}  # digit row: AE01 = 10 ... AE10 = 19
    AD01 = 24  # first letter of the top row (Q / A)
    AC01 = 38  # first letter of the home row (A / Q)
    AB01 = 52  # first letter of the bottom row (Z / W)
    AB03 = 54  # third letter of the bottom row (C on US)
    PERIOD = 60  # "." on US
    ESCAPE = "Escape"  # by name: xdotool takes a single digit for the digit key, not a key code
    RETURN = 36
    TAB = 23
    BACKSPACE = 22
    F1, F2, F3 = 67, 68, 69
    AD07 = 30  # seventh letter of the top row (U on US): F17
    F5, F6, F7 = 71, 72, 73
    NUM_LOCK = 77
    KP = {7: 79, 8: 80, 9: 81, 4: 83, 5: 84, 6: 85, 1: 87, 2: 88, 3: 89, 0: 90}
    KP_MULTIPLY = 63
    KP_DIVIDE = 106
    KP_ADD = 86
    KP_SUBTRACT = 82
    KP_ENTER = 104
    CONTROL_L = 37


def bound_report_port():
    """A socket of the test on 0.0.0.0:15730, as a program already running would hold it; None
    while something else holds the port."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", REPORT_PORT))
    except OSError:
        s.close()
        return None
    return s
