"""The gallery's accessibility tree read by a real AT-SPI client, and acted on.

Run inside harness.sh: gallery_a11y_test.py PATH/TO/dbc-gallery
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from harness import Failures, Program, click_node, do_action, extents, find, find_all  # noqa: E402
from harness import key, save_screen_png, screen_pixel, states, wait_for, xdotool  # noqa: E402


def status_named(app, text):
    return wait_for(lambda: find(app, name=text, role=pyatspi.ROLE_STATUS_BAR), timeout=10)


def main():
    gallery = sys.argv[1]
    checks = Failures()
    workspace = tempfile.mkdtemp(prefix="dbc-gallery-ws-")
    with Program([gallery, "--workspace", workspace, "--size", "960x640"],
                 "so.vask.db-client.gallery") as program:
        app = program.app
        window = wait_for(lambda: find(app, name="Widget gallery"))
        checks.check(window is not None, "the window is named after the root node")
        if window is None:
            checks.finish()
        checks.check(window.description == "Every widget of the toolkit",
                     f"root description: {window.description!r}")

        # Wait for the first frame's tree.
        run = wait_for(lambda: find(app, name="Run", role=pyatspi.ROLE_PUSH_BUTTON))
        checks.check(run is not None, "the Run button is listed as a push button")
        for name in ["Cancel", "Delete", "Add something", "Sample · chinook"]:
            checks.check(find(app, name=name, role=pyatspi.ROLE_PUSH_BUTTON) is not None,
                         f"button {name!r} is listed")
        delete = find(app, name="Delete")
        checks.check(delete is not None and
                     delete.description == "Removes nothing; it is a demonstration",
                     "the hint becomes the description")
        row = find(app, name="Sample · chinook")
        checks.check(row is not None and row.description == "localhost · demo",
                     "row subtitle is its description")
        items = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_LIST_ITEM)
        checks.check(len(items) == 3, f"three list items, found {len(items)}")
        if items:
            checks.check(pyatspi.STATE_SELECTED in states(items[0]), "the first row is selected")
        menu_items = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM)
        checks.check([m.name for m in menu_items] ==
                     ["Increase query height", "Decrease query height",
                      "Reset automatic query height"],
                     f"menu items in order: {[m.name for m in menu_items]}")
        if menu_items:
            checks.check(pyatspi.STATE_FOCUSED in states(menu_items[0]),
                         "the menu's first item has focus")
        notes = find(app, name="Notes")
        checks.check(notes is not None and pyatspi.STATE_MULTI_LINE in states(notes),
                     "the notes input is multi-line")
        if notes is not None:
            text = notes.queryText()
            checks.check(text.getText(0, -1).startswith("Notes typed"), "the input's text")
        checks.check(status_named(app, "Ready · gallery") is not None, "the status node")

        # Bounds: the window-relative rectangle lands on screen where the pixels are.
        if run is not None:
            x, y, w, h = extents(run)
            checks.check((w, h) == (100, 32), f"Run button size {w}x{h}")
            wx, wy, _, _ = program.window_extents()
            checks.check((x - wx, y - wy) == (356, 70), f"Run button at {x - wx},{y - wy}")
            r, g, b = screen_pixel(x + 7, y + 7)
            checks.check(abs(r - 0x25) < 8 and abs(g - 0x63) < 8 and abs(b - 0xEB) < 8,
                         f"accent pixel under the Run button, got {(r, g, b)}")

        # Activating through AT-SPI arrives as a semantic action.
        if run is not None:
            do_action(run, "press")
            checks.check(status_named(app, "Pressed Run") is not None,
                         "pressing Run through AT-SPI changes the status")

        # Asking for focus.
        if notes is not None:
            notes.queryComponent().grabFocus()
            checks.check(status_named(app, "Notes focused") is not None,
                         "grabbing focus through AT-SPI arrives as a focus request")

        # Setting a text input's contents.
        if notes is not None:
            notes.queryEditableText().setTextContents("hello from pyatspi")
            checks.check(status_named(app, "Notes changed") is not None, "the value arrived")
            checks.check(wait_for(lambda: find(app, name="Notes").queryText().getText(0, -1)
                                  == "hello from pyatspi", timeout=10),
                         "the input shows the new value")

        # Real pointer input through the X server.
        if delete is not None:
            click_node(delete)
            checks.check(status_named(app, "Pressed Delete") is not None,
                         "a click on Delete reaches the widget")

        # Real keys: the menu has keyboard focus.
        wid = wait_for(lambda: os.popen("xdotool search --sync --name 'Widget gallery'")
                       .read().split())
        if wid:
            xdotool("windowfocus", "--sync", wid[0])
        key("Down")
        key("Return")
        checks.check(status_named(app, "Chose Decrease query height") is not None,
                     "Down then Enter chooses the second menu item")
        shot = os.environ.get("DBC_E2E_SCREENSHOT")
        if shot:
            save_screen_png(shot, program.window_extents())
    checks.finish()


if __name__ == "__main__":
    main()
