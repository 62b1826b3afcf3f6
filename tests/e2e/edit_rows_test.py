"""Editing a table's rows in the real window by keys, with Orca listening: a SQLite file's table is
browsed on the Data tab, a cell is edited with F2, a row is inserted and another marked for
deletion, Control+S shows the statements in the confirmation box and Control+Enter applies them;
the file then holds exactly those changes. A change made meanwhile by another connection is
refused as a conflict and nothing is applied. What a person who cannot see the screen hears is
checked on Orca's own log: edit mode, "edited", "new row", "to be deleted" and the conflict.

Not registered with CTest yet: in the real window the Insert key inserts no row, and the open
cell editor is not where the accessibility focus goes, so Orca does not speak edit mode. It is
registered once both are mended.

Run inside harness.sh: edit_rows_test.py PATH/TO/db-client
With DBC_ORCA_TRANSCRIPT=FILE, Orca's transcript is written there too.
"""

import os
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, find, key, node, park_pointer,  # noqa: E402
                            save_failure_screen, status_text, table_cell, type_keys, wait_for,
                            wait_status)
from harness import Failures, states  # noqa: E402
from orca_listener import Orca  # noqa: E402


def rows_of(db_file):
    with sqlite3.connect(db_file) as db:
        return db.execute("SELECT id, name, qty FROM items ORDER BY id").fetchall()


