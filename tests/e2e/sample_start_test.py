"""The sample start as a user meets it: the window opens connected to "Sample · chinook" with
the sample query's result on screen; the pill, the tree and the result read back through
AT-SPI, and the screen's regions show the theme's sidebar, toolbar and grid colours.

Run inside harness.sh: sample_start_test.py PATH/TO/db-client PATH/TO/db-client-query
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, close_to, extents, find, find_all, mix, node,  # noqa: E402
                            over, park_pointer, query_tool_csv, save_failure_screen,
                            screen_pixel, show, states, text_of, theme_colours, wait_for,
                            wait_status)
from harness import Failures  # noqa: E402

SAMPLE_RELATIONS = ["track_catalog", "albums", "artists", "customers", "genres", "invoices",
                    "tracks"]


def main():
    client, query_tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-sample-start-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        park_pointer()

        # The sample connection is the active, connected one; the other two are listed idle.
        sample = node(app, "Sample · chinook", pyatspi.ROLE_PUSH_BUTTON)
        if not checks.check(sample is not None, "the connection list shows Sample · chinook"):
            checks.finish()
        checks.check(sample.description == "in-memory", f"its subtitle {sample.description!r}")
        checks.check(pyatspi.STATE_SELECTED in states(sample), "Sample · chinook is the active one")
        others = [node(app, name, pyatspi.ROLE_PUSH_BUTTON, timeout=5)
                  for name in ("Analytics · prod", "Shop · staging")]
        checks.check(all(n is not None for n in others), "the two server connections are listed")
        run = node(app, "Run query", pyatspi.ROLE_PUSH_BUTTON)
        checks.check(run is not None and pyatspi.STATE_ENABLED in states(run),
                     "Run query is enabled, which it is only on a live connection")

        # The schema tree lists the sample's relations under "main".
        schema = node(app, "Schema", pyatspi.ROLE_TREE)
        if checks.check(schema is not None, "the schema tree"):
            names = wait_for(lambda: [n.name for n in find_all(
                schema, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL)] or None)
            checks.check(names == ["main"] + SAMPLE_RELATIONS, f"schema tree rows {names}")

        # The pill: connection, engine, relation count and the sample query's summary.
        pill = wait_status(app, r"rows · ")
        checks.check(pill is not None and re.fullmatch(
            r"Sample · chinook  ·  SQLite  ·  7 tables  ·  8 rows · \d+\.\d ms", pill),
            f"pill text {pill!r}")

        # The result on screen is the sample query's, cell for cell as the query tool reads it.
        editor = node(app, "SQL query", pyatspi.ROLE_TEXT)
        sql = text_of(editor) if editor is not None else ""
        checks.check(sql.startswith("SELECT al.title AS album"), f"the editor holds {sql[:40]!r}")
        expected = query_tool_csv(query_tool, sql)
        results = node(app, "Query results", pyatspi.ROLE_TABLE)
        if checks.check(results is not None, "the query results table"):
            table = results.queryTable()
            header = [table.getColumnDescription(c) for c in range(table.nColumns)]
            checks.check(header == expected[0], f"result columns {header} against {expected[0]}")
            shown = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
                     for r in range(table.nRows)]
            checks.check(shown == expected[1:], f"result rows {shown} against {expected[1:]}")

        # Pixels: the window's regions in the theme's colours, away from any text.
        theme = theme_colours()
        black = (0, 0, 0)
        panel = theme["panel"]
        expected_colours = {
            "sidebar ground": mix(panel, black, 0.08),
            "toolbar": panel,
            "grid ground": panel,
            "grid header": mix(theme["window"], black, 0.10),
            "grid stripe": over(theme["ink"], 8, panel),
            "connected dot": theme["success"],
            "idle server dot": theme["warning"],
        }
        points = {}
        navigator = node(app, "Database navigator")
        if navigator is not None:
            x, y, w, h = extents(navigator)
            points["sidebar ground"] = (x + w // 2, y + h - 30)
        toolbar = node(app, "Query tools", pyatspi.ROLE_TOOL_BAR)
        snippets = node(app, "SQL snippets")
        if toolbar is not None and snippets is not None:
            tx, ty, tw, th = extents(toolbar)
            sx, _, sw, _ = extents(snippets)
            points["toolbar"] = ((sx + sw + tx + tw) // 2, ty + th // 2)
        if results is not None:
            gx, gy, gw, gh = extents(results)
            # Right of the columns and below the rows, clear of the pill in the corner.
            points["grid ground"] = (gx + gw - 30, gy + gh // 2)
            columns = find(results, name="Columns", role=pyatspi.ROLE_TABLE_ROW)
            if columns is not None:
                _, cy, _, ch = extents(columns)
                points["grid header"] = (gx + gw - 30, cy + ch // 2)
            second = find(results, name="Row 2", role=pyatspi.ROLE_TABLE_ROW)
            if second is not None:
                rx, ry, _, rh = extents(second)
                points["grid stripe"] = (rx + 3, ry + rh // 2)
        bx, by, bw, _ = extents(sample)
        points["connected dot"] = (bx + bw - 12, by + 12)
        if others[0] is not None:
            ox, oy, ow, _ = extents(others[0])
            points["idle server dot"] = (ox + ow - 12, oy + 12)
        for region, colour in expected_colours.items():
            if not checks.check(region in points, f"found where the {region} is drawn"):
                continue
            x, y = points[region]
            seen = wait_for(lambda: (lambda p: p if close_to(p, colour) else None)(
                screen_pixel(x, y)), timeout=5) or screen_pixel(x, y)
            checks.check(close_to(seen, colour),
                         f"{region} at ({x}, {y}) is {show(seen)}, the theme gives {show(colour)}")

        if checks.messages:
            print(f"screen kept at {save_failure_screen('sample-start')}", file=sys.stderr)
    checks.finish()


if __name__ == "__main__":
    main()
