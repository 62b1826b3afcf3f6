"""Helpers for the connection and export flows: the test servers' coordinates, a window found
by its process id and closed the way a window manager closes it, typing into fields, and
reading every byte a workspace folder holds, compressed snapshots included.

Runs inside tests/e2e/harness.sh with Debian's /usr/bin/python3.
"""

import ctypes
import ctypes.util
import os
import subprocess
import tempfile

import harness
import pyatspi
from harness import Failures, extents, find, key, save_screen_png, text_of, wait_for, xdotool

def read_env_file(path):
    """KEY=VALUE lines of the file the server fixture writes, as a dict."""
    if not os.path.exists(path):
        raise SystemExit(f"{path} is missing: run this test through ctest, whose dbc_servers "
                         "fixture starts the servers and writes their coordinates there")
    env = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep:
                env[name] = value
    return env


def psql(env, sql, database=None, superuser=False):
    """Runs SQL on the PostgreSQL test server, as its ordinary user unless `superuser`;
    returns what psql prints (unaligned, tuples only)."""
    user = env["DBC_TEST_PG_SUPERUSER" if superuser else "DBC_TEST_PG_USER"]
    password = env["DBC_TEST_PG_SUPERPASSWORD" if superuser else "DBC_TEST_PG_PASSWORD"]
    return subprocess.run(
        ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-h", env["DBC_TEST_PG_HOST"],
         "-p", env["DBC_TEST_PG_PORT"], "-U", user, "-d",
         database or env["DBC_TEST_PG_DATABASE"], "-c", sql],
        env=dict(os.environ, PGPASSWORD=password), check=True, capture_output=True,
        text=True).stdout


def mariadb(env, sql, database=None):
    """Runs SQL on the MariaDB test server as its user; returns what the client prints
    (tab-separated, no column names)."""
    return subprocess.run(
        ["mariadb", "--no-defaults", "--protocol=TCP", "-h", env["DBC_TEST_MYSQL_HOST"],
         "-P", env["DBC_TEST_MYSQL_PORT"], "-u", env["DBC_TEST_MYSQL_USER"], "-N", "-B",
         "-e", sql] + ([database] if database else []),
        env=dict(os.environ, MYSQL_PWD=env["DBC_TEST_MYSQL_PASSWORD"]), check=True,
        capture_output=True, text=True).stdout


class ScratchDatabase:
    """A database of its own on a test server (engine "postgres" or "mysql"), owned by the
    server's ordinary user, so the test knows every schema and table in it; dropped on
    leaving the `with` block."""

    def __init__(self, env, engine, tag):
        self.env = env
        self.engine = engine
        self.name = f"dbc_{tag}_{os.getpid()}"

    def __enter__(self):
        self.drop()
        if self.engine == "postgres":
            psql(self.env, f"CREATE DATABASE {self.name} OWNER {self.env['DBC_TEST_PG_USER']}",
                 database="postgres", superuser=True)
        else:
            mariadb(self.env, f"CREATE DATABASE {self.name}")
        return self

    def run(self, sql):
        if self.engine == "postgres":
            return psql(self.env, sql, database=self.name)
        return mariadb(self.env, sql, database=self.name)

    def drop(self):
        if self.engine == "postgres":
            psql(self.env, f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)",
                 database="postgres", superuser=True)
        else:
            mariadb(self.env, f"DROP DATABASE IF EXISTS {self.name}")

    def __exit__(self, *exc):
        self.drop()


class ScreenFailures(Failures):
    """Failures that keep a picture of the screen at the first failed check, whose path
    the report names."""

    def __init__(self, name):
        super().__init__()
        self.picture = os.path.join(tempfile.gettempdir(), f"dbc-e2e-{name}-failure.png")

    def check(self, condition, message):
        if not condition and not self.messages:
            try:
                save_screen_png(self.picture)
                message += f" (screen at the first failure: {self.picture})"
            except Exception as e:  # the picture only helps; the failure stands
                message += f" (no screen picture: {e})"
        return super().check(condition, message)


# ---- the window


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(window_id):
    """Asks the X window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    Xvfb runs no window manager, so the test sends the message itself."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Window(harness.Window):
    """One db-client process, with what the server flows ask of its main window."""

    def __init__(self, argv, env=None, timeout=30):
        super().__init__(argv, env=env, timeout=timeout)

    def main(self):
        """The main window's accessible root, without the Qt dialogs beside it, whose file
        views take seconds to walk."""
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME:
                return child
        return None

    def node(self, name=None, role=None, timeout=15, **kw):
        return wait_for(lambda: find(self.main(), name=name, role=role, **kw), timeout=timeout)

    def root_extents(self):
        return extents(self.main())

    def x_window(self):
        """The X id of the main window (not of a dialog the program shows beside it)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid)], capture_output=True, text=True).stdout
        for line in out.split():
            name = subprocess.run(["xdotool", "getwindowname", line], capture_output=True,
                                  text=True).stdout.strip()
            if name == "Database Client":
                return int(line)
        return None

    def close(self, timeout=20):
        """Closes the window as its user would; returns the exit status, None if it hung."""
        window = wait_for(self.x_window, timeout=10)
        if window is None:
            return None
        send_delete_window(window)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None


# ---- input


def click_point(x, y):
    harness.click(x, y)


def click_at(node):
    harness.click_node(node)


def hover_over(window):
    """Rests the pointer over the main window, whose keyboard focus follows the pointer
    (Xvfb runs no window manager)."""
    x, y, w, h = window.root_extents()
    xdotool("mousemove", x + w // 2, y + h // 3)


def type_into(node, text):
    """Clicks the field, selects what it holds and types `text` over it."""
    click_at(node)
    key("ctrl+a")
    xdotool("type", "--delay", "15", text)


def status_text(window):
    node = find(window.main(), role=pyatspi.ROLE_STATUS_BAR)
    return node.name if node is not None else ""


def table_cells(table_node):
    """The rows of an AT-SPI table as lists of cell names, header excluded."""
    table = table_node.queryTable()
    return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
            for r in range(table.nRows)]


# ---- the workspace folder's bytes

_ZSTD_MAGIC = b"\x28\xb5\x2f\xfd"


def _zstd_streams(path, data):
    """What the zstd streams in `data` decompress to. The magic bytes may also occur by chance
    (inside a hash or compressed bytes); what does not decompress from there is no stream. A
    snapshot (.snap) must hold one stream that decompresses."""
    out = []
    at = data.find(_ZSTD_MAGIC)
    while at >= 0:
        plain = subprocess.run(["zstd", "-d", "-c", "-q"], input=data[at:], capture_output=True)
        if plain.returncode == 0:
            out.append(plain.stdout)
        at = data.find(_ZSTD_MAGIC, at + 1)
    if path.endswith(".snap") and not out:
        raise AssertionError(f"{path}: the snapshot holds no zstd stream that decompresses")
    return out


def folder_texts(folder):
    """(path, bytes) of every file under `folder`; every zstd stream a file holds is listed
    too, decompressed, under "path (decompressed)"."""
    out = []
    for base, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                data = f.read()
            out.append((path, data))
            out.extend((path + " (decompressed)", plain) for plain in _zstd_streams(path, data))
    return out


def files_holding(folder, needle):
    data = needle.encode()
    return [path for path, content in folder_texts(folder) if data in content]
