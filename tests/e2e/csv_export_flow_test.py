"""The current query result exported through the real save dialog, as a user does it: a query
typed and run with Control+Enter, the grid sorted by header clicks, "Export CSV" chosen in the
command palette, the folder and file name typed into the dialog's name field. For each case
(cells CSV must escape; a result cut at the row limit) the file's bytes equal those of
`db-client-query --format csv` on the same statement, in the statement's own row order. A
second export to an existing name is refused in the dialog and the file stays as it was.

Run inside harness.sh: csv_export_flow_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import shutil
import subprocess
import sys
import tempfile
from typing import NamedTuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_b_support import (ScreenFailures, Window, click_at, click_point,  # noqa: E402
                            hover_over, status_text, type_into)
from harness import extents, find, key, states, wait_for, xdotool  # noqa: E402


class Case(NamedTuple):
    name: str
    query: str
    columns: list
    rows: int  # rows in the file, header excluded
    sort_column: int  # the header clicked …
    clicks: int  # … this many times before the export
    first_sorted: str  # the sorted column's first cell afterwards
    file_name: str
    folder_first: bool  # type the folder, Enter, then the name; else the whole path


CASES = [
    # Cells that CSV must escape (a formula, a leading dash after a blank, quotes and a
    # comma), a NULL, a computed real and a character outside ASCII beside the sample's own
    # columns; the grid sorted by name. The statement itself is ASCII: xdotool types other
    # characters through a keymap it changes on the fly, which the window may read late.
    Case("escaped cells",
         "SELECT track_id, name, composer, unit_price, duration_ms / 1000.0 AS seconds, "
         "'=1+2' AS formula, ' -3' AS dash, 'say \"hi\", ok' AS quoted, NULL AS missing, "
         "char(110, 97, 239, 118, 101) AS accent FROM tracks ORDER BY track_id",
         ["track_id", "name", "composer", "unit_price", "seconds", "formula", "dash", "quoted",
          "missing", "accent"],
         15, 1, 1, "Accra Nights", "tracks export.csv", True),
    # A result cut at the row limit (15 × 15 × 15 rows, of which the first 1000 are held),
    # sorted descending: the export runs the statement again and writes all 3375 rows, in the
    # statement's order.
    Case("a result cut at the row limit",
         "SELECT a.track_id AS a, b.name AS b, c.unit_price AS c FROM tracks a CROSS JOIN "
         "tracks b CROSS JOIN tracks c ORDER BY a.track_id, b.track_id, c.track_id",
         ["a", "b", "c"], 3375, 0, 2, "5", "cross join.csv", False),
]


def results(window):
    return find(window.main(), name="Query results", role=pyatspi.ROLE_TABLE)


def column_names(window):
    node = results(window)
    if node is None:
        return None
    t = node.queryTable()
    return [t.getColumnDescription(c) for c in range(t.nColumns)]


def cell(window, row, column):
    return results(window).queryTable().getAccessibleAt(row, column).name


def click_header(window, column):
    """Clicks the grid's header cell of `column`: its x from the column's first cell, its y
    from the header row."""
    node = results(window)
    header_row = node.getChildAtIndex(0)
    _, hy, _, hh = extents(header_row)
    x, _, w, _ = extents(node.queryTable().getAccessibleAt(0, column))
    click_point(x + w // 2, hy + hh // 2)


# The save dialog and its message box are top-level windows of the application. They are
# looked for among the application's and the dialog's own children: walking the dialog's file
# views through AT-SPI takes seconds.
def top_levels(window, role):
    app = window.app
    return [n for n in (app.getChildAtIndex(i) for i in range(app.childCount))
            if n is not None and n.getRole() == role]


def save_dialog(window):
    for node in top_levels(window, pyatspi.ROLE_DIALOG):
        if node.name == "Export query results":
            return node
    return None


def name_field(dialog):
    for i in range(dialog.childCount):
        child = dialog.getChildAtIndex(i)
        if child is not None and child.getRole() == pyatspi.ROLE_TEXT:
            return child
    return None


def existing_file_message(window):
    """The text of the message box saying the chosen file exists, or None."""
    for node in top_levels(window, pyatspi.ROLE_ALERT) + top_levels(window, pyatspi.ROLE_DIALOG):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and "already exists" in child.name:
                return child.name
    return None


def open_export(window, checks):
    """Control+K, "export", Enter: the palette's Export CSV opens the save dialog."""
    hover_over(window)
    key("ctrl+k")
    palette = window.node("Command palette", pyatspi.ROLE_DIALOG, timeout=10)
    if not checks.check(palette is not None, "Control+K opens the command palette"):
        return None
    xdotool("type", "--delay", "20", "export csv")
    chosen = wait_for(lambda: pyatspi.STATE_SELECTED in states(find(
        palette, name="Export CSV · Current query result", role=pyatspi.ROLE_LIST_ITEM)))
    if not checks.check(chosen, "the palette offers Export CSV as its chosen row"):
        return None
    key("Return")
    dialog = wait_for(lambda: save_dialog(window), timeout=15)
    checks.check(dialog is not None, "Export CSV opens the save dialog")
    return dialog


