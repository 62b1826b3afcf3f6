"""Query tabs driven from the keyboard and read through AT-SPI: Control+T opens a tab with its own
text and result, Control+Tab and Control+Shift+Tab switch, Control+Shift+Page Up moves a tab, the
pointer picks one; after a restart on the same folder the tabs are there in their order, and
Control+W closes one.

Run inside harness.sh: query_tabs_test.py PATH/TO/db-client
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click_centre, find, key, park_pointer,  # noqa: E402
                            replace_editor_text, save_failure_screen, save_screen_png, states,
                            status_text, text_of, wait_for, wait_status)
from harness import Failures  # noqa: E402


def query_tabs(app):
    tabs = find(app, name="Query tabs", role=pyatspi.ROLE_PAGE_TAB_LIST)
    if tabs is None:
        return []
    return [tabs.getChildAtIndex(i) for i in range(tabs.childCount)]


def tab_names(app):
    return [t.name for t in query_tabs(app)]


def selected_tab(app):
    for tab in query_tabs(app):
        if pyatspi.STATE_SELECTED in states(tab):
            return tab.name
    return None


def editor_text(app):
    return text_of(find(app, name="SQL query", role=pyatspi.ROLE_TEXT))


def result_rows(app):
    t = find(app, name="Query results", role=pyatspi.ROLE_TABLE)
    return t.queryTable().nRows if t is not None else None


def wait_selected(app, name):
    return wait_for(lambda: selected_tab(app) == name, timeout=15) is not None


def main():
    client = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-query-tabs-ws-")
    sample_sql = None
    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample result is shown")
        sample_sql = editor_text(app)
        checks.check(tab_names(app) == [], "one tab: no tab list")

        key("ctrl+t")
        checks.check(wait_for(lambda: tab_names(app) == ["Query 1", "Query 2"], timeout=15)
                     is not None, f"Control+T opens Query 2; the window lists {tab_names(app)}")
        checks.check(wait_selected(app, "Query 2"), f"the new tab is selected, not "
                     f"{selected_tab(app)!r}")
        checks.check(editor_text(app) == "", f"the new tab's editor is empty, not "
                     f"{editor_text(app)!r}")
        if not checks.check(replace_editor_text(app, "SELECT 7 AS seven") is not None,
                            "the second tab's text is typed"):
            print(f"screen kept at {save_failure_screen('query-tabs-typed')}", file=sys.stderr)
            checks.finish()
        key("ctrl+Return")
        checks.check(wait_for(lambda: result_rows(app) == 1, timeout=15) is not None,
                     f"the second tab's one row, not {result_rows(app)}")

        key("ctrl+Tab")
        checks.check(wait_selected(app, "Query 1"), f"Control+Tab selects Query 1, not "
                     f"{selected_tab(app)!r}")
        checks.check(wait_for(lambda: editor_text(app) == sample_sql, timeout=10) is not None,
                     "the first tab shows its own text")
        checks.check(wait_for(lambda: result_rows(app) == 8, timeout=10) is not None,
                     f"and its own 8 rows, not {result_rows(app)}")

        key("ctrl+shift+Tab")
        checks.check(wait_selected(app, "Query 2"), "Control+Shift+Tab goes back to Query 2")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT 7 AS seven", timeout=10)
                     is not None, f"its text again, not {editor_text(app)!r}")
        key("ctrl+shift+Prior")
        checks.check(wait_for(lambda: tab_names(app) == ["Query 2", "Query 1"], timeout=10)
                     is not None, f"Control+Shift+Page Up moves it first: {tab_names(app)}")
        shot = os.path.join(os.environ.get("DBC_E2E_ARTIFACTS") or tempfile.gettempdir(),
                            "query-tabs.png")
        save_screen_png(shot)
        print(f"query tabs screenshot: {shot}", file=sys.stderr)

        # The pointer picks a tab.
        tabs = query_tabs(app)
        if checks.check(len(tabs) == 2, "two tabs to click"):
            click_centre(tabs[1])
            park_pointer()
            checks.check(wait_selected(app, "Query 1"), f"the click selects Query 1, not "
                         f"{selected_tab(app)!r}")

    with Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app
        checks.check(wait_for(lambda: tab_names(app) == ["Query 2", "Query 1"], timeout=20)
                     is not None, f"after a restart the tabs are kept in order: {tab_names(app)}")
        checks.check(wait_for(lambda: editor_text(app) == sample_sql, timeout=10) is not None,
                     "the first tab's text is shown first")
        # A tab is closed once its statement is over (the sample runs one at start).
        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample result is shown")
        # The keyboard goes to the new window once the user clicks into it.
        editor = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
        if editor is not None:
            click_centre(editor)
            park_pointer()
        key("ctrl+w")
        checks.check(wait_for(lambda: tab_names(app) == [], timeout=10) is not None,
                     f"Control+W closes Query 1, leaving one tab: {tab_names(app)}; "
                     f"status {status_text(app)!r}")
        checks.check(wait_for(lambda: editor_text(app) == "SELECT 7 AS seven", timeout=10)
                     is not None, f"the remaining tab's text, not {editor_text(app)!r}")
    checks.finish()


if __name__ == "__main__":
    main()
