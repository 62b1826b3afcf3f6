"""Two windows on one workspace folder see each other's edits, and a third process's, without
any input to the window that receives them.

Run inside harness.sh: collaboration_test.py PATH/TO/db-client PATH/TO/db-client-workspace
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import pyatspi  # noqa: E402
from harness import Failures, do_action, find, wait_for  # noqa: E402


class Window(harness.Window):
    """One db-client process, found on the accessibility bus by its process id."""

    def connection(self, name, timeout=10):
        return wait_for(lambda: find(self.app, name=name, role=pyatspi.ROLE_PUSH_BUTTON),
                        timeout=timeout)


def main():
    client, workspace_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    folder = tempfile.mkdtemp(prefix="dbc-collab-ws-")
    db_file = os.path.join(folder, "shared.db")
    argv = [client, "--empty", "--workspace", folder, "--size", "1000x700"]
    a = Window(argv)
    b = Window(argv)
    try:
        # A third process adds a connection: both windows list it without being touched.
        added = subprocess.run(
            [workspace_tool, folder, "add-connection", "--name", "Shared Alpha",
             "--engine", "sqlite", "--file-path", db_file],
            check=True, capture_output=True, text=True).stdout.strip()
        checks.check(a.connection("Shared Alpha") is not None, "window A lists Shared Alpha")
        checks.check(b.connection("Shared Alpha") is not None, "window B lists Shared Alpha")

        # A renames it through the workspace tool's edit; B follows.
        subprocess.run([workspace_tool, folder, "rename-connection", added, "Shared Beta"],
                       check=True, capture_output=True)
        checks.check(b.connection("Shared Beta") is not None, "window B follows the rename")

        # Window A adds one through its own dialog: B lists it without input.
        new = wait_for(lambda: find(a.app, name="New connection",
                                    role=pyatspi.ROLE_PUSH_BUTTON))
        if checks.check(new is not None, "window A offers New connection"):
            do_action(new, "press")
            sqlite = wait_for(lambda: find(a.app, name="SQLite",
                                           role=pyatspi.ROLE_RADIO_BUTTON))
            if checks.check(sqlite is not None, "the dialog opens in window A"):
                do_action(sqlite, "press")
                path = wait_for(lambda: find(a.app, name="SQLite file path"))
                name = wait_for(lambda: find(a.app, name="Connection name"))
                if checks.check(path is not None and name is not None, "the SQLite fields"):
                    name.queryEditableText().setTextContents("Made in A")
                    path.queryEditableText().setTextContents(db_file)
                    wait_for(lambda: find(a.app, name="SQLite file path")
                             .queryText().getText(0, -1) == db_file)
                    save = wait_for(lambda: find(a.app, name="Save connection",
                                                 role=pyatspi.ROLE_PUSH_BUTTON))
                    do_action(save, "press")
                    checks.check(a.connection("Made in A") is not None,
                                 "window A lists its own connection")
                    checks.check(b.connection("Made in A") is not None,
                                 "window B lists the connection made in A")

        # Removed elsewhere: gone from both.
        subprocess.run([workspace_tool, folder, "remove-connection", added], check=True,
                       capture_output=True)
        checks.check(wait_for(lambda: find(a.app, name="Shared Beta",
                                           role=pyatspi.ROLE_PUSH_BUTTON) is None, 10),
                     "window A drops the removed connection")
        checks.check(wait_for(lambda: find(b.app, name="Shared Beta",
                                           role=pyatspi.ROLE_PUSH_BUTTON) is None, 10),
                     "window B drops the removed connection")
    finally:
        a.stop()
        b.stop()
    checks.finish()


if __name__ == "__main__":
    main()
