"""A destructive statement typed into the editor waits for confirmation: Escape drops it and
nothing is deleted; run again and confirmed with the box's Run button it deletes, and the
summary says how many rows it changed. The box's key, Control+Enter, confirms too. The sample
database lives only in the window's memory (a fresh copy per connection), so what is left is
counted by a query typed into the same window.

Run inside harness.sh: confirm_delete_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, find, key, park_pointer,  # noqa: E402
                            query_tool_csv, replace_editor_text, save_failure_screen,
                            status_text, table_cell, wait_for, wait_status)
from harness import Failures  # noqa: E402

TITLE = "Run destructive statement?"
DELETE = "DELETE FROM invoices"
COUNT = "SELECT COUNT(*) AS n FROM invoices"


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    invoices = int(query_tool_csv(query_tool, COUNT)[1][0])
    workspace = tempfile.mkdtemp(prefix="dbc-confirm-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app

        def alert():
            return find(app, name=TITLE, role=pyatspi.ROLE_ALERT)

        def count_invoices(what):
            """Runs the count query from the editor and returns the count the result shows."""
            if not checks.check(replace_editor_text(app, COUNT) is not None,
                                f"{what}: the count query is typed"):
                return None
            key("ctrl+Return")
            if not checks.check(wait_status(app, r"  ·  1 rows · \d+\.\d ms$") is not None,
                                f"{what}: the count query's summary, not {status_text(app)!r}"):
                return None
            return wait_for(lambda: (lambda v: v if v is not None and v.isdigit() else None)(
                table_cell(app, "Query results", 0, 0)), timeout=10)

        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample result is shown")
        before = status_text(app)

        # Typed and run: the statement waits in the box; nothing ran.
        if not checks.check(replace_editor_text(app, DELETE) is not None, "DELETE is typed"):
            checks.finish()
        key("ctrl+Return")
        box = wait_for(alert, timeout=10)
        if checks.check(box is not None, "Control+Enter on a DELETE shows the confirmation"):
            checks.check(box.description == "Connection: Sample · chinook · in-memory",
                         f"the box names the connection: {box.description!r}")
            checks.check(status_text(app) == before, f"nothing ran yet: {status_text(app)!r}")

        # Escape dismisses it and nothing is deleted.
        key("Escape")
        checks.check(wait_for(lambda: alert() is None, timeout=10), "Escape dismisses the box")
        checks.check("affected" not in (status_text(app) or ""),
                     f"no statement ran: {status_text(app)!r}")
        kept = count_invoices("after Escape")
        checks.check(kept == str(invoices), f"all {invoices} invoices are kept, the window "
                     f"counts {kept}")

        # Again, confirmed with the box's Run button: the rows are deleted.
        if checks.check(replace_editor_text(app, DELETE) is not None, "DELETE is typed again"):
            key("ctrl+Return")
            box = wait_for(alert, timeout=10)
            run = box and wait_for(lambda: find(alert(), name="Run",
                                                role=pyatspi.ROLE_PUSH_BUTTON), timeout=5)
            if checks.check(run is not None, "the box offers Run"):
                click_centre(run)
                park_pointer()
                affected = wait_status(app, rf"  ·  {invoices} rows affected · \d+\.\d ms$")
                checks.check(affected is not None, f"the summary after Run: "
                             f"{status_text(app)!r}")
                checks.check(wait_for(lambda: alert() is None, timeout=10),
                             "the box closes once confirmed")
        left = count_invoices("after Run")
        checks.check(left == "0", f"the invoices are deleted, the window counts {left}")

        # The box's key: Control+Enter while it is open runs the held statement.
        if checks.check(replace_editor_text(app, DELETE) is not None, "DELETE typed a third time"):
            key("ctrl+Return")
            if checks.check(wait_for(alert, timeout=10) is not None, "the box shows again"):
                key("ctrl+Return")
                checks.check(wait_status(app, r"  ·  0 rows affected · \d+\.\d ms$") is not None,
                             f"Control+Enter confirms: {status_text(app)!r}")
                checks.check(wait_for(lambda: alert() is None, timeout=10),
                             "the box closes after Control+Enter")
        checks.check(re.search(r"rows affected", status_text(app) or "") is not None,
                     "the last summary is a statement's")

        if checks.messages:
            print(f"screen kept at {save_failure_screen('confirm-delete')}", file=sys.stderr)
    checks.finish()


if __name__ == "__main__":
    main()
