"""The Data tab with the pointer and keys of a user: a header click sorts the whole table on the
server (the first rows are the query tool's ORDER BY), the filter field sends a condition and
refuses a second statement with its reason, and the sort is forgotten on the next table.

Run inside harness.sh: data_tab_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, column_headers, find, key, node,  # noqa: E402
                            park_pointer, query_tool_csv, save_failure_screen, table_cell,
                            type_keys, wait_for)
from harness import Failures  # noqa: E402


def strip(app):
    t = find(app, name="Table rows", role=pyatspi.ROLE_TABLE)
    return t.description if t is not None else None


def wait_strip(app, expected):
    return wait_for(lambda: strip(app) == expected, timeout=15)


def column(app, index, count):
    return [table_cell(app, "Table rows", r, index) for r in range(count)]


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    total = int(query_tool_csv(query_tool, "SELECT COUNT(*) FROM tracks")[1][0])
    first = min(total, 100)
    by_duration = [r[0] for r in query_tool_csv(
        query_tool, "SELECT track_id FROM tracks ORDER BY duration_ms DESC, track_id DESC "
        f"LIMIT {first}")[1:]]
    filtered = int(query_tool_csv(
        query_tool, "SELECT COUNT(*) FROM tracks WHERE duration_ms > 250000")[1][0])
    workspace = tempfile.mkdtemp(prefix="dbc-data-tab-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        click_centre(node(app, "Data", pyatspi.ROLE_PAGE_TAB))
        click_centre(node(app, "tracks", pred=lambda n: n.description == "Table"))
        park_pointer()
        plain = f"main.tracks   ·   rows 1–{first} of {total}"
        checks.check(wait_strip(app, plain), f"the strip reads {strip(app)!r}, not {plain!r}")

        # Two clicks on duration_ms: descending over the whole table, as the server orders it.
        for clicks in (1, 2):
            header = next((h for h in column_headers(app, "Table rows")
                           if h.name == "duration_ms"), None)
            if not checks.check(header is not None, "the duration_ms header"):
                break
            click_centre(header)
            park_pointer()
            mark = "▲" if clicks == 1 else "▼"
            expected = f"{plain}   ·   sorted by duration_ms {mark}"
            checks.check(wait_strip(app, expected), f"after {clicks} click(s) the strip reads "
                         f"{strip(app)!r}, not {expected!r}")
        shown = wait_for(lambda: (lambda ids: ids if ids == by_duration else None)(
            column(app, 0, first)), timeout=10)
        checks.check(shown is not None, "the rows are the server's ORDER BY duration_ms DESC: "
                     f"{column(app, 0, 5)} against {by_duration[:5]}")

        # The filter field: click, type, Enter.
        field = node(app, "Filter")
        if checks.check(field is not None, "the Filter field"):
            click_centre(field)
            type_keys("duration_ms > 250000")
            key("Return")
            expected = (f"main.tracks   ·   rows 1–{min(filtered, 100)} of {filtered}   ·   "
                        "sorted by duration_ms ▼   ·   filtered")
            checks.check(wait_strip(app, expected),
                         f"the filtered strip reads {strip(app)!r}, not {expected!r}")
            key("ctrl+a")
            type_keys("1 = 1; DELETE FROM tracks")
            key("Return")
            reason = "A filter is one condition: it cannot hold “;”."
            refused = wait_for(lambda: (lambda f: f is not None and f.description == reason)(
                find(app, name="Filter")), timeout=10)
            checks.check(refused, "the refused filter says why: "
                         f"{find(app, name='Filter').description!r}")
            checks.check(strip(app) == expected, "the rows stay as they were")

        # Another table: no sort, no filter.
        click_centre(node(app, "albums", pred=lambda n: n.description == "Table"))
        park_pointer()
        checks.check(wait_for(lambda: (strip(app) or "").startswith("main.albums") and
                              "sorted" not in strip(app) and "filtered" not in strip(app),
                              timeout=15), f"the next table's strip reads {strip(app)!r}")
        if checks.messages:
            print(f"screen kept at {save_failure_screen('data-tab')}", file=sys.stderr)
    total_after = int(query_tool_csv(query_tool, "SELECT COUNT(*) FROM tracks")[1][0])
    checks.check(total_after == total, "no row was deleted")
    checks.finish()


if __name__ == "__main__":
    main()
