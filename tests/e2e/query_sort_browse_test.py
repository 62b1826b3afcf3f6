"""A query typed and run from the keyboard, its result sorted by clicking a column header, and a
table browsed on the Data tab, all with the pointer and keys of a user.

Run inside harness.sh: query_sort_browse_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, column_headers, find, key, node,  # noqa: E402
                            park_pointer, query_tool_csv, replace_editor_text,
                            save_failure_screen, states, table_cell, wait_for, wait_status)
from harness import Failures  # noqa: E402

QUERY = "SELECT track_id, name, duration_ms FROM tracks WHERE duration_ms > 250000 " \
        "ORDER BY track_id"


def result_rows(app, table_name):
    t = find(app, name=table_name, role=pyatspi.ROLE_TABLE)
    if t is None:
        return None
    table = t.queryTable()
    return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
            for r in range(table.nRows)]


def header_state(app, column):
    """The description (the sort mark) of the header of `column`."""
    headers = column_headers(app, "Query results")
    return headers[column].description if column < len(headers) else None


def click_header(app, name):
    headers = column_headers(app, "Query results")
    for h in headers:
        if h.name == name:
            click_centre(h)
            return True
    return False


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    expected = query_tool_csv(query_tool, QUERY)
    columns, rows = expected[0], expected[1:]
    track_count = int(query_tool_csv(query_tool, "SELECT COUNT(*) FROM tracks")[1][0])
    workspace = tempfile.mkdtemp(prefix="dbc-query-sort-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample result is shown")

        # Click into the editor, select everything, type the query, Control+Enter.
        if not checks.check(replace_editor_text(app, QUERY) is not None,
                            "the typed query is in the editor"):
            print(f"screen kept at {save_failure_screen('query-typed')}", file=sys.stderr)
            checks.finish()
        key("ctrl+Return")
        summary = rf"  ·  {len(rows)} rows · \d+\.\d ms$"
        pill = wait_status(app, summary)
        checks.check(pill is not None, f"the new summary ({len(rows)} rows) in the pill; "
                     f"it reads {find(app, role=pyatspi.ROLE_STATUS_BAR).name!r}")
        shown = wait_for(lambda: (lambda r: r if r == rows else None)(
            result_rows(app, "Query results")), timeout=10)
        checks.check(shown is not None, f"the result rows {result_rows(app, 'Query results')} "
                     f"against the query tool's {rows}")

        # Sort by duration: one click ascending, a second descending; the rows follow.
        duration = columns.index("duration_ms")
        park_pointer()
        by_duration = sorted(rows, key=lambda r: int(r[duration]))
        for clicks, mark, order in ((1, "Sorted ascending", by_duration),
                                    (2, "Sorted descending", list(reversed(by_duration)))):
            if not checks.check(click_header(app, "duration_ms"), "the duration_ms header"):
                break
            park_pointer()
            sorted_mark = wait_for(lambda: header_state(app, duration) == mark, timeout=10)
            checks.check(sorted_mark, f"after {clicks} click(s) the header says {mark!r}, not "
                         f"{header_state(app, duration)!r}")
            first = wait_for(lambda: (lambda row: row if row == order[0] else None)(
                [table_cell(app, "Query results", 0, c) for c in range(len(columns))]),
                timeout=10)
            checks.check(first is not None, f"after {clicks} click(s) the first row is "
                         f"{order[0]}, not "
                         f"{[table_cell(app, 'Query results', 0, c) for c in range(3)]}")
            others = [h.description for i, h in enumerate(column_headers(app, "Query results"))
                      if i != duration]
            checks.check(all(not d for d in others), f"other headers carry no mark: {others}")
        checks.check(result_rows(app, "Query results") == list(reversed(by_duration)),
                     "every row follows the descending sort")

        # The Data tab, then "tracks" in the schema tree: the strip names the rows shown.
        data_tab = node(app, "Data", pyatspi.ROLE_PAGE_TAB)
        if checks.check(data_tab is not None, "the Data tab"):
            click_centre(data_tab)
            checks.check(wait_for(lambda: pyatspi.STATE_SELECTED in states(
                find(app, name="Data", role=pyatspi.ROLE_PAGE_TAB)), timeout=10),
                "a click selects the Data tab")
        tracks = node(app, "tracks", pred=lambda n: n.description == "Table")
        if checks.check(tracks is not None, "tracks in the schema tree"):
            click_centre(tracks)
            park_pointer()
            strip = f"main.tracks   ·   rows 1–{min(track_count, 100)} of {track_count}"
            rows_table = wait_for(lambda: (lambda t: t if t is not None and
                                           t.description == strip else None)(
                find(app, name="Table rows", role=pyatspi.ROLE_TABLE)), timeout=15)
            seen = find(app, name="Table rows", role=pyatspi.ROLE_TABLE)
            checks.check(rows_table is not None,
                         f"the Data strip reads {seen.description if seen else None!r}, "
                         f"expected {strip!r}")
            checks.check(table_cell(app, "Table rows", 0, 0) == "1",
                         "the browsed rows start at track 1")
            checks.check(re.search(r"Sorted", " ".join(
                h.description for h in column_headers(app, "Table rows"))) is None,
                "the browsed rows are not sorted")

        if checks.messages:
            print(f"screen kept at {save_failure_screen('query-sort-browse')}", file=sys.stderr)
    checks.finish()


if __name__ == "__main__":
    main()
