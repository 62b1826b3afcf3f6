"""A script run from the keyboard (Control+Shift+Enter): its results appear as page tabs under
the editor, read and switched through AT-SPI, the pointer and the keys; then Control+E shows the
plan of the statement under the caret as an accessible tree.

Run inside harness.sh: result_tabs_test.py PATH/TO/db-client
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, find, find_all, key, node,  # noqa: E402
                            park_pointer, replace_editor_text, save_failure_screen,
                            save_screen_png, states, wait_for, wait_status)
from harness import Failures  # noqa: E402

SCRIPT = ("SELECT name FROM artists ORDER BY artist_id LIMIT 4; SELECT 7 AS seven; "
          "SELECT title FROM albums ORDER BY album_id LIMIT 2")
LABELS = ["Result 1 · 4 rows", "Result 2 · 1 rows", "Result 3 · 2 rows"]


def page_tabs(app):
    tabs = find(app, name="Results", role=pyatspi.ROLE_PAGE_TAB_LIST)
    if tabs is None:
        return []
    return [tabs.getChildAtIndex(i) for i in range(tabs.childCount)]


def selected_tab(app):
    for tab in page_tabs(app):
        if pyatspi.STATE_SELECTED in states(tab):
            return tab.name
    return None


def result_row_count(app):
    t = find(app, name="Query results", role=pyatspi.ROLE_TABLE)
    return t.queryTable().nRows if t is not None else None


def main():
    client = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-result-tabs-ws-")
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample result is shown")
        if not checks.check(replace_editor_text(app, SCRIPT) is not None, "the script is typed"):
            print(f"screen kept at {save_failure_screen('result-tabs-typed')}", file=sys.stderr)
            checks.finish()
        key("ctrl+shift+Return")
        listed = wait_for(lambda: (lambda names: names if names == LABELS else None)(
            [t.name for t in page_tabs(app)]), timeout=20)
        checks.check(listed is not None, f"three page tabs {LABELS}; the window lists "
                     f"{[t.name for t in page_tabs(app)]}")
        checks.check(selected_tab(app) == LABELS[2], f"the last result is the selected tab, "
                     f"not {selected_tab(app)!r}")
        checks.check(wait_for(lambda: result_row_count(app) == 2, timeout=10) is not None,
                     f"the last result's 2 rows in the table, not {result_row_count(app)}")
        shot = os.path.join(os.environ.get("DBC_E2E_ARTIFACTS") or tempfile.gettempdir(),
                            "result-tabs.png")
        save_screen_png(shot)
        print(f"result tabs screenshot: {shot}", file=sys.stderr)

        # The pointer on the first tab shows its four rows.
        tabs = page_tabs(app)
        if checks.check(len(tabs) == 3, "three tabs to click"):
            click_centre(tabs[0])
            park_pointer()
            checks.check(wait_for(lambda: selected_tab(app) == LABELS[0], timeout=10) is not None,
                         f"the first tab selected after its click, not {selected_tab(app)!r}")
            checks.check(wait_for(lambda: result_row_count(app) == 4, timeout=10) is not None,
                         f"the first result's 4 rows, not {result_row_count(app)}")

        # From the results, Control+Page Down goes to the next result.
        table = find(app, name="Query results", role=pyatspi.ROLE_TABLE)
        if checks.check(table is not None, "the result table"):
            cells = find_all(table, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL)
            if checks.check(len(cells) > 0, "a cell to click"):
                click_centre(cells[0])
                park_pointer()
                key("ctrl+Next")
                checks.check(wait_for(lambda: selected_tab(app) == LABELS[1], timeout=10)
                             is not None,
                             f"Control+Page Down selects {LABELS[1]!r}, not {selected_tab(app)!r}")
                checks.check(wait_for(lambda: result_row_count(app) == 1, timeout=10) is not None,
                             f"the second result's one row, not {result_row_count(app)}")

        # Control+E: the plan of the statement under the caret, as a tree of steps.
        if checks.check(replace_editor_text(
                app, "SELECT name FROM artists WHERE artist_id = 3") is not None,
                "the statement to explain is typed"):
            key("ctrl+e")
            tree = node(app, "Query plan", pyatspi.ROLE_TREE, timeout=20)
            if checks.check(tree is not None, "the plan tree"):
                items = [tree.getChildAtIndex(i) for i in range(tree.childCount)]
                # Qt's bridge gives a tree item the role "table cell".
                item_roles = (pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_TABLE_CELL)
                checks.check(any(i.getRole() in item_roles and
                                 i.name.startswith("SEARCH on artists") for i in items),
                             f"a tree item searching artists, among "
                             f"{[(i.name, i.getRoleName()) for i in items]}")
                checks.check(page_tabs(app) == [], "one result again: no result tabs")
                plan_shot = shot.replace("result-tabs.png", "result-tabs-plan.png")
                save_screen_png(plan_shot)
                print(f"plan screenshot: {plan_shot}", file=sys.stderr)
    checks.finish()


if __name__ == "__main__":
    main()
