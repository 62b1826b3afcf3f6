"""Completion in the real window, from the keyboard: a SQLite file with orders, order_items and
customers is opened; typing `SELECT * FROM or` brings up the suggestions as an accessible list
whose first, selected item is `orders`; Down and Up move the selection, which AT-SPI reports as
the focused item; Tab inserts it as one edit that Control+Z takes back; Control+Space opens the
list without typing, Escape closes it and Enter on a closed list is a new line.

Run inside harness.sh: completion_test.py PATH/TO/db-client
"""

import os
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import (Failures, Window, find, find_all, key, save_screen_png,  # noqa: E402
                     states, text_of, wait_for, xdotool)


def editor_text(app):
    n = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
    return text_of(n) if n is not None else None


def suggestions(app):
    return find(app, name="Suggestions", role=pyatspi.ROLE_LIST)


def items(app):
    """(name, selected, focused) of the visible suggestions, in order."""
    lst = suggestions(app)
    if lst is None:
        return None
    out = []
    for i in range(lst.childCount):
        n = lst.getChildAtIndex(i)
        s = states(n)
        out.append((n.name, pyatspi.STATE_SELECTED in s, pyatspi.STATE_FOCUSED in s))
    return out


def selected(app):
    found = items(app) or []
    return next(((name, focused) for name, sel, focused in found if sel), None)


def shot(suffix):
    path = os.environ.get("DBC_E2E_SCREENSHOT")
    if path:
        save_screen_png(path.replace(".png", f"-{suffix}.png"))


def main():
    client = sys.argv[1]
    checks = Failures()
    folder = tempfile.mkdtemp(prefix="dbc-complete-e2e-")
    db_file = os.path.join(folder, "shop.db")
    with sqlite3.connect(db_file) as db:
        db.executescript("""
            CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);
            CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL);
            CREATE TABLE order_items (order_id INTEGER, product TEXT, quantity INTEGER);
        """)
    workspace = os.path.join(folder, "workspace")
    with Window([client, "--workspace", workspace, "--size", "1280x800", db_file]) as window:
        app = window.app
        checks.check(wait_for(lambda: find(app, name="order_items"), timeout=30) is not None,
                     "the file's catalog is listed")
        wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--pid", str(window.process.pid)], capture_output=True,
            text=True).stdout.split())
        if not checks.check(wid, "the window is found"):
            checks.finish()
        xdotool("windowfocus", "--sync", wid[-1])
        editor = wait_for(lambda: find(app, name="SQL query", role=pyatspi.ROLE_TEXT))
        checks.check(editor is not None, "the editor is there")
        if editor is not None and pyatspi.STATE_FOCUSED not in states(editor):
            editor.queryComponent().grabFocus()

        key("ctrl+a")
        xdotool("type", "--delay", "40", "SELECT * FROM or")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT * FROM or"),
                     f"typed: {editor_text(app)!r}")
        listed = wait_for(lambda: items(app), timeout=10)
        checks.check(listed and listed[0][0] == "orders" and listed[0][1],
                     f"the list opens with orders first and selected: {listed}")
        checks.check(listed and [name for name, _, _ in listed[:2]] == ["orders", "order_items"],
                     f"order_items follows: {listed}")
        shot("open")

        key("Down")
        checks.check(wait_for(lambda: selected(app) == ("order_items", True)),
                     f"Down selects order_items and gives it the focus: {selected(app)}")
        key("Up")
        checks.check(wait_for(lambda: selected(app) == ("orders", True)),
                     f"Up goes back to orders: {selected(app)}")

        key("Tab")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT * FROM orders"),
                     f"Tab inserts orders: {editor_text(app)!r}")
        checks.check(wait_for(lambda: suggestions(app) is None), "the list closes")
        key("ctrl+z")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT * FROM or"),
                     f"Control+Z takes the insert back in one step: {editor_text(app)!r}")

        key("ctrl+space")
        checks.check(wait_for(lambda: items(app), timeout=10), "Control+Space opens the list")
        key("Escape")
        checks.check(wait_for(lambda: suggestions(app) is None), "Escape closes it")
        checks.check(editor_text(app) == "SELECT * FROM or",
                     f"Escape changes no text: {editor_text(app)!r}")
        # Control+Z left the undone text selected; End drops the selection.
        key("End")
        key("Return")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT * FROM or\n"),
                     f"Enter on a closed list is a new line: {editor_text(app)!r}")

        # An alias resolved from the statement: its columns after "o.".
        key("ctrl+a")
        xdotool("type", "--delay", "40", "SELECT * FROM orders o WHERE o.")
        listed = wait_for(lambda: items(app), timeout=10)
        checks.check(listed and [name for name, _, _ in listed] == ["id", "total", "customer_id"],
                     f"the alias's columns: {listed}")
        xdotool("type", "--delay", "40", "cu")
        checks.check(wait_for(lambda: (items(app) or [[None]])[0][0] == "customer_id"),
                     f"typing narrows the list: {items(app)}")
        key("Return")
        checks.check(wait_for(lambda: editor_text(app) ==
                              "SELECT * FROM orders o WHERE o.customer_id"),
                     f"Enter accepts: {editor_text(app)!r}")
        shot("accepted")
    checks.finish()


if __name__ == "__main__":
    main()
