"""The window follows the desktop: its colour scheme from the desktop portal (dark at start,
light when the desktop says so), zoom with Control+plus/minus/0 kept per user under
$XDG_STATE_HOME and applied to the whole window, F1's list of shortcuts, Control+Q quitting,
Control+W asking to commit or roll back first while a transaction is open, and a damaged
workspace file told in the window as a notice that Escape dismisses.

Run inside harness.sh: desktop_habits_test.py PATH/TO/db-client PATH/TO/db-client-workspace
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click, extents, find, key, node,  # noqa: E402
                            replace_editor_text, save_failure_screen, wait_for, wait_status)
from harness import Failures, screen_pixel  # noqa: E402

APP_ID = "so.vask.db-client"
HERE = os.path.dirname(os.path.abspath(__file__))


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


def start_portal(scheme):
    portal = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"), scheme],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if portal.stdout.readline().strip() != "ready":
        raise SystemExit("the stand-in portal did not start")
    return portal


def stop_portal(portal):
    portal.stdin.close()
    try:
        portal.wait(timeout=5)
    except subprocess.TimeoutExpired:
        portal.kill()
        portal.wait()


def focus(window):
    """Clicks the window's header band (no control there) so that keys reach it."""
    x, y, w, h = extents(window.app.getChildAtIndex(0))
    click(x + w - 40, y + 10)


def run_button_width(app):
    run = find(app, name="Run query", role=pyatspi.ROLE_PUSH_BUTTON)
    return extents(run)[2] if run is not None else None


def zoom_file(state):
    path = os.path.join(state, APP_ID, "zoom")
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def workspace_tool(tool, folder, *args):
    return subprocess.run([tool, folder, *args], capture_output=True, text=True)


