"""db-client from the shell and the desktop: --help and --version print and exit 0, an unknown
argument prints the usage and exits 2, a missing file is refused and not created, and a file
given as a file: URI (as a file manager's "Open with" passes it) opens as a saved, connected
connection that the workspace keeps.

Run inside harness.sh: open_file_test.py PATH/TO/db-client PATH/TO/db-client-workspace
"""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import Window, status_text, wait_status  # noqa: E402
from harness import Failures, find, wait_for  # noqa: E402


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60)


def main():
    client, workspace_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    folder = tempfile.mkdtemp(prefix="dbc-open-file-")
    workspace = os.path.join(folder, "workspace")

    # The shell's conventions.
    for flag in ("--help", "-h"):
        done = run([client, flag])
        checks.check(done.returncode == 0, f"{flag} exits 0, not {done.returncode}")
        checks.check(done.stdout.startswith("Usage: db-client"), f"{flag} prints the usage")
    done = run([client, "--version"])
    checks.check(done.returncode == 0 and done.stdout.strip().startswith("db-client "),
                 f"--version prints the version: {done.returncode} {done.stdout!r}")
    done = run([client, "--bogus"])
    checks.check(done.returncode == 2, f"an unknown argument exits 2, not {done.returncode}")
    checks.check('unknown argument "--bogus"' in done.stderr and "Usage: db-client" in done.stderr,
                 f"an unknown argument prints the error and the usage: {done.stderr!r}")

    # A missing file is refused with a clear text and never created.
    missing = os.path.join(folder, "missing.db")
    done = run([client, "--workspace", workspace, "--screenshot",
                os.path.join(folder, "shot.png"), missing])
    checks.check(f"Cannot open {missing}: no such file (nothing was created)" in done.stderr,
                 f"the missing file is refused: {done.stderr!r}")
    checks.check(not os.path.exists(missing), "the missing file was not created")

    # A real file, named the way a file manager names it.
    db_file = os.path.join(folder, "shop one.db")
    with sqlite3.connect(db_file) as db:
        db.executescript("CREATE TABLE albums(id INTEGER); CREATE TABLE tracks(id INTEGER);")
    uri = "file://" + urllib.parse.quote(db_file)
    with Window([client, "--workspace", workspace, "--size", "1000x700", uri]) as window:
        row = wait_for(lambda: find(window.app, name="shop one.db",
                                    role=pyatspi.ROLE_PUSH_BUTTON))
        checks.check(row is not None, "the file is listed as a connection")
        checks.check(wait_status(window.app, r"^shop one\.db  ·  SQLite  ·  2 tables") is not None,
                     f"the file is the connected database: {status_text(window.app)!r}")
        checks.check(wait_for(lambda: find(window.app, name="albums")) is not None,
                     "its tables are in the schema tree")
    listed = run([workspace_tool, workspace, "connections"]).stdout
    checks.check("shop one.db" in listed and db_file in listed,
                 f"the workspace keeps the connection: {listed!r}")

    # Opened again: the saved connection is reused, not added twice.
    with Window([client, "--workspace", workspace, "--size", "1000x700", db_file]) as window:
        checks.check(wait_status(window.app, r"^shop one\.db  ·  SQLite") is not None,
                     f"opened again: {status_text(window.app)!r}")
    listed = json.loads(run([workspace_tool, workspace, "connections"]).stdout)
    checks.check([c["file_path"] for c in listed] == [db_file], f"listed once: {listed!r}")
    checks.finish()


if __name__ == "__main__":
    main()
