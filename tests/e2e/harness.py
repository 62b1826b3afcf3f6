"""Helpers for end-to-end tests that run inside tests/e2e/harness.sh.

Start the program, find it through AT-SPI (pyatspi), read its accessibility tree, act on it
with accessible actions or with real X input (xdotool), and read screen pixels from Xvfb.
Needs Debian's /usr/bin/python3, where pyatspi lives.
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import pyatspi


class Failures:
    """Collects check failures so one run reports all of them."""

    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print("FAIL: " + message, file=sys.stderr)
        return condition

    def finish(self):
        if self.messages:
            print(f"{len(self.messages)} check(s) failed", file=sys.stderr)
            sys.exit(1)
        print("all checks passed")


def wait_for(fn, timeout=20.0, interval=0.1):
    """Calls fn until it returns something truthy; returns that, or None after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except Exception:  # the tree may change under us while the program works
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def walk(node, depth=0, limit=40):
    if node is None or depth > limit:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def find(root, name=None, role=None, description=None, pred=None):
    for node in walk(root):
        try:
            if name is not None and node.name != name:
                continue
            if role is not None and node.getRole() != role:
                continue
            if description is not None and node.description != description:
                continue
            if pred is not None and not pred(node):
                continue
            return node
        except Exception:
            continue
    return None


def find_all(root, pred):
    out = []
    for node in walk(root):
        try:
            if pred(node):
                out.append(node)
        except Exception:
            continue
    return out


def states(node):
    return set(node.getState().getStates())


def extents(node):
    """Screen rectangle (x, y, width, height)."""
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def do_action(node, wanted="press"):
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if wanted not in names:
        raise AssertionError(f"{node.name!r} offers {names}, not {wanted!r}")
    return action.doAction(names.index(wanted))


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def click(x, y, button=1):
    """Clicks at (x, y). One xdotool call moves and clicks, so the X server takes the two in
    order; `mousemove --sync` would wait for a motion that never comes when the pointer
    already rests there."""
    xdotool("mousemove", int(x), int(y), "click", button)


def centre(node):
    x, y, w, h = extents(node)
    return x + w // 2, y + h // 2


def click_node(node):
    click(*centre(node))


def text_of(node):
    """The whole text of a text node."""
    return node.queryText().getText(0, -1)


def key(*names):
    xdotool("key", "--clearmodifiers", *names)


def type_text(text):
    xdotool("type", "--delay", "20", text)


def _read_screen():
    """(width, height, rows of (r, g, b) bytes) of the whole Xvfb screen."""
    path = os.path.join(os.environ["DBC_E2E_FBDIR"], "Xvfb_screen0")
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bpp, bytes_per_line, ncolors, byte_order = header[11], header[12], header[19], header[7]
    if bpp != 32:
        raise RuntimeError(f"unsupported frame buffer depth {bpp}")
    masks = header[14:17]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    start = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        out = bytearray()
        for x in range(0, width * 4, 4):
            v = int.from_bytes(line[x:x + 4], order)
            out += bytes(((v & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(out))
    return width, height, rows


def save_screen_png(path, rect=None):
    """Writes the Xvfb screen (or rect = (x, y, width, height) of it) as a PNG file."""
    width, height, rows = _read_screen()
    x, y, w, h = rect if rect else (0, 0, width, height)
    raw = b"".join(b"\0" + row[x * 3:(x + w) * 3] for row in rows[y:y + h])

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def screen_pixel(x, y):
    """(r, g, b) of the Xvfb screen at (x, y), read from its XWD frame buffer file."""
    path = os.path.join(os.environ["DBC_E2E_FBDIR"], "Xvfb_screen0")
    with open(path, "rb") as f:
        header = struct.unpack(">25I", f.read(100))
        header_size, bpp, bytes_per_line, ncolors = header[0], header[11], header[12], header[19]
        red_mask, green_mask, blue_mask = header[14], header[15], header[16]
        byte_order = header[7]
        offset = header_size + ncolors * 12 + y * bytes_per_line + x * (bpp // 8)
        f.seek(offset)
        raw = f.read(bpp // 8)
    value = int.from_bytes(raw, "little" if byte_order == 0 else "big")

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    return (channel(red_mask), channel(green_mask), channel(blue_mask))


class Program:
    """A program under test, found in the AT-SPI desktop by its application name."""

    def __init__(self, argv, app_name, env=None, timeout=30.0):
        self.app_name = app_name
        self.window = Window(argv, env=env, timeout=timeout, app_name=app_name)
        self.process = self.window.process
        self.app = self.window.app

    def window_extents(self):
        return extents(self.app.getChildAtIndex(0))

    def stop(self):
        self.window.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def application_of(pid=None, name=None):
    """The accessible application of process `pid` (or, without one, the first named
    `name`), or None while it is not on the bus."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.childCount == 0:
            continue
        if app.get_process_id() == pid if pid is not None else app.name == name:
            return app
    return None


class Window:
    """One program under test, found on the accessibility bus by its process id (several
    windows of one program may run at once) or, given `app_name`, by its application name.
    With `capture_stderr`, its standard error goes to a file that `stderr_text` reads. Always
    stopped on leaving a `with` block."""

    def __init__(self, argv, env=None, timeout=40.0, capture_stderr=False, app_name=None):
        self.argv = argv
        self.stderr_file = None
        if capture_stderr:
            self.stderr_file = tempfile.NamedTemporaryFile(prefix="dbc-e2e-stderr-", delete=False)
        self.process = subprocess.Popen(argv, env=dict(os.environ, **(env or {})),
                                        stderr=self.stderr_file)

        def lookup():
            if self.process.poll() is not None:
                raise SystemExit(f"{argv[0]} ended early with {self.process.returncode}:\n"
                                 f"{self.stderr_text()}")
            if app_name is not None:
                return application_of(name=app_name)
            return application_of(self.process.pid)

        self.app = wait_for(lookup, timeout)
        if self.app is None:
            self.stop()
            raise SystemExit("the window did not appear on the accessibility bus")

    def stderr_text(self):
        if self.stderr_file is None:
            return ""
        self.stderr_file.flush()
        with open(self.stderr_file.name, "r", encoding="utf-8", errors="replace") as f:
            return f.read()

    def kill(self):
        """SIGKILL: the process gets no chance to write anything more."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if self.stderr_file is not None:
            try:
                os.unlink(self.stderr_file.name)
            except OSError:
                pass
