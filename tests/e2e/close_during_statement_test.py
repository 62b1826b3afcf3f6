"""Closing the window while a long statement runs lets go of the server, on PostgreSQL and on
MariaDB: a connection made through the dialog runs a ten-minute sleep, the window is closed as a
window manager closes it, the process ends within a few seconds (reported in milliseconds), and
the server no longer runs the statement, as its own activity or process list says.

Arguments: db-client, the test servers' env file.
"""

import os
import shutil
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import replace_editor_text  # noqa: E402
from flow_b_support import ScratchDatabase, ScreenFailures, Window, read_env_file  # noqa: E402
from flow_b_support import status_text  # noqa: E402
from harness import find, key, states, wait_for  # noqa: E402
from server_connection_flow_test import CONNECTION, SERVERS, fill_dialog  # noqa: E402

LONG = {"postgres": "SELECT /* {} */ pg_sleep(600)", "mysql": "SELECT /* {} */ SLEEP(600)"}
RUNNING = {
    "postgres": "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%{}%' "
                "AND pid <> pg_backend_pid()",
    "mysql": "SELECT count(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%{}%' "
             "AND ID <> CONNECTION_ID()",
}
# The process must be gone well before this; the statement would run for ten minutes.
EXIT_PATIENCE = 10


def run_case(client, checks, server, env):
    folder = tempfile.mkdtemp(prefix="dbc-close-ws-")
    try:
        with ScratchDatabase(env, server.kind, "e2e_close") as scratch:
            marker = uuid.uuid4().hex

            def running():
                return int(scratch.run(RUNNING[server.kind].format(marker)).strip() or 0)

            with Window([client, "--empty", "--workspace", folder, "--size",
                         "1280x800"]) as window:
                if not fill_dialog(window, checks, server, env, scratch.name):
                    return
                button = lambda: find(window.app, name=CONNECTION,  # noqa: E731
                                      role=pyatspi.ROLE_PUSH_BUTTON)
                connected = wait_for(lambda: pyatspi.STATE_SELECTED in states(button()),
                                     timeout=30)
                if not checks.check(connected, f"the window connects: {status_text(window)!r}"):
                    return
                if not checks.check(replace_editor_text(window.app,
                                                        LONG[server.kind].format(marker))
                                    is not None, "the long statement is typed"):
                    return
                key("ctrl+Return")
                started = wait_for(lambda: running() == 1, timeout=30)
                if not checks.check(started, "the server runs the statement"):
                    return
                before = time.monotonic()
                status = window.close(timeout=EXIT_PATIENCE)
                took = (time.monotonic() - before) * 1000
                print(f"{server.name}: the process ended {took:.0f} ms after the close")
                checks.check(status == 0, f"closing ends the process with status 0, not {status}")
            gone = wait_for(lambda: running() == 0, timeout=10)
            checks.check(gone, f"{server.name} no longer runs the statement after the close")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    client, env_file = sys.argv[1], sys.argv[2]
    env = read_env_file(env_file)
    checks = ScreenFailures("close-during-statement")
    for server in SERVERS:
        print(f"case: {server.name}")
        run_case(client, checks, server, env)
    checks.finish()


if __name__ == "__main__":
    main()