def main():
    client = sys.argv[1]
    checks = Failures()
    folder = tempfile.mkdtemp(prefix="dbc-edit-rows-")
    db_file = os.path.join(folder, "shop.db")
    with sqlite3.connect(db_file) as db:
        db.executescript(
            "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER);"
            "INSERT INTO items VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30);")
    workspace = os.path.join(folder, "workspace")
    with Orca(os.path.join(folder, "orca")) as orca, \
            Window([client, "--workspace", workspace, "--size", "1280x800", db_file]) as window:
        app = window.app

        def hears(pattern, since, what, timeout=45):
            said = orca.wait_said(pattern, since, timeout)
            return checks.check(said is not None,
                                f"{what}: Orca said {orca.said_since(since)!r}, not /{pattern}/")

        def cell(row, column):
            return table_cell(app, "Table rows", row, column)

        def focused_name():
            def walk(n, depth=0):
                if n is None or depth > 40:
                    return None
                if pyatspi.STATE_FOCUSED in states(n) and n.getRole() != pyatspi.ROLE_FRAME:
                    return n
                for i in range(n.childCount):
                    found = walk(n.getChildAtIndex(i), depth + 1)
                    if found is not None:
                        return found
                return None
            n = walk(app)
            return n.name if n is not None else None

        table = node(app, "items", pred=lambda n: n.description == "Table", timeout=40)
        if not checks.check(table is not None, "the file's table is listed"):
            print("screen: " + save_failure_screen("edit-rows-tree"), file=sys.stderr)
            checks.finish()
        click_centre(node(app, "Data", pyatspi.ROLE_PAGE_TAB))
        click_centre(table)
        park_pointer()
        if not checks.check(wait_for(lambda: cell(2, 1) == "three", timeout=20),
                            f"the rows are shown: {[cell(r, 1) for r in range(3)]}"):
            checks.finish()

        # The grid gets the keyboard with a click on the first row's name; the rest is keys.
        grid = find(app, name="Table rows", role=pyatspi.ROLE_TABLE)
        click_centre(grid.queryTable().getAccessibleAt(0, 1))
        park_pointer()

        # F2 on the second row's name: edit mode, typed over, Enter keeps it in the stage.
        key("Down")
        mark = orca.mark()
        key("F2")
        editor = wait_for(lambda: find(app, name="Edit name", role=pyatspi.ROLE_TEXT), timeout=10)
        checks.check(editor is not None, "F2 opens the cell editor")
        hears(r"Edit name", mark, "edit mode is spoken")
        key("ctrl+a")
        type_keys("renamed", 40)
        mark = orca.mark()
        key("Return")
        checks.check(wait_for(lambda: cell(1, 1) == "renamed", timeout=10),
                     f"the grid shows the staged value: {cell(1, 1)!r}")
        hears(r"edited", mark, "the edited cell is spoken as edited")

        # Insert: a new row at the end; its name typed in.
        mark = orca.mark()
        key("Insert")
        hears(r"new row", mark, "the new row is spoken")
        key("Right")
        key("F2")
        wait_for(lambda: find(app, name="Edit name", role=pyatspi.ROLE_TEXT), timeout=10)
        type_keys("added", 40)
        key("Return")
        checks.check(wait_for(lambda: cell(3, 1) == "added", timeout=10),
                     f"the new row holds the typed name: {cell(3, 1)!r}")

        # Up to the third row: Delete marks it.
        key("Up")
        mark = orca.mark()
        key("Delete")
        hears(r"to be deleted", mark, "the row marked for deletion is spoken")
        checks.check(rows_of(db_file) == [(1, "one", 10), (2, "two", 20), (3, "three", 30)],
                     f"nothing is written before the review: {rows_of(db_file)}")

        # Control+S: the statements in the confirmation box; Control+Enter applies them.
        mark = orca.mark()
        key("ctrl+s")
        box = wait_for(lambda: find(app, role=pyatspi.ROLE_ALERT), timeout=10)
        if checks.check(box is not None, "Control+S shows the confirmation box"):
            checks.check(box.name == "Apply 3 changes?", f"the box's title: {box.name!r}")
            hears(r"Apply 3 changes", mark, "the review is spoken")
            key("ctrl+Return")
            checks.check(wait_status(app, r"Applied 3 changes") is not None,
                         f"the status after applying: {status_text(app)!r}")
        expected = [(1, "one", 10), (2, "renamed", 20), (4, "added", None)]
        checks.check(wait_for(lambda: rows_of(db_file) == expected, timeout=10),
                     f"the file holds the changes: {rows_of(db_file)}")
        checks.check(wait_for(lambda: cell(1, 1) == "renamed" and cell(2, 1) == "added",
                              timeout=10),
                     f"the page is read again: {[cell(r, 1) for r in range(3)]}")

        # A conflict: the first row is edited here and changed meanwhile by another connection.
        grid = find(app, name="Table rows", role=pyatspi.ROLE_TABLE)
        click_centre(grid.queryTable().getAccessibleAt(0, 1))
        park_pointer()
        key("F2")
        wait_for(lambda: find(app, name="Edit name", role=pyatspi.ROLE_TEXT), timeout=10)
        key("ctrl+a")
        type_keys("mine", 40)
        key("Return")
        wait_for(lambda: cell(0, 1) == "mine", timeout=10)
        with sqlite3.connect(db_file) as db:
            db.execute("UPDATE items SET name = 'theirs' WHERE id = 1")
        key("ctrl+s")
        if checks.check(wait_for(lambda: find(app, role=pyatspi.ROLE_ALERT), timeout=10)
                        is not None, "the second review is shown"):
            mark = orca.mark()
            key("ctrl+Return")
            conflict = wait_status(app, r"changed by someone else")
            checks.check(conflict is not None and "Nothing was applied" in conflict,
                         f"the conflict is reported: {status_text(app)!r}")
            hears(r"changed by someone else", mark, "the conflict is spoken")
        checks.check(rows_of(db_file)[0] == (1, "theirs", 10),
                     f"their change is kept: {rows_of(db_file)}")
        row = grid.queryTable().getAccessibleAt(0, 1)
        row = row.parent if row is not None else None
        checks.check(row is not None and "changed by someone else" in (row.name or ""),
                     f"the row is marked: {row.name if row else None!r}")
        if checks.messages:
            print("screen: " + save_failure_screen("edit-rows"), file=sys.stderr)
            print(f"focus: {focused_name()!r}", file=sys.stderr)
        transcript = orca.spoken()
    print("Orca's transcript:")
    for line in transcript:
        print("  " + line)
    if os.environ.get("DBC_ORCA_TRANSCRIPT"):
        with open(os.environ["DBC_ORCA_TRANSCRIPT"], "w", encoding="utf-8") as f:
            f.write("\n".join(transcript) + "\n")
    checks.finish()


if __name__ == "__main__":
    main()
