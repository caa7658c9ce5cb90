"""The bench on which VELDOR.EXE runs under Wine as a Windows user runs it.

- Chip: zora-sim as a process, serving a simulated chip on a pseudo-terminal, with its memory
  and fuse loaded from and saved to a state file (Intel-Hex records).
- AppFolder: a copy of the program's folder (VELDOR.EXE, VELDOR.DLL, DEVICE.CFG) of the test's
  own, since the program keeps VELDOR.INI and VELDOR.LOG beside itself.
- run_wine(): a Windows program through tools/wine-run.sh with a COM port mapped to the chip's
  pseudo-terminal, and the line shim preloaded (pty_line_shim.c says why).
- Console: a pseudo-terminal that Wine makes the console of what it starts, read from the other
  end, as a user in a terminal sees it.

Paths the Windows side sees are the Linux paths on Wine's drive Z:, written with backslashes as
a Windows user writes them.
"""
import fcntl
import os
import pty
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(ROOT, "tools", "wine-run.sh")
DEVICE = "ZORA16F216"
# Far beyond what anything awaited takes on a loaded machine: reached only by a hung program.
HANG_LIMIT = 120


def windows_path(path):
    """The path as a Windows program names a Linux file: on drive Z:, with backslashes."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_prefix():
    return os.environ.get("WINE_RUN_PREFIX", os.path.join(ROOT, "build", "wine"))


# ---- the chip's memory ---------------------------------------------------------------------

def _record(address, kind, data):
    raw = bytes([len(data), address >> 8, address & 0xFF, kind]) + bytes(data)
    return ":" + raw.hex().upper() + "%02X" % ((-sum(raw)) & 0xFF) + "\n"


def state_text(memory, fuse_blown=False):
    """zora-sim's state file for a chip that holds these bytes ({address: byte}; the rest 0xFF)."""
    text = "; zora-sim chip state\n; chip=%s\n; fuse=%s\n" % (
        DEVICE, "blown" if fuse_blown else "intact")
    addresses = sorted(memory)
    i = 0
    while i < len(addresses):
        start = addresses[i]
        data = []
        while i < len(addresses) and addresses[i] == start + len(data) and len(data) < 16:
            data.append(memory[addresses[i]])
            i += 1
        text += _record(start, 0, data)
    return text + _record(0, 1, [])


def parse_state(text):
    """(memory {address: byte}, fuse blown) from a state file that zora-sim saved."""
    memory = {}
    fuse_blown = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("; fuse="):
            fuse_blown = line == "; fuse=blown"
        elif line.startswith(":"):
            raw = bytes.fromhex(line[1:])
            if sum(raw) & 0xFF:
                raise ValueError("bad checksum in the chip's state: " + line)
            if raw[3] == 0:
                address = (raw[1] << 8) | raw[2]
                for n, byte in enumerate(raw[4:4 + raw[0]]):
                    memory[address + n] = byte
    if fuse_blown is None:
        raise ValueError("the chip's state names no fuse:\n" + text)
    return memory, fuse_blown


def read_qx_text(text):
    """The bytes of a QX-Text image file ({address: byte})."""
    memory = {}
    address = 0
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("@"):
            address = int(line[1:], 16)
        elif line and line != "q":
            for byte in line.split():
                memory[address] = int(byte, 16)
                address += 1
    return memory


def erased(memory, start=0xC000, end=0x10000):
    return all(memory.get(a, 0xFF) == 0xFF for a in range(start, end))


def holds(memory, image):
    return all(memory.get(a, 0xFF) == b for a, b in image.items())


