"""The sample window used with the keyboard alone: not one pointer event is sent. The window is
given the X input focus directly, then keys travel the focus chain to the editor, a query is
typed and run and its result read through AT-SPI; a DELETE is held by the confirmation box,
whose Cancel has the focus, and Escape drops it (nothing is deleted); the grid's current cell
moves with arrows and is the focused node; the command palette opens with Control+K, a result
is chosen with arrows and Enter, and the focus is back where it was. Every step is checked on
the node AT-SPI reports focused, which is what a screen reader follows.

Run inside harness.sh: keyboard_only_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import (Failures, Window, find, find_all, key, save_screen_png,  # noqa: E402
                     states, text_of, wait_for, walk, xdotool)

TITLE = "Run destructive statement?"
QUERY = "SELECT name FROM artists ORDER BY name"
DELETE = "DELETE FROM invoices"
COUNT = "SELECT COUNT(*) AS n FROM invoices"


def focused(app):
    """(role name, name) of the innermost node AT-SPI reports focused, or None. The window
    itself says it is focused too, as the X input focus is on it; the control inside it with
    the keyboard comes later in the walk."""
    found = None
    for n in walk(app):
        try:
            if pyatspi.STATE_FOCUSED in states(n):
                found = (n.getRoleName(), n.name)
        except Exception:
            continue
    return found


# The editor is one text control; its accessible name is "SQL query" or its widget's own.
EDITOR = ("SQL query", "SQL editor")


def wait_focus(app, name, role=None, timeout=10):
    """Waits until the focused node has `name` (or one of a tuple of names) and `role`."""
    names = name if isinstance(name, tuple) else (name,)

    def matches():
        f = focused(app)
        return f if f and f[1] in names and (role is None or f[0] == role) else None
    return wait_for(matches, timeout=timeout)


def shot(suffix):
    """With DBC_E2E_SCREENSHOT=FILE.png, keeps the screen as FILE-suffix.png to look at."""
    path = os.environ.get("DBC_E2E_SCREENSHOT")
    if path:
        save_screen_png(path.replace(".png", f"-{suffix}.png"))


def status_text(app):
    n = find(app, role=pyatspi.ROLE_STATUS_BAR)
    return n.name if n is not None else ""


def table_cell(app, table_name, row, column):
    t = find(app, name=table_name, role=pyatspi.ROLE_TABLE)
    if t is None:
        return None
    cell = t.queryTable().getAccessibleAt(row, column)
    return cell.name if cell is not None else None


def editor_text(app):
    n = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
    return text_of(n) if n is not None else None


def type_sql(app, sql):
    """Control+A and typing, as a person replaces the editor's text."""
    key("ctrl+a")
    xdotool("type", "--delay", "15", sql)
    return wait_for(lambda: editor_text(app) == sql, timeout=20)


def run_and_wait(app, sql, first_cell):
    """Types and runs `sql`; waits until the result's first cell is `first_cell`."""
    if not type_sql(app, sql):
        return None
    key("ctrl+Return")
    return wait_for(lambda: table_cell(app, "Query results", 0, 0) == first_cell, timeout=30)


