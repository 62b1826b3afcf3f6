"""The local query history across a restart of the real window: a statement run in the editor is
written to the user's private state folder (0700 folder, 0600 file), nothing of it to the
workspace folder; after a restart, Control+K and "history: …" list it by its SQL (what a screen
reader reads for the row), and Enter opens it in the editor.

Run inside harness.sh: history_restart_test.py PATH/TO/db-client
"""

import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (node, replace_editor_text, save_failure_screen,  # noqa: E402
                            wait_status)
from harness import Failures, Window, find, key, states, text_of, wait_for, xdotool  # noqa: E402

APP_ID = "so.vask.db-client"
SQL = "SELECT title AS remembered_title FROM albums ORDER BY album_id LIMIT 3"


def history_text(state):
    try:
        with open(os.path.join(state, APP_ID, "history.jsonl"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def workspace_holds(folder, needle):
    for root, _dirs, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                if needle.encode() in f.read():
                    return True
    return False


def main():
    client = sys.argv[1]
    checks = Failures()
    base = tempfile.mkdtemp(prefix="dbc-history-e2e-")
    state = os.path.join(base, "state")
    workspace = os.path.join(base, "ws")
    env = {"XDG_STATE_HOME": state, "XDG_CONFIG_HOME": os.path.join(base, "config")}
    argv = [client, "--workspace", workspace, "--size", "1100x750"]

    with Window(argv, env=env) as window:
        app = window.app
        checks.check(wait_status(app, r"8 rows") is not None, "the sample is shown")
        if not checks.check(replace_editor_text(app, SQL) is not None, "the SQL is typed"):
            save_failure_screen("history-typed")
            checks.finish()
        key("ctrl+Return")
        checks.check(wait_status(app, r"3 rows") is not None, "the statement ran")
        checks.check(wait_for(lambda: SQL in history_text(state), timeout=10),
                     "the run is in the history file")
    folder = os.path.join(state, APP_ID)
    checks.check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "the state folder is private")
    checks.check(stat.S_IMODE(os.stat(os.path.join(folder, "history.jsonl")).st_mode) == 0o600,
                 "the history file is private")
    checks.check(not workspace_holds(workspace, "remembered_title"),
                 "nothing of the history is in the workspace folder")

    with Window(argv, env=env) as window:
        app = window.app
        checks.check(wait_status(app, r"8 rows") is not None, "the restarted sample is shown")
        wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--pid", str(window.process.pid)], capture_output=True,
            text=True).stdout.split())
        if wid:
            xdotool("windowfocus", "--sync", wid[-1])
        key("ctrl+k")
        palette = node(app, "Command palette", pyatspi.ROLE_DIALOG, timeout=10)
        if not checks.check(palette is not None, "Control+K opens the command palette"):
            checks.finish()
        xdotool("type", "--delay", "20", "history: remembered")
        row = wait_for(lambda: (lambda n: n if n is not None and pyatspi.STATE_SELECTED in
                                states(n) else None)(
            find(app, name=SQL, role=pyatspi.ROLE_LIST_ITEM)), timeout=15)
        if not checks.check(row is not None, "the run is listed by its SQL, chosen"):
            save_failure_screen("history-palette")
            checks.finish()
        checks.check(" · " in (row.description or ""),
                     f"its connection, time and result go with it: {row.description!r}")
        key("Return")
        checks.check(wait_for(lambda: text_of(find(app, name="SQL query",
                                                   role=pyatspi.ROLE_TEXT)) == SQL, timeout=10),
                     "Enter opens it in the editor")
    checks.finish()


if __name__ == "__main__":
    main()
