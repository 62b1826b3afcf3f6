"""Closing the window while a transaction is open, on SQLite (a file given on the command line)
and on PostgreSQL (the fixture's server): BEGIN and an INSERT are run from the editor, Control+W
asks "This connection has an open transaction" with the focus on Cancel, and the answer is given
with the keyboard alone. Commit closes the window and the row is there, read back with sqlite3
or psql; Roll back closes it and the row is not; Cancel (Escape) keeps the window and the
transaction open, and nothing was committed; in that case Orca listens, and must say the
question's title, its text and the focused answer.

Run inside harness.sh:
  transaction_close_test.py PATH/TO/db-client PATH/TO/db-client-workspace SERVER_ENV_FILE
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import replace_editor_text  # noqa: E402
from flow_b_support import (ScratchDatabase, ScreenFailures, Window, hover_over,  # noqa: E402
                            read_env_file, status_text)
from harness import find, key, states, wait_for  # noqa: E402
from orca_listener import Orca  # noqa: E402

TITLE = "This connection has an open transaction"
NAME = "Ledger twenty-six"
CONFIRM = "Run destructive statement?"
# The answer and the keys that give it, from the first focus (Cancel): whether the window
# closes, and how many rows the table holds afterwards.
ANSWERS = [
    ("commit", ["Tab", "Return"], True, 1),
    ("roll back", ["shift+Tab", "Return"], True, 0),
    ("cancel", ["Escape"], False, 0),
]


def question(window):
    return find(window.main(), name=TITLE, role=pyatspi.ROLE_DIALOG)


def focused_button(dialog):
    for i in range(dialog.childCount):
        child = dialog.getChildAtIndex(i)
        if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and pyatspi.STATE_FOCUSED in states(child):
            return child.name
    return None


def run_sql(window, checks, sql, expect):
    if not checks.check(replace_editor_text(window.app, sql) is not None, f"{sql!r} is typed"):
        return False
    key("ctrl+Return")
    # A statement that writes waits in the confirmation box, whose key is Control+Enter too.
    box = lambda: find(window.main(), name=CONFIRM)  # noqa: E731
    if wait_for(lambda: expect in status_text(window) or box() is not None, timeout=30):
        if box() is not None:
            key("ctrl+Return")
    return checks.check(wait_for(lambda: expect in status_text(window), timeout=30),
                        f"{sql!r} ran: {status_text(window)!r}")


def run_case(checks, engine, answer, keys, closes, rows, start, count, orca=None):
    print(f"case: {engine}, {answer}")
    with start() as window:
        hover_over(window)
        if not run_sql(window, checks, "BEGIN", "0 rows affected"):
            return
        checks.check(window.node("Transaction open", pyatspi.ROLE_LABEL, timeout=20) is not None,
                     "the toolbar shows the open transaction")
        if not run_sql(window, checks, "INSERT INTO ledger VALUES (26)", "1 rows affected"):
            return
        mark = orca.mark() if orca else None
        key("ctrl+w")
        dialog = wait_for(lambda: question(window), timeout=20)
        if not checks.check(dialog is not None, f"{engine}: closing asks about the transaction"):
            return
        if orca:
            # What a person who cannot see the screen hears: the question, its text and the
            # focused answer. Orca may fall behind on a loaded machine; it answers late.
            for pattern in (TITLE, "not committed", "Cancel"):
                checks.check(orca.wait_said(pattern, mark, 90) is not None,
                             f"Orca says {pattern!r}: {orca.said_since(mark)!r}")
            print(f"Orca said: {orca.said_since(mark)!r}")
        expected = ["Commit", "Roll back", "Cancel"]
        names = [dialog.getChildAtIndex(i).name for i in range(dialog.childCount)
                 if dialog.getChildAtIndex(i).getRole() == pyatspi.ROLE_PUSH_BUTTON]
        checks.check(names == expected, f"the buttons {names}")
        checks.check("not committed" in dialog.description,
                     f"the dialog's description says why: {dialog.description!r}")
        checks.check(wait_for(lambda: focused_button(question(window)) == "Cancel"),
                     "the focus starts on Cancel")
        checks.check(count() == 0, f"{engine}: nothing is committed while the question waits")
        for k in keys:
            key(k)
        if closes:
            try:
                status = window.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                status = None
            checks.check(status == 0, f"{engine}, {answer}: the window closes ({status})")
        else:
            checks.check(wait_for(lambda: question(window) is None, timeout=10),
                         f"{engine}, {answer}: the question goes")
            checks.check(window.process.poll() is None, f"{engine}, {answer}: the window stays")
            checks.check(find(window.main(), name="Transaction open",
                              role=pyatspi.ROLE_LABEL) is not None,
                         f"{engine}, {answer}: the transaction is still open")
    got = count()
    checks.check(got == rows, f"{engine}, {answer}: {rows} row(s) afterwards, not {got}")


def sqlite_cases(client, checks, folder):
    for answer, keys, closes, rows in ANSWERS:
        # The question through Orca once, in the case that keeps the window.
        listening = answer == "cancel"
        db_file = os.path.join(folder, f"ledger-{answer.replace(' ', '-')}.db")
        subprocess.run(["sqlite3", db_file, "CREATE TABLE ledger(v INTEGER)"], check=True)
        workspace = os.path.join(folder, f"ws-sqlite-{answer.replace(' ', '-')}")

        def start(db_file=db_file, workspace=workspace):
            return Window([client, "--workspace", workspace, "--size", "1280x800", db_file])

        def count(db_file=db_file):
            out = subprocess.run(["sqlite3", db_file, "SELECT count(*) FROM ledger"],
                                 check=True, capture_output=True, text=True).stdout
            return int(out.strip())

        if listening:
            orca_folder = os.path.join(folder, "orca")
            os.makedirs(orca_folder, exist_ok=True)
            with Orca(orca_folder) as orca:
                run_case(checks, "SQLite", answer, keys, closes, rows, start, count, orca)
        else:
            run_case(checks, "SQLite", answer, keys, closes, rows, start, count)


def postgres_cases(client, workspace_tool, checks, folder, env):
    with ScratchDatabase(env, "postgres", "e2e_txn") as scratch:
        for answer, keys, closes, rows in ANSWERS:
            scratch.run("DROP TABLE IF EXISTS ledger; CREATE TABLE ledger(v integer)")
            workspace = os.path.join(folder, f"ws-pg-{answer.replace(' ', '-')}")
            subprocess.run([workspace_tool, workspace, "add-connection", "--name", NAME,
                            "--engine", "postgres", "--host", env["DBC_TEST_PG_HOST"],
                            "--port", env["DBC_TEST_PG_PORT"], "--database", scratch.name,
                            "--user", env["DBC_TEST_PG_USER"]], check=True,
                           capture_output=True)

            class Connected:
                def __init__(self, workspace=workspace):
                    # libpq's own source of the password: no prompt.
                    self.window = Window([client, "--empty", "--workspace", workspace, "--size",
                                          "1280x800"],
                                         env={"PGPASSWORD": env["DBC_TEST_PG_PASSWORD"]})

                def __enter__(self):
                    w = self.window
                    button = w.node(NAME, pyatspi.ROLE_PUSH_BUTTON)
                    checks.check(button is not None, "the connection is listed")
                    if button is not None:
                        button.queryAction().doAction(0)
                    checks.check(wait_for(lambda: pyatspi.STATE_SELECTED in states(
                        w.node(NAME, pyatspi.ROLE_PUSH_BUTTON)), timeout=30),
                        f"PostgreSQL connects: {status_text(w)!r}")
                    return w

                def __exit__(self, *exc):
                    self.window.stop()

            def count():
                return int(scratch.run("SELECT count(*) FROM ledger").strip())

            run_case(checks, "PostgreSQL", answer, keys, closes, rows, Connected, count)


def main():
    client, workspace_tool, env_file = sys.argv[1], sys.argv[2], sys.argv[3]
    env = read_env_file(env_file)
    checks = ScreenFailures("transaction-close")
    folder = tempfile.mkdtemp(prefix="dbc-txn-close-")
    try:
        sqlite_cases(client, checks, folder)
        postgres_cases(client, workspace_tool, checks, folder, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