def type_in_name_field(dialog, text):
    field = wait_for(lambda: name_field(dialog))
    type_into(field, text)
    key("Return")


def run_query(window, checks, case):
    sql = window.node("SQL query", pyatspi.ROLE_TEXT)
    if not checks.check(sql is not None, "the editor"):
        return False
    type_into(sql, case.query)
    key("ctrl+Return")
    ran = wait_for(lambda: column_names(window) == case.columns, timeout=20)
    return checks.check(ran, f"the query's columns {column_names(window)}")


def export_case(window, checks, case, out_dir, query_tool):
    ran = subprocess.run([query_tool, "--sample", "-c", case.query, "--format", "csv",
                          "--max-rows", "0"], capture_output=True)
    checks.check(ran.returncode == 0,
                 f"db-client-query exits with {ran.returncode}: {ran.stderr[-200:]!r}")
    expected = ran.stdout
    checks.check(expected.count(b"\n") == case.rows + 1,
                 f"db-client-query prints {case.rows} rows and the header")
    if not run_query(window, checks, case):
        return None

    # Sorted in the grid; the export keeps the statement's order.
    for _ in range(case.clicks):
        click_header(window, case.sort_column)
    checks.check(wait_for(lambda: cell(window, 0, case.sort_column) == case.first_sorted,
                          timeout=10),
                 f"header clicks sort: first {cell(window, 0, case.sort_column)!r}, "
                 f"expected {case.first_sorted!r}")

    dialog = open_export(window, checks)
    if dialog is None:
        return None
    checks.check("working" in status_text(window),
                 f"the status while choosing: {status_text(window)!r}")
    target = os.path.join(out_dir, case.file_name)
    if case.folder_first:
        # The folder first, which the dialog opens, then the file name in it.
        type_in_name_field(dialog, out_dir)
        looked_in = wait_for(lambda: any(
            c.getRole() == pyatspi.ROLE_COMBO_BOX and c.name == out_dir
            for c in (dialog.getChildAtIndex(i) for i in range(dialog.childCount))),
            timeout=10)
        checks.check(looked_in, "the dialog shows the typed folder")
        type_in_name_field(dialog, case.file_name)
    else:
        type_in_name_field(dialog, target)
    done = wait_for(lambda: f"Exported {case.rows} rows to {target}" in status_text(window),
                    timeout=20)
    checks.check(done, f"the status after the export: {status_text(window)!r}")
    checks.check(wait_for(lambda: save_dialog(window) is None), "the dialog closes")
    if not checks.check(os.path.exists(target), f"{target} was written"):
        return None
    with open(target, "rb") as f:
        written = f.read()
    checks.check(written == expected,
                 "the file's bytes equal db-client-query's CSV:\n"
                 f"file:     {written[:300]!r}\nexpected: {expected[:300]!r}")
    mode = os.stat(target).st_mode & 0o777
    umask = os.umask(0)
    os.umask(umask)
    checks.check(mode == 0o666 & ~umask, f"the file's mode {oct(mode)}")
    return target


def refuse_existing(window, checks, target):
    """The same name again: the dialog refuses it and stays open, the file is untouched,
    Escape leaves the dialog and the window is ready again."""
    with open(target, "rb") as f:
        before = f.read()
    dialog = open_export(window, checks)
    if dialog is None:
        return
    type_in_name_field(dialog, target)
    warning = wait_for(lambda: existing_file_message(window))
    checks.check(warning == f"“{os.path.basename(target)}” already exists. Files are never "
                            "replaced: choose a new name.",
                 f"the dialog says the file already exists: {warning!r}")
    checks.check(save_dialog(window) is not None, "the save dialog stays open")
    key("Return")  # the message's OK
    checks.check(wait_for(lambda: existing_file_message(window) is None), "the message closes")
    field = wait_for(lambda: name_field(save_dialog(window)))
    if field is not None:
        click_at(field)
    key("Escape")
    checks.check(wait_for(lambda: save_dialog(window) is None), "Escape closes the save dialog")
    checks.check(wait_for(lambda: status_text(window).endswith("ready")),
                 f"cancelling leaves the window ready: {status_text(window)!r}")
    with open(target, "rb") as f:
        checks.check(f.read() == before, "the exported file is unchanged")


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = ScreenFailures("csv-export")
    folder = tempfile.mkdtemp(prefix="dbc-flow5-ws-")
    out_dir = tempfile.mkdtemp(prefix="dbc-flow5-out-")
    try:
        with Window([client, "--workspace", folder, "--size", "1280x800"]) as window:
            written = []
            for case in CASES:
                print(f"case: {case.name}")
                before = len(checks.messages)
                target = export_case(window, checks, case, out_dir, query_tool)
                if target is not None:
                    written.append(case.file_name)
                if len(checks.messages) > before:
                    print(f"case {case.name!r} failed", file=sys.stderr)
            if written:
                refuse_existing(window, checks, os.path.join(out_dir, written[0]))
            checks.check(sorted(os.listdir(out_dir)) == sorted(c.file_name for c in CASES),
                         f"the folder holds only the exports: {os.listdir(out_dir)}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