class Chip:
    """zora-sim serving one chip until stop(), which saves and returns its state."""

    def __init__(self, sim, work, memory=None, extra=()):
        self.link = os.path.join(work, "port")
        self.state = os.path.join(work, "chip.hex")
        if os.path.exists(self.state):
            os.remove(self.state)
        if memory is not None:
            with open(self.state, "w") as f:
                f.write(state_text(memory))
        self._output = open(os.path.join(work, "sim.out"), "w")
        self.process = subprocess.Popen(
            [sim, "--link", self.link, "--chip", DEVICE, "--state", self.state] + list(extra),
            stdout=self._output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + HANG_LIMIT
        while not os.path.exists(self.link):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("zora-sim made no port: " + open(self._output.name).read())
            time.sleep(0.01)
        # Wine cannot read back a rate that the simulator set the other way: a classic rate code.
        subprocess.run(["stty", "-F", self.link, "9600"], check=True)

    def stop(self):
        """Stops the simulator; (memory, fuse blown) as it saved them."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(HANG_LIMIT)
        self._output.close()
        if status != 0:
            raise RuntimeError("zora-sim ended with %d: %s"
                               % (status, open(self._output.name).read()))
        with open(self.state) as f:
            return parse_state(f.read())

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# ---- the program's folder --------------------------------------------------------------------

class AppFolder:
    """A folder of the program's own: VELDOR.EXE, VELDOR.DLL, DEVICE.CFG copied from the build."""

    FILES = ("VELDOR.EXE", "VELDOR.DLL", "DEVICE.CFG")

    def __init__(self, build_app, folder):
        self.path = folder
        os.makedirs(folder, exist_ok=True)
        for name in self.FILES:
            shutil.copy(os.path.join(build_app, name), os.path.join(folder, name))
        self.exe = os.path.join(folder, "VELDOR.EXE")

    def file(self, name):
        return os.path.join(self.path, name)

    def write_ini(self, text):
        with open(self.file("VELDOR.INI"), "w", newline="\r\n") as f:
            f.write(text)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read().decode("latin-1")

    def remove(self, name):
        if os.path.exists(self.file(name)):
            os.remove(self.file(name))


# The log line: date and time in the system's short formats, then the operation.
_DATE_TIME = re.compile(r"(\d{1,2})/(\d{1,2})/(\d{4}) \d{1,2}:\d{2}:\d{2}( [AP]M)? ")


def last_log_line(log):
    """The last line of VELDOR.LOG split into (date text, the rest with its CR LF)."""
    body = log[:-2] if log.endswith("\r\n") else log
    line = log[body.rfind("\r\n") + 2:] if "\r\n" in body else log
    match = _DATE_TIME.match(line)
    if not match:
        return None, line
    return match.group(0), line[match.end():]


def log_date_is(date_text, moments):
    """Whether the log's date (month/day/year of the system's locale here) is that of a moment."""
    match = _DATE_TIME.match(date_text or "")
    if not match:
        return False
    month, day, year = (int(match.group(n)) for n in (1, 2, 3))
    return any((t.tm_mon, t.tm_mday, t.tm_year) == (month, day, year)
               for t in map(time.localtime, moments))


# ---- Wine ----------------------------------------------------------------------------------

def com_lock(number):
    """Holds COM<number> of the prefix for one user at a time (as with_port.py does)."""
    path = wine_prefix() + ".com%d.lock" % number
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lock = open(path, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def wine_environment(shims, extra=None):
    env = dict(os.environ, LC_ALL="C.UTF-8", LD_PRELOAD=shims)
    env.update(extra or {})
    return env


class Finished:
    def __init__(self, status, output):
        self.status = status
        self.output = output

    def __repr__(self):
        return "exit %s, output:\n%s" % (self.status, self.output)


def run_wine(shims, com, port, program, arguments, env=None, cwd=None):
    """Runs the Windows program to its end with COM<com> mapped to the port, without a console."""
    run = subprocess.run(
        [WINE_RUN, "--com", "%d=%s" % (com, port), "--", program] + list(arguments),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        env=wine_environment(shims, env), cwd=cwd, timeout=HANG_LIMIT, start_new_session=True)
    return Finished(run.returncode, run.stdout.decode("utf-8", "replace"))


class Screen:
    """What a terminal shows of what was written to it: the text on its rows, after the cursor
    movements, erasures and line feeds of the console's output are followed (a terminal's
    picture, without colours and modes)."""

    _SEQUENCE = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z@])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)"
                           r"|\x1b[()][0-9A-Za-z]|\x1b[=>78]")

    def __init__(self, columns):
        self.columns = columns
        self.rows = [[]]
        self.row = 0
        self.column = 0

    def _line(self):
        while len(self.rows) <= self.row:
            self.rows.append([])
        return self.rows[self.row]

    def _put(self, char):
        if self.column >= self.columns:
            self.row += 1
            self.column = 0
        line = self._line()
        while len(line) < self.column:
            line.append(" ")
        if self.column < len(line):
            line[self.column] = char
        else:
            line.append(char)
        self.column += 1

    def _control(self, parameters, final):
        values = [int(v) if v.isdigit() else 0 for v in parameters.lstrip("?").split(";")]
        n = max(values[0], 1)
        if final == "C":
            self.column = min(self.column + n, self.columns - 1)
        elif final == "D":
            self.column = max(self.column - n, 0)
        elif final == "A":
            self.row = max(self.row - n, 0)
        elif final == "B":
            self.row += n
        elif final == "G":
            self.column = n - 1
        elif final in "Hf":
            self.row = max(values[0], 1) - 1
            self.column = (max(values[1], 1) - 1) if len(values) > 1 else 0
        elif final == "K":
            line = self._line()
            if values[0] == 0:
                del line[self.column:]
            elif values[0] == 1:
                line[:self.column] = [" "] * min(self.column, len(line))
            else:
                line.clear()
        elif final == "J":
            if values[0] == 0:
                del self._line()[self.column:]
                del self.rows[self.row + 1:]
            else:
                self.rows = [[] for _ in self.rows]
        # Modes, colours, the cursor's shape: nothing that the text shows.

    def write(self, text):
        at = 0
        for match in self._SEQUENCE.finditer(text):
            self._text(text[at:match.start()])
            if match.group(2):
                self._control(match.group(1), match.group(2))
            at = match.end()
        self._text(text[at:])

    def _text(self, text):
        for char in text:
            if char == "\r":
                self.column = 0
            elif char == "\n":
                self.row += 1
                self.column = 0
            elif char == "\b":
                self.column = max(self.column - 1, 0)
            elif char == "\t":
                self.column = min((self.column // 8 + 1) * 8, self.columns - 1)
            elif char >= " ":
                self._put(char)

    def lines(self):
        return ["".join(line).rstrip() for line in self.rows]


CONSOLE_COLUMNS = 120


def console_text(raw):
    """What a terminal shows of the console's output, row by row."""
    screen = Screen(CONSOLE_COLUMNS)
    screen.write(raw.decode("utf-8", "replace"))
    return "\n".join(screen.lines()).rstrip("\n") + "\n"


def run_in_console(shims, com, port, command_line, env=None, cwd=None):
    """Runs a command under Wine's cmd.exe whose console is a pseudo-terminal, as in a user's
    terminal; the exit code and what the console showed."""
    master, slave = pty.openpty()
    # A terminal of a common size, wide enough for the program's lines.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, CONSOLE_COLUMNS, 0, 0))
    output = []

    def read():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            output.append(data)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        run = subprocess.run(
            [WINE_RUN, "--com", "%d=%s" % (com, port), "--", "cmd", "/c"] + command_line,
            stdin=slave, stdout=slave, stderr=slave, env=wine_environment(shims, env), cwd=cwd,
            timeout=HANG_LIMIT, start_new_session=True)
    finally:
        os.close(slave)
    reader.join(10)
    os.close(master)
    return Finished(run.returncode, console_text(b"".join(output)))


def scratch(name):
    return tempfile.mkdtemp(prefix="veldor-%s." % name, dir=os.environ.get("TMPDIR", "/tmp"))


def chip_arguments(usage):
    """(ZORA_SIM, SHIMS, APP_FOLDER, COM number) from the command line of a test that runs the
    program against the simulator; ends the test with its usage when the line is not that."""
    if len(sys.argv) != 5 or not sys.argv[4].isdigit():
        sys.exit(usage)
    return sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


# The image the tests program: QX-Text, as the examples hold it.
SAMPLE = os.path.join(ROOT, "examples", "images", "blink-zora16f216.txt")


def sample_image(folder):
    """The sample image copied into the folder as blink.txt, byte for byte: (its path, its
    bytes {address: byte})."""
    path = os.path.join(folder, "blink.txt")
    with open(SAMPLE) as source, open(path, "w", newline="") as copy:
        text = source.read()
        copy.write(text)
    return path, read_qx_text(text)


def images_folder(root):
    """The user's folder of images under root, with a blank in its name, as the user's own
    folders often have."""
    folder = os.path.join(root, "my images")
    os.makedirs(folder)
    return folder


# ---- a desktop -----------------------------------------------------------------------------

def x11_prefix():
    """The Wine prefix whose programs show their windows on an X server (tools/wine-run.sh),
    one for each user of a desktop (each build tree's tests, the screenshots)."""
    return os.environ.get("WINE_RUN_X11_PREFIX", os.path.join(ROOT, "build", "wine-x11"))


class Desktop:
    """Xvfb on a display it chooses itself, with openbox, which hands the focus to new windows as
    desktops do; xdotool gives key presses through the server's test extension, so that the
    program receives them exactly as it receives a user's."""

    def __init__(self, work):
        self._files = []
        self.server = self._start_server(work)
        self.env = dict(os.environ, DISPLAY=self.display)
        # The window manager's own keys (Alt+Space for its window menu, Alt+F4) go to the
        # windows, whose system menus and close command Wine serves as Windows does.
        with open("/etc/xdg/openbox/rc.xml") as f:
            config = re.sub(r"<keyboard>.*?</keyboard>",
                            "<keyboard><chainQuitKey>C-g</chainQuitKey></keyboard>", f.read(),
                            flags=re.S)
        rc = os.path.join(work, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(config)
        self.window_manager = subprocess.Popen(
            ["openbox", "--config-file", rc], env=self.env, stdin=subprocess.DEVNULL,
            stdout=self._log(work, "openbox.out"), stderr=subprocess.STDOUT)
        # Waited for until it runs or either program has ended, which then says why.
        if not self.wait(lambda: self._wm_running() or self.window_manager.poll() is not None
                         or self.server.poll() is not None) or not self._wm_running():
            problem = "openbox did not start on %s (openbox: %s, Xvfb: %s):\n%s" % (
                self.display, self._state(self.window_manager), self._state(self.server),
                "".join(self._output(work, name) for name in ("openbox.out", self._server_log)))
            # Nobody stops a desktop that was never made: its programs go here.
            self.stop()
            raise RuntimeError(problem)

    @staticmethod
    def _state(process):
        code = process.poll()
        return "running" if code is None else "ended with %d" % code

    @staticmethod
    def _output(work, name):
        try:
            with open(os.path.join(work, name), errors="replace") as f:
                return "%s:\n%s" % (name, f.read())
        except OSError:
            return ""

    def _start_server(self, work):
        """Xvfb on a display number of its own, away from the low ones that desktops take."""
        numbers = list(range(70, 470))
        random.shuffle(numbers)
        for number in numbers[:20]:
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            read_end, write_end = os.pipe()
            server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
                 "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=[write_end], stdin=subprocess.DEVNULL,
                stdout=self._log(work, "xvfb-%d.out" % number), stderr=subprocess.STDOUT)
            os.close(write_end)
            # It writes the number once it serves, or closes the pipe when it cannot.
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                ready += chunk
            os.close(read_end)
            if ready.strip() == str(number).encode():
                self.display = ":%d" % number
                self._server_log = "xvfb-%d.out" % number
                return server
            server.wait()
        raise RuntimeError("Xvfb found no free display")

    def _log(self, work, name):
        f = open(os.path.join(work, name), "w")
        self._files.append(f)
        return f

    def _wm_running(self):
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return b"window id" in root.stdout

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool"] + list(arguments), env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_LIMIT)

    def windows(self, title):
        """The visible windows whose title matches the regular expression."""
        found = self.xdotool("search", "--onlyvisible", "--name", title)
        return [int(w) for w in found.stdout.split()]

    def active_window(self):
        found = self.xdotool("getactivewindow")
        return int(found.stdout) if found.returncode == 0 and found.stdout.strip() else None

    def title(self, window):
        return self.xdotool("getwindowname", str(window)).stdout.decode("utf-8", "replace").strip()

    def keys(self, *keys):
        """Presses the keys one after the other, as a user does, to the window with the focus."""
        for key in keys:
            self.xdotool("key", "--delay", "60", key)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    @staticmethod
    def wait(condition, limit=HANG_LIMIT):
        deadline = time.monotonic() + limit
        while True:
            if condition():
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)

    def await_window(self, title, besides=()):
        """The visible window of that title (other than those given) once it is there and has
        the focus, or None."""
        found = []

        def shown():
            found[:] = [w for w in self.windows(title) if w not in besides]
            return len(found) == 1 and self.active_window() == found[0]
        return found[0] if self.wait(shown) else None

    def stop(self):
        for process in (self.window_manager, self.server):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for f in self._files:
            f.close()


class WindowsProgram:
    """A Windows program running under Wine on a desktop, with COM<com> mapped to a chip."""

    def __init__(self, desktop, shims, com, port, program, arguments=(), output=None):
        env = wine_environment(shims, dict(desktop.env, WINE_RUN_PREFIX=x11_prefix(),
                                           WINE_RUN_GRAPHICS="x11"))
        self._output = open(output or os.devnull, "w")
        self.process = subprocess.Popen(
            [WINE_RUN, "--com", "%d=%s" % (com, port), "--", program] + list(arguments),
            env=env, stdin=subprocess.DEVNULL, stdout=self._output, stderr=subprocess.STDOUT,
            start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def wait(self):
        """The exit code once the program has ended (None if it hangs)."""
        try:
            return self.process.wait(HANG_LIMIT)
        except subprocess.TimeoutExpired:
            self.kill()
            return None

    def kill(self):
        """Ends the program and whatever else runs in the desktop's prefix, which is its own."""
        if self.process.poll() is None:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=x11_prefix()),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.process.wait()
        self._output.close()
