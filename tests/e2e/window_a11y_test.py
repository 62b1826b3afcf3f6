"""The sample window read and operated only through AT-SPI, as a screen reader would.

Run inside harness.sh: window_a11y_test.py PATH/TO/db-client
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import (Failures, Program, do_action, find, find_all, states, text_of,  # noqa: E402
                     wait_for)


def named(app, name, role=None, timeout=15):
    return wait_for(lambda: find(app, name=name, role=role), timeout=timeout)


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def main():
    client = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-window-ws-")
    with Program([client, "--workspace", workspace, "--size", "1280x800"],
                 "so.vask.db-client") as program:
        app = program.app
        root = named(app, "Database Client")
        if not checks.check(root is not None, "the window is named Database Client"):
            checks.finish()
        checks.check(root.description == "Collaborative database connections and SQL workspace",
                     f"root description {root.description!r}")

        # The nodes of the tree with their roles, names and descriptions.
        expected = [
            ("Database navigator", None, None),
            ("Connections", pyatspi.ROLE_LIST, None),
            ("New connection", pyatspi.ROLE_PUSH_BUTTON, "Shortcut: Control N"),
            ("Schema", pyatspi.ROLE_TREE, None),
            ("Database workspace", None, None),
            ("Workspace views", pyatspi.ROLE_PAGE_TAB_LIST, None),
            ("Query", pyatspi.ROLE_PAGE_TAB, None),
            ("Data", pyatspi.ROLE_PAGE_TAB, None),
            ("Structure", pyatspi.ROLE_PAGE_TAB, None),
            ("Query tools", pyatspi.ROLE_TOOL_BAR, None),
            ("Run query", pyatspi.ROLE_PUSH_BUTTON, "Shortcut: Control Enter"),
            ("SQL query", None, None),
            ("Query results", pyatspi.ROLE_TABLE, None),
            ("tracks", None, "Table"),
        ]
        for name, role, description in expected:
            node = named(app, name, role, timeout=10)
            if checks.check(node is not None, f"node {name!r} with role {role}"):
                if description is not None:
                    checks.check(node.description == description,
                                 f"{name!r} description {node.description!r}")
        items = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_LIST_ITEM)
        checks.check(len(items) == 3, f"three connection items, found {len(items)}")
        sql = named(app, "SQL query", pyatspi.ROLE_TEXT)
        checks.check(sql is not None and pyatspi.STATE_MULTI_LINE in states(sql),
                     "the editor node is multi-line text")
        if sql is not None:
            checks.check("SELECT" in text_of(sql), "the editor's SQL is readable")
        query_tab = named(app, "Query", pyatspi.ROLE_PAGE_TAB)
        checks.check(query_tab is not None and pyatspi.STATE_SELECTED in states(query_tab),
                     "the Query tab is selected")

        # The result grid reads as a table with column headers.
        results = named(app, "Query results", pyatspi.ROLE_TABLE)
        if checks.check(results is not None, "the result table"):
            table = results.queryTable()
            checks.check(table.nColumns == 4, f"four result columns, found {table.nColumns}")
            checks.check(table.getColumnDescription(0) == "album",
                         f"first column {table.getColumnDescription(0)!r}")
            first = table.getAccessibleAt(0, 0)
            checks.check(first is not None and first.name == "Strings at Dusk",
                         f"first cell {first.name if first else None!r}")

        # Tabs switch through their nodes.
        data_tab = named(app, "Data", pyatspi.ROLE_PAGE_TAB)
        if data_tab is not None:
            do_action(data_tab, "press")
            checks.check(wait_for(lambda: pyatspi.STATE_SELECTED in states(
                find(app, name="Data", role=pyatspi.ROLE_PAGE_TAB))) is not None,
                "the Data tab became selected")
        # "tracks" is chosen through its tree node; its rows arrive as a table.
        tracks = named(app, "tracks")
        if tracks is not None:
            do_action(tracks, "press")
            rows = wait_for(lambda: find(app, name="Table rows", role=pyatspi.ROLE_TABLE))
            if checks.check(rows is not None, "the browsed rows read as a table"):
                cell = wait_for(lambda: rows.queryTable().getAccessibleAt(0, 0))
                checks.check(cell is not None and cell.name == "1",
                             f"first track id {cell.name if cell else None!r}")
        query_tab = named(app, "Query", pyatspi.ROLE_PAGE_TAB)
        if query_tab is not None:
            do_action(query_tab, "press")

        # A DELETE waits; the alert's Run button runs it.
        sql = named(app, "SQL query", pyatspi.ROLE_TEXT)
        run = named(app, "Run query", pyatspi.ROLE_PUSH_BUTTON)
        if sql is not None and run is not None:
            set_text(sql, "DELETE FROM tracks WHERE track_id = -1")
            wait_for(lambda: "DELETE" in text_of(find(app, name="SQL query",
                                                      role=pyatspi.ROLE_TEXT)))
            do_action(run, "press")
            alert = named(app, "Run destructive statement?")
            if checks.check(alert is not None, "the held statement is announced"):
                checks.check(alert.getRole() == pyatspi.ROLE_ALERT, f"role {alert.getRole()}")
                checks.check(alert.description.startswith("Connection: "),
                             f"alert description {alert.description!r}")
                confirm = find(alert, name="Run", role=pyatspi.ROLE_PUSH_BUTTON)
                checks.check(find(alert, name="Cancel") is not None, "the alert's Cancel")
                if checks.check(confirm is not None, "the alert's Run"):
                    do_action(confirm, "press")
                    gone = wait_for(lambda: find(app, name="Run destructive statement?") is None)
                    checks.check(gone, "the alert goes once confirmed")

            # A query's cells read back.
            set_text(sql, "SELECT name FROM tracks ORDER BY track_id LIMIT 2")
            wait_for(lambda: "LIMIT 2" in text_of(find(app, name="SQL query",
                                                       role=pyatspi.ROLE_TEXT)))
            do_action(run, "press")

            def first_name():
                t = find(app, name="Query results", role=pyatspi.ROLE_TABLE).queryTable()
                if t.nColumns != 1:
                    return None
                return t.getAccessibleAt(0, 0)
            cell = wait_for(first_name)
            checks.check(cell is not None and cell.name != "", "the new result's first cell")

        # The dialog: opened, filled through its fields' values, saved.
        new = named(app, "New connection", pyatspi.ROLE_PUSH_BUTTON)
        if new is not None:
            do_action(new, "press")
            dialog = named(app, "New database connection")
            if checks.check(dialog is not None, "the dialog appears"):
                checks.check(dialog.description ==
                             "Enter connection details. Passwords stay on this device.",
                             f"dialog description {dialog.description!r}")
                checks.check(find(app, name="Database navigator") is None,
                             "the dialog is alone in the tree")
                password = named(app, "Password")
                checks.check(password is not None and
                             pyatspi.STATE_SELECTABLE not in states(password) and
                             password.getRole() == pyatspi.ROLE_PASSWORD_TEXT,
                             "the password field is a password text")
                keyring = named(app, "Remember password in the keyring",
                                pyatspi.ROLE_CHECK_BOX)
                checks.check(keyring is not None and
                             pyatspi.STATE_CHECKED not in states(keyring),
                             "the keyring box is an unchecked check box")
                sqlite = named(app, "SQLite", pyatspi.ROLE_RADIO_BUTTON)
                pg = named(app, "PostgreSQL", pyatspi.ROLE_RADIO_BUTTON)
                checks.check(pg is not None and pyatspi.STATE_CHECKED in states(pg),
                             "PostgreSQL is the checked engine")
                if sqlite is not None:
                    do_action(sqlite, "press")
                    path = wait_for(lambda: find(app, name="SQLite file path"))
                    name = named(app, "Connection name")
                    if checks.check(path is not None and name is not None,
                                    "the SQLite fields"):
                        set_text(name, "E2E scratch")
                        set_text(path, ":memory:")
                        wait_for(lambda: text_of(find(app, name="SQLite file path")) ==
                                 ":memory:")
                        save = named(app, "Save connection", pyatspi.ROLE_PUSH_BUTTON)
                        do_action(save, "press")
                        saved = named(app, "E2E scratch", pyatspi.ROLE_PUSH_BUTTON)
                        checks.check(saved is not None, "the saved connection is listed")
                        if saved is not None:
                            checks.check(saved.description == "in-memory",
                                         f"its subtitle {saved.description!r}")
    checks.finish()


if __name__ == "__main__":
    main()