def main():
    client, tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    base = tempfile.mkdtemp(prefix="dbc-desktop-")
    state = os.path.join(base, "state")
    env = {"XDG_STATE_HOME": state}

    portal = start_portal("dark")
    try:
        with Window([client, "--workspace", os.path.join(base, "ws"), "--size", "1000x700"],
                    env=env) as window:
            app = window.app
            checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample is shown")
            x, y, w, h = extents(app.getChildAtIndex(0))

            # The band under the grid is the window's own ground.
            def ground():
                return screen_pixel(x + int(w * 0.6), y + h - 5)

            checks.check(wait_for(lambda: luminance(ground()) < 60, timeout=10),
                         f"the desktop prefers dark: the window is dark, not {ground()}")
            portal.stdin.write("light\n")
            portal.stdin.flush()
            checks.check(wait_for(lambda: luminance(ground()) > 200, timeout=10),
                         f"the desktop turned light: so does the window, not {ground()}")

            # Zoom: kept per user, in a private file, applied to the whole window.
            focus(window)
            before = run_button_width(app)
            key("ctrl+plus")
            checks.check(wait_for(lambda: zoom_file(state) == "1.1", timeout=10),
                         f"Control+plus keeps 110 %: {zoom_file(state)!r}")
            grown = wait_for(lambda: (lambda v: v if v and before and v > before else None)(
                run_button_width(app)), timeout=10)
            checks.check(grown is not None and abs(grown - before * 1.1) <= 2,
                         f"the Run button grows with the zoom: {before} → {grown}")
            folder = os.path.join(state, APP_ID)
            checks.check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700,
                         "the state folder is private")
            checks.check(stat.S_IMODE(os.stat(os.path.join(folder, "zoom")).st_mode) == 0o600,
                         "the zoom file is private")
            checks.check(not os.path.exists(os.path.join(base, "ws", "zoom")),
                         "nothing of the zoom lands in the workspace folder")
            key("ctrl+minus")
            key("ctrl+minus")
            checks.check(wait_for(lambda: zoom_file(state) == "0.9", timeout=10),
                         f"Control+minus twice: 90 %, kept {zoom_file(state)!r}")
            key("ctrl+plus")
            key("ctrl+plus")
            checks.check(wait_for(lambda: zoom_file(state) == "1.1", timeout=10),
                         "back to 110 %")

            # F1: the shortcuts, as a dialog with its title; Escape closes it.
            key("F1")
            listing = node(app, "Keyboard shortcuts", pyatspi.ROLE_DIALOG, timeout=10)
            if checks.check(listing is not None, "F1 shows the keyboard shortcuts"):
                names = [listing.getChildAtIndex(0).getChildAtIndex(i).name
                         for i in range(listing.getChildAtIndex(0).childCount)]
                checks.check("Ctrl+↵: Run the query (or the held statement)" in names,
                             f"the list names Control+Enter the Linux way: {names}")
            key("Escape")
            checks.check(wait_for(lambda: find(app, name="Keyboard shortcuts",
                                               role=pyatspi.ROLE_DIALOG) is None, timeout=10),
                         "Escape closes the shortcuts")

            # Control+W while a transaction is open asks first.
            if checks.check(replace_editor_text(app, "BEGIN") is not None, "BEGIN is typed"):
                key("ctrl+Return")
                checks.check(wait_status(app, r"rows affected") is not None, "BEGIN ran")
                key("ctrl+w")
                title = "This connection has an open transaction"
                question = node(app, title, pyatspi.ROLE_DIALOG, timeout=10)
                if checks.check(question is not None, "Control+W asks about the transaction"):
                    checks.check("not committed" in (question.description or ""),
                                 f"it says why: {question.description!r}")
                    key("Escape")
                    checks.check(wait_for(lambda: find(app, name=title,
                                                       role=pyatspi.ROLE_DIALOG) is None,
                                          timeout=10), "Escape keeps the window")
                    checks.check(window.process.poll() is None, "the window is still open")
                    key("ctrl+w")
                    node(app, title, pyatspi.ROLE_DIALOG, timeout=10)
                    # From Cancel, Tab reaches Commit: committed, the window closes.
                    key("Tab")
                    key("Return")
                    checks.check(wait_for(lambda: window.process.poll() is not None,
                                          timeout=15), "Commit closes the window")
                    checks.check(window.process.returncode == 0,
                                 f"and exits cleanly: {window.process.returncode}")
            if window.process.poll() is None:
                print(f"screen kept at {save_failure_screen('desktop-close')}", file=sys.stderr)
    finally:
        stop_portal(portal)

    # Without a portal the window is light; the kept zoom applies from the start; Control+Q
    # quits at once when nothing is open.
    with Window([client, "--workspace", os.path.join(base, "ws"), "--size", "1000x700"],
                env=env) as window:
        app = window.app
        checks.check(wait_status(app, r"  ·  8 rows · ") is not None, "the sample is shown again")
        x, y, w, h = extents(app.getChildAtIndex(0))
        checks.check(wait_for(lambda: luminance(screen_pixel(x + int(w * 0.6), y + h - 5)) > 200,
                              timeout=10), "no portal: light")
        width = run_button_width(app)
        checks.check(width is not None and width >= 150 * 1.1 - 2,
                     f"the kept zoom applies from the start: Run is {width} wide")
        focus(window)
        key("ctrl+q")
        checks.check(wait_for(lambda: window.process.poll() is not None, timeout=15),
                     "Control+Q quits")
        checks.check(window.process.returncode == 0, f"cleanly: {window.process.returncode}")

    # A workspace file cut short: the window says so in a notice, which Escape dismisses.
    folder = os.path.join(base, "damaged")
    made = workspace_tool(tool, folder, "add-connection", "--name", "Scratch", "--engine",
                          "sqlite", "--file-path", os.path.join(base, "scratch.db"))
    logs = []
    if checks.check(made.returncode == 0, f"the workspace tool made a folder: {made.stderr!r}"):
        # The tool's own log, beside the folder's seed (the actor of zeros).
        logs = [f for f in os.listdir(os.path.join(folder, "changes"))
                if f.endswith(".log") and f.strip("0") != ".log"]
    if checks.check(len(logs) == 1, f"the tool wrote one log of its own: {logs}"):
        log = os.path.join(folder, "changes", logs[0])
        os.truncate(log, os.path.getsize(log) - 3)
        with Window([client, "--empty", "--workspace", folder, "--size", "1000x700"],
                    env=env) as window:
            app = window.app
            notice = node(app, "Problem in the workspace folder", timeout=15)
            if checks.check(notice is not None, "the damaged log is told in the window"):
                checks.check("incomplete record" in (notice.description or ""),
                             f"with the storage's words: {notice.description!r}")
                checks.check(find(notice, name="Dismiss", role=pyatspi.ROLE_PUSH_BUTTON)
                             is not None, "the notice has its Dismiss button")
                focus(window)
                key("Escape")
                checks.check(wait_for(lambda: find(app, name="Problem in the workspace folder")
                                      is None, timeout=10), "Escape dismisses the notice")
    shutil.rmtree(base, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
