"""The window with Orca listening, driven by the keyboard alone: what a person who cannot see the
screen hears. Orca runs headless (no speech server) and logs every utterance; the checks read
those lines, never the accessibility tree alone.

The walk: the window is spoken as the frame "Database Client"; the editor is reached and typed
into; Control+Enter runs the query and its summary is spoken; a DELETE waits in the confirmation
box, which is spoken with its title, and Escape gives focus back to the editor; the command
palette is spoken with its input, and arrowing speaks the selected result; the connection dialog
is spoken with its title; a query that never ends is cancelled with Control+Period while Orca
listens, and the cancellation is spoken.

Run inside harness.sh: screen_reader_test.py PATH/TO/db-client
With DBC_ORCA_TRANSCRIPT=FILE, Orca's transcript of the walk is written there too.
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click, find, key, save_failure_screen, type_keys,  # noqa: E402
                            wait_for)
from harness import Failures, extents, screen_pixel, states  # noqa: E402
from orca_listener import Orca  # noqa: E402

QUERY = "SELECT name FROM artists LIMIT 3"
DELETE = "DELETE FROM invoices"
# A plain SELECT (no confirmation) over 15^9 rows of the sample: it runs until cancelled.
ENDLESS = ("SELECT count(*)FROM tracks a,tracks b,tracks c,tracks d,tracks e,tracks f,tracks g,"
           "tracks h,tracks i")
EDITOR = "SQL query"


def main():
    client = sys.argv[1]
    checks = Failures()
    folder = tempfile.mkdtemp(prefix="dbc-orca-")
    workspace = tempfile.mkdtemp(prefix="dbc-orca-ws-")
    with Orca(folder) as orca, \
            Window([client, "--workspace", workspace, "--size", "1280x800"]) as window:
        app = window.app

        # Orca may fall behind on a loaded machine: it answers late, not never.
        def hears(pattern, since, what, timeout=45):
            said = orca.wait_said(pattern, since, timeout)
            return checks.check(said is not None,
                                f"{what}: Orca said {orca.said_since(since)!r}, not /{pattern}/")

        def editor_focused():
            node = find(app, name=EDITOR, role=pyatspi.ROLE_TEXT)
            return node is not None and pyatspi.STATE_FOCUSED in states(node)

        def editor_text():
            node = find(app, name=EDITOR, role=pyatspi.ROLE_TEXT)
            return node.queryText().getText(0, -1) if node else None

        def replace_text(text):
            """Selects the editor's text and types `text` over it, keys only."""
            key("ctrl+a")
            type_keys(text, 40)
            return wait_for(lambda: editor_text() == text, timeout=15)

        # 1. The window is a frame named "Database Client".
        hears(r"Database Client", 0, "the window is spoken when it becomes active", timeout=40)
        frame = find(app, role=pyatspi.ROLE_FRAME)
        checks.check(frame is not None and frame.name == "Database Client",
                     "the window is a frame named Database Client")

        # 2. The editor, reached with Tab (or holding focus from the start).
        mark = orca.mark()
        for _ in range(20):
            if editor_focused():
                break
            key("Tab")
            wait_for(editor_focused, timeout=1)
        if not checks.check(editor_focused(), "the keyboard reaches the editor with Tab"):
            print("screen: " + save_failure_screen("orca-editor"), file=sys.stderr)
            # Failed already; the pointer puts the editor in focus so that the rest of the walk
            # still reports what it hears.
            node = find(app, name=EDITOR, role=pyatspi.ROLE_TEXT)
            if node is None:
                checks.finish()
            x, y, w, h = extents(node)
            click(x + 40, y + 20)
            wait_for(editor_focused, timeout=5)
        hears(re.escape(EDITOR), 0, "the editor is spoken by name when it has focus")

        # Typing: each character is spoken once (one text object; Orca echoes the key and skips
        # the insertion it already told).
        mark = orca.mark()
        if checks.check(replace_text(QUERY), "the query is typed"):
            hears(r"^3$", mark, "the last typed character is echoed", timeout=60)
            typed = orca.said_since(mark)
            checks.check(typed.count("3") == 1, f"a typed character is spoken once: {typed!r}")

        # 3. Control+Enter runs it; the summary is announced.
        mark = orca.mark()
        key("ctrl+Return")
        hears(r"3 rows, [0-9.]+ ms", mark, "the result's summary is announced")

        # 4. A DELETE waits in the box: spoken with its title; Escape returns to the editor.
        if checks.check(replace_text(DELETE), "the DELETE is typed"):
            mark = orca.mark()
            key("ctrl+Return")
            hears(r"Run destructive statement\?", mark, "the confirmation box is spoken")
            mark = orca.mark()
            key("Escape")
            hears(re.escape(EDITOR), mark, "focus goes back to the editor when the box closes")
            checks.check(wait_for(editor_focused, timeout=5), "the editor holds focus again")

        # 5. The palette: its dialog and input, then the result arrowed to.
        mark = orca.mark()
        key("ctrl+k")
        hears(r"Command palette", mark, "the palette is spoken when it opens")
        type_keys("tracks", 40)
        time.sleep(0.5)
        mark = orca.mark()
        key("Down")

        def selected_item():
            items = find(app, name="Results", role=pyatspi.ROLE_LIST)
            if items is None:
                return None
            for i in range(items.childCount):
                item = items.getChildAtIndex(i)
                if pyatspi.STATE_SELECTED in states(item):
                    return item.name
            return None

        name = wait_for(selected_item, timeout=5)
        if checks.check(name is not None, "a palette result is selected"):
            hears(re.escape(name), mark, "the selected palette result is spoken")
        mark = orca.mark()
        key("Escape")
        hears(re.escape(EDITOR), mark, "focus goes back to the editor when the palette closes")

        # 6. The connection dialog, spoken with its title.
        mark = orca.mark()
        key("ctrl+n")
        hears(r"New database connection dialog", mark, "the connection dialog is spoken")
        key("Escape")
        checks.check(wait_for(editor_focused, timeout=5), "the editor holds focus after the dialog")

        # 7. A query that never ends, cancelled with Control+Period while Orca listens.
        if checks.check(replace_text(ENDLESS), "the endless query is typed"):
            key("ctrl+Return")
            running = wait_for(lambda: find(app, name="Cancel query"), timeout=10)
            if checks.check(running is not None, "the query runs"):
                # The button is watched on the screen, not through AT-SPI, whose walks of the
                # tree would add their own time to the figure.
                x, y, w, h = extents(running)
                points = [(x + w * i // 8, y + h // 2) for i in range(1, 8)]
                time.sleep(2.0)
                shown = [screen_pixel(*p) for p in points]
                mark = orca.mark()
                pressed = time.monotonic()
                key("ctrl+period")
                gone = wait_for(lambda: [screen_pixel(*p) for p in points] != shown, timeout=30,
                                interval=0.005)
                took = time.monotonic() - pressed
                checks.check(gone and wait_for(lambda: find(app, name="Cancel query") is None,
                                               timeout=10),
                             "Control+Period cancels the query")
                print(f"Control+Period to the Cancel button gone from the screen: {took:.3f} s")
                # Orca may still be echoing the typed query: it hears the cancellation after that.
                hears(r"Query cancelled", mark, "the cancellation is announced", timeout=120)

        transcript = orca.spoken()
    print("Orca's transcript:")
    for line in transcript:
        print("  " + line)
    if os.environ.get("DBC_ORCA_TRANSCRIPT"):
        with open(os.environ["DBC_ORCA_TRANSCRIPT"], "w", encoding="utf-8") as f:
            f.write("\n".join(transcript) + "\n")
    checks.finish()


if __name__ == "__main__":
    main()
