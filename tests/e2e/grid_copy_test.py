"""Selecting and copying from the results grid with the keyboard alone, read back from the X
clipboard by another program (xclip) as a spreadsheet would paste it: a query whose values
hold a tab, a line break, a quote and NULL is typed and run, F6 takes the focus to the grid,
Shift+arrows select a rectangle, Control+C and Control+Shift+C copy it. The selected cells are
read through AT-SPI as a screen reader would, and so is the cell viewer Enter opens.

Run inside harness.sh: grid_copy_test.py PATH/TO/db-client
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import (Failures, Window, find, key, save_screen_png, states, text_of,  # noqa: E402
                     wait_for, xdotool)

QUERY = ("SELECT 'a' || char(9) || 'b' AS t, NULL AS n, 1 AS i UNION ALL "
         "SELECT 'x' || char(10) || 'y', 'say \"hi\"', 2 UNION ALL SELECT 'last', 'row', 3")


def clipboard():
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                       timeout=10)
    return r.stdout.decode("utf-8") if r.returncode == 0 else None


def editor_text(app):
    n = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
    return text_of(n) if n is not None else None


def results(app):
    return find(app, name="Query results", role=pyatspi.ROLE_TABLE)


def cell_name(app, row, column):
    t = results(app)
    if t is None:
        return None
    cell = t.queryTable().getAccessibleAt(row, column)
    return cell.name if cell is not None else None


def selected_cells(app):
    """(row, column) of the table's cells that say they are selected."""
    t = results(app)
    if t is None:
        return []
    table = t.queryTable()
    out = []
    for r in range(table.nRows):
        for c in range(table.nColumns):
            cell = table.getAccessibleAt(r, c)
            if cell is not None and pyatspi.STATE_SELECTED in states(cell):
                out.append((r, c))
    return out


def focused_cell(app):
    t = results(app)
    if t is None:
        return None
    for row in t:
        for cell in row:
            if pyatspi.STATE_FOCUSED in states(cell):
                return cell.name
    return None


def copy_and_read(keys):
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"(nothing)", timeout=10)
    key(keys)
    return wait_for(lambda: (lambda t: t if t not in (None, "(nothing)") else None)(clipboard()),
                    timeout=10)


def main():
    client = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-grid-copy-ws-")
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
        checks.check(wait_for(lambda: cell_name(app, 2, 0) == "last", timeout=30),
                     "the result is shown")

        key("F6")
        checks.check(wait_for(lambda: focused_cell(app) is not None, timeout=10),
                     "F6 reaches the grid's current cell")
        checks.check(wait_for(lambda: selected_cells(app) == [(0, 0)], timeout=10),
                     f"the current cell is selected: {selected_cells(app)}")
        key("shift+Right")
        key("shift+Down")
        checks.check(wait_for(lambda: selected_cells(app) == [(0, 0), (0, 1), (1, 0), (1, 1)],
                              timeout=10), f"Shift+arrows select 2 x 2: {selected_cells(app)}")
        if os.environ.get("DBC_E2E_SCREENSHOT"):
            save_screen_png(os.environ["DBC_E2E_SCREENSHOT"])
        got = copy_and_read("ctrl+c")
        want = '"a\tb"\t\n"x\ny"\t"say ""hi"""'
        checks.check(got == want, f"Control+C copies the rectangle as tabs: {got!r} != {want!r}")
        got = copy_and_read("ctrl+shift+c")
        want = 't\tn\n"a\tb"\t\n"x\ny"\t"say ""hi"""'
        checks.check(got == want, f"Control+Shift+C adds the header row: {got!r}")
        key("ctrl+a")
        checks.check(wait_for(lambda: len(selected_cells(app)) == 9, timeout=10),
                     f"Control+A selects every cell: {selected_cells(app)}")
        got = copy_and_read("ctrl+c")
        want = '"a\tb"\t\t1\n"x\ny"\t"say ""hi"""\t2\nlast\trow\t3'
        checks.check(got == want, f"Control+C after Control+A copies everything: {got!r}")

        # Enter shows the current cell's whole value in a dialog a screen reader reads; Escape
        # closes it and the grid has the keyboard again.
        key("Return")
        dialog = wait_for(lambda: find(app, name="n · row 2", role=pyatspi.ROLE_DIALOG),
                          timeout=10)
        if checks.check(dialog is not None, "Enter opens the cell viewer"):
            value = find(dialog, name='say "hi"')
            checks.check(value is not None, "the viewer's text is readable")
            if os.environ.get("DBC_E2E_SCREENSHOT"):
                save_screen_png(os.environ["DBC_E2E_SCREENSHOT"].replace(".png", "-viewer.png"))
        key("Escape")
        checks.check(wait_for(lambda: find(app, role=pyatspi.ROLE_DIALOG) is None, timeout=10),
                     "Escape closes the viewer")
        checks.check(wait_for(lambda: focused_cell(app) == 'say "hi"', timeout=10),
                     f"the grid's cell has the focus again: {focused_cell(app)!r}")
    checks.finish()


if __name__ == "__main__":
    main()
