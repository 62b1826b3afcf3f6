"""Reaching the last row of a result longer than its first page with the keyboard alone: a
3000-row query is typed and run, F6 takes the focus to the grid, and Control+End reads the rest
of the rows from the statement that stayed open, then stands on row 3000. The button that loads
more rows and the focused cell are read through AT-SPI as a screen reader would.

Run inside harness.sh: result_pages_test.py PATH/TO/db-client
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import (Failures, Window, find, key, save_screen_png, states, text_of,  # noqa: E402
                     wait_for, xdotool)

QUERY = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
         "SELECT x, 'value ' || x AS v FROM c")


def editor_text(app):
    n = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
    return text_of(n) if n is not None else None


def results(app):
    return find(app, name="Query results", role=pyatspi.ROLE_TABLE)


def focused_cell(app):
    """(row name, cell name) of the cell that has the focus."""
    t = results(app)
    if t is None:
        return None
    for row in t:
        for cell in row:
            if pyatspi.STATE_FOCUSED in states(cell):
                return (row.name, cell.name)
    return None


def main():
    client = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-pages-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--pid", str(window.process.pid)], capture_output=True,
            text=True).stdout.split())
        if not checks.check(wid, "the window is found"):
            checks.finish()
        xdotool("windowfocus", "--sync", wid[-1])
        checks.check(wait_for(lambda: editor_text(app) is not None, timeout=30),
                     "the editor is there")
        key("ctrl+a")
        xdotool("type", "--delay", "10", QUERY)
        checks.check(wait_for(lambda: editor_text(app) == QUERY, timeout=20),
                     f"the query is typed: {editor_text(app)!r}")
        key("ctrl+Return")
        checks.check(wait_for(lambda: results(app) is not None and
                              find(app, name="Load more rows", role=pyatspi.ROLE_PUSH_BUTTON)
                              is not None, timeout=30),
                     "the first page is shown with a Load more rows button")

        key("F6")
        checks.check(wait_for(lambda: focused_cell(app) == ("Row 1", "1"), timeout=10),
                     f"F6 reaches the grid's first cell: {focused_cell(app)}")
        if os.environ.get("DBC_E2E_SCREENSHOT"):
            save_screen_png(os.environ["DBC_E2E_SCREENSHOT"].replace(".png", "-first.png"))
        key("ctrl+End")
        got = wait_for(lambda: (lambda f: f if f == ("Row 3000", "3000") else None)(
            focused_cell(app)), timeout=30)
        checks.check(got is not None,
                     f"Control+End reaches row 3000: {focused_cell(app)}")
        checks.check(wait_for(lambda: find(app, name="Load more rows",
                                           role=pyatspi.ROLE_PUSH_BUTTON) is None, timeout=10),
                     "no more rows to load once the statement ran out")
        if os.environ.get("DBC_E2E_SCREENSHOT"):
            save_screen_png(os.environ["DBC_E2E_SCREENSHOT"])
        key("ctrl+Home")
        checks.check(wait_for(lambda: focused_cell(app) == ("Row 1", "1"), timeout=10),
                     f"Control+Home goes back to the first row: {focused_cell(app)}")
    checks.finish()


if __name__ == "__main__":
    main()