def query_tool_first(query_tool, sql):
    """The first cell of `sql`'s result as the command-line companion prints it."""
    out = subprocess.run([query_tool, "--sample", "--format", "csv", "-c", sql], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return out[1].split(",")[0].strip().strip('"')


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    invoices = query_tool_first(query_tool, COUNT)
    first_artist = query_tool_first(query_tool, QUERY)
    workspace = tempfile.mkdtemp(prefix="dbc-keyboard-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        checks.check(wait_for(lambda: "8 rows" in status_text(app), timeout=30),
                     f"the sample result is shown: {status_text(app)!r}")
        # The X input focus, given without the pointer.
        wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--pid", str(window.process.pid)], capture_output=True,
            text=True).stdout.split())
        if not checks.check(wid, "the window is found"):
            checks.finish()
        xdotool("windowfocus", "--sync", wid[-1])

        # The editor has the focus from the start; F6 travels the regions around to it.
        checks.check(wait_focus(app, EDITOR, "text"), f"the editor starts focused: {focused(app)}")
        key("F6")
        checks.check(wait_focus(app, table_cell(app, "Query results", 0, 0), "table cell"),
                     f"F6 reaches the results' current cell: {focused(app)}")
        key("F6")
        checks.check(wait_focus(app, status_text(app)), f"F6 reaches the status: {focused(app)}")
        key("F6")
        checks.check(wait_focus(app, "Sample · chinook"),
                     f"F6 reaches the connections: {focused(app)}")
        walk_to_editor = [("New connection", "push button"), ("main", None),
                          ("Query", "page tab"), ("Run query", "push button"),
                          ("SQL snippets", None), (EDITOR, "text")]
        for name, role in walk_to_editor:
            key("Tab")
            checks.check(wait_focus(app, name, role), f"Tab reaches {name!r}: {focused(app)}")
            if name == "main":
                shot("tree")

        # Typed and run from the keyboard; the result is read through AT-SPI.
        ran = run_and_wait(app, QUERY, first_artist)
        checks.check(ran, f"the typed query ran and its first cell reads {first_artist!r}: "
                     f"{status_text(app)!r}")
        first = first_artist

        # The grid: F6 from the editor to its current cell, arrows move it.
        key("F6")
        checks.check(wait_focus(app, first, "table cell"),
                     f"the grid's current cell is its first: {focused(app)}")
        key("Down")
        key("Down")
        third = table_cell(app, "Query results", 2, 0)
        checks.check(wait_focus(app, third, "table cell"),
                     f"two rows down the focused cell is {third!r}: {focused(app)}")
        shot("grid")
        key("Up")
        key("Up")
        key("Up")
        checks.check(wait_focus(app, "name", "table column header"),
                     f"Up from the first row reaches the header: {focused(app)}")

        # A DELETE waits in the box, whose Cancel takes the focus; Escape drops it.
        key("shift+F6")
        checks.check(wait_focus(app, EDITOR, "text"), f"Shift+F6 back to the editor: {focused(app)}")
        if checks.check(type_sql(app, DELETE), "the DELETE is typed"):
            key("ctrl+Return")
            box = wait_for(lambda: find(app, name=TITLE, role=pyatspi.ROLE_ALERT), timeout=10)
            checks.check(box is not None, "the confirmation box appears")
            checks.check(wait_focus(app, "Cancel", "push button"),
                         f"its Cancel has the focus: {focused(app)}")
            shot("confirm")
            key("Escape")
            checks.check(wait_for(lambda: find(app, name=TITLE, role=pyatspi.ROLE_ALERT)
                                  is None, timeout=10), "Escape dismisses the box")
            checks.check(wait_focus(app, EDITOR, "text"),
                         f"the focus is back in the editor: {focused(app)}")
        kept = run_and_wait(app, COUNT, invoices)
        checks.check(kept, f"all {invoices} invoices are kept: "
                     f"{table_cell(app, 'Query results', 0, 0)!r}")

        # The palette: Control+K, arrows to a result, Enter; the focus comes back.
        key("ctrl+k")
        palette = wait_for(lambda: find(app, name="Command palette", role=pyatspi.ROLE_DIALOG),
                           timeout=10)
        if checks.check(palette is not None, "Control+K opens the palette"):
            xdotool("type", "--delay", "20", "browse tr")
            target = "Browse rows · tracks"

            def selected_row():
                row = find(palette, role=pyatspi.ROLE_LIST_ITEM,
                           pred=lambda n: pyatspi.STATE_SELECTED in states(n))
                return row.name if row is not None else None

            wait_for(selected_row, timeout=10)
            # Down and back Up, then down to the relation (columns named "track…" match too).
            first_row = selected_row()
            key("Down")
            wait_for(lambda: selected_row() != first_row, timeout=3)
            key("Up")
            checks.check(wait_for(lambda: selected_row() == first_row, timeout=3),
                         "Up returns to the first result")
            for _ in range(25):
                if selected_row() == target:
                    break
                before = selected_row()
                key("Down")
                wait_for(lambda: selected_row() != before, timeout=3)
            rows_seen = [n.name for n in find_all(palette, lambda n: n.getRole()
                                                  == pyatspi.ROLE_LIST_ITEM)]
            if checks.check(selected_row() == target, f"arrows reach {target!r}: selected "
                            f"{selected_row()!r} of {rows_seen}"):
                key("Return")
                rows = wait_for(lambda: (lambda t: t if t is not None and (t.description or "")
                                         .startswith("main.tracks") else None)(
                    find(app, name="Table rows", role=pyatspi.ROLE_TABLE)), timeout=20)
                checks.check(rows is not None, "Enter browses the tracks")
            checks.check(wait_for(lambda: find(app, name="Command palette",
                                               role=pyatspi.ROLE_DIALOG) is None, timeout=10),
                         "the palette closes")
            checks.check(wait_focus(app, EDITOR, "text"),
                         f"the focus is back in the editor: {focused(app)}")

        shot("end")
    checks.finish()


if __name__ == "__main__":
    main()
