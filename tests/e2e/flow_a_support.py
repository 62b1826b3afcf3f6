"""Shared pieces of the user flows on the real db-client window (sample start, queries, sorting,
browsing, the destructive-statement confirmation, a window killed while typing).

The window is driven as a user drives it: xdotool moves the pointer to positions read from the
accessibility tree, clicks and types; the window is read back through AT-SPI and screen pixels.
Runs inside tests/e2e/harness.sh with Debian's /usr/bin/python3.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import pyatspi  # noqa: E402
from harness import (centre, extents, find, find_all, key, save_screen_png,  # noqa: E402,F401
                     screen_pixel, states, text_of, wait_for, xdotool)

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class Window(harness.Window):
    """One db-client process; its standard error is kept for `stderr_text`."""

    def __init__(self, argv, env=None, timeout=40.0):
        super().__init__(argv, env=env, timeout=timeout, capture_stderr=True)


def node(app, name=None, role=None, timeout=20.0, pred=None):
    """The first node with that name and role, waited for; None after the timeout."""
    return wait_for(lambda: find(app, name=name, role=role, pred=pred), timeout=timeout)


def status_text(app):
    """The status node's text: the pill text, ending with the status word or the summary."""
    n = find(app, role=pyatspi.ROLE_STATUS_BAR)
    return n.name if n is not None else None


def wait_status(app, pattern, timeout=30.0):
    """Waits until the status text matches `pattern` (a regular expression); returns it."""
    rx = re.compile(pattern)
    return wait_for(lambda: (lambda t: t if t and rx.search(t) else None)(status_text(app)),
                    timeout=timeout)


def pointer_position():
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def move_pointer(x, y):
    """Moves the pointer and waits until it is there. `mousemove --sync` waits for a motion,
    so a move to where the pointer already is would wait for nothing: it is skipped."""
    if pointer_position() != (int(x), int(y)):
        xdotool("mousemove", "--sync", int(x), int(y))


def click(x, y, button=1):
    move_pointer(x, y)
    xdotool("click", button)


def click_centre(n):
    x, y = centre(n)
    click(x, y)


def park_pointer():
    """Moves the pointer below the window (the screen is taller than the window), so no hover
    tint and no cursor lie over the pixels a test reads."""
    move_pointer(1275, 1015)


def type_keys(text, delay_ms=15):
    xdotool("type", "--delay", str(delay_ms), text)


def replace_editor_text(app, text):
    """Clicks into the SQL editor, selects everything and types `text`; waits until the
    editor's accessible text is exactly that. Returns the editor node or None."""
    editor = node(app, "SQL query", pyatspi.ROLE_TEXT)
    if editor is None:
        return None
    x, y, w, h = extents(editor)
    click(x + w // 2, y + min(h // 2, 30))
    key("ctrl+a")
    type_keys(text)
    done = wait_for(lambda: text_of(find(app, name="SQL query", role=pyatspi.ROLE_TEXT)) == text,
                    timeout=20)
    return editor if done else None


def table_cell(app, table_name, row, column):
    """The text of a cell of a result table read through the table interface, or None."""
    t = find(app, name=table_name, role=pyatspi.ROLE_TABLE)
    if t is None:
        return None
    cell = t.queryTable().getAccessibleAt(row, column)
    return cell.name if cell is not None else None


def column_headers(app, table_name):
    """The column header nodes of a result table, in column order."""
    t = find(app, name=table_name, role=pyatspi.ROLE_TABLE)
    if t is None:
        return []
    return find_all(t, lambda n: n.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER)


def csv_rows_with_nulls(text):
    """RFC 4180 rows; an unquoted empty field is NULL and reads "NULL", as the grid draws it,
    while a quoted empty field ("") is the empty text."""
    rows, row, field, quoted, i = [], [], "", False, 0
    in_quotes = False
    while i < len(text):
        c = text[i]
        if in_quotes:
            if c == '"' and text[i + 1:i + 2] == '"':
                field += '"'
                i += 1
            elif c == '"':
                in_quotes = False
            else:
                field += c
        elif c == '"':
            in_quotes, quoted = True, True
        elif c in ",\r\n":
            row.append(field if field or quoted else "NULL")
            field, quoted = "", False
            if c != ",":
                if text[i:i + 2] == "\r\n":
                    i += 1
                rows.append(row)
                row = []
        else:
            field += c
        i += 1
    if field or quoted or row:
        row.append(field if field or quoted else "NULL")
        rows.append(row)
    return rows


def query_tool_csv(query_tool, sql):
    """Rows of `db-client-query --sample --format csv -c SQL` (header first) as lists of text,
    NULL as the grid shows it."""
    out = subprocess.run([query_tool, "--sample", "--format", "csv", "-c", sql], check=True,
                         capture_output=True, text=True).stdout
    return csv_rows_with_nulls(out)


# ---- colours: the light theme read from its source, and the derived palette

def theme_colours():
    """{role: (r, g, b)} of the light theme's opaque colours, read from the theme source."""
    path = os.path.join(SOURCE_ROOT, "src", "platform", "ui", "theme.cpp")
    with open(path, encoding="utf-8") as f:
        source = f.read()
    # Only the light theme's body: the dark theme assigns the same roles after it.
    start = source.find("Theme Theme::light()")
    end = source.find("Theme Theme::dark()")
    if start < 0:
        raise SystemExit("the theme source has no light theme")
    source = source[start:end if end > start else len(source)]
    found = re.findall(r"c\.(\w+)\s*=\s*Color::rgb8\(0x([0-9A-Fa-f]{2}),\s*0x([0-9A-Fa-f]{2}),"
                       r"\s*0x([0-9A-Fa-f]{2})\)", source)
    colours = {name: (int(r, 16), int(g, 16), int(b, 16)) for name, r, g, b in found}
    for needed in ("panel", "window", "ink", "success", "warning"):
        if needed not in colours:
            raise SystemExit(f"the theme source names no colour {needed!r}")
    return colours


def mix(colour, toward, t):
    return tuple(a + (b - a) * t for a, b in zip(colour, toward))


def over(top, alpha8, ground):
    """`top` at alpha alpha8/255 composited over the opaque `ground`."""
    return mix(ground, top, alpha8 / 255.0)


def close_to(actual, expected, tolerance=3):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def show(colour):
    return "(" + ", ".join(f"{round(c)}" for c in colour) + ")"


def save_failure_screen(name):
    """Keeps a screenshot for a failed flow; returns its path."""
    folder = os.environ.get("DBC_E2E_ARTIFACTS") or tempfile.gettempdir()
    path = os.path.join(folder, f"{name}-{int(time.time())}.png")
    try:
        save_screen_png(path)
    except Exception as error:  # the screen file may be gone with a dead server
        return f"(no screenshot: {error})"
    return path
