"""A document-mode window killed with SIGKILL while the user types in the editor loses at most
the last keystrokes: a new window on the folder shows a prefix of what was typed, at least
what the first window had shown a moment before the kill, and reports no damaged log. A copy
of the folder with the last record cut short shows that such damage is reported.

Run inside harness.sh: kill_while_typing_test.py PATH/TO/db-client PATH/TO/db-client-workspace
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_a_support import (Window, click, extents, find, node, save_failure_screen,  # noqa: E402
                            text_of, wait_for)
from harness import Failures  # noqa: E402

TYPED = ("SELECT name, composer FROM tracks WHERE composer IS NOT NULL AND duration_ms > 200000 "
         "ORDER BY name LIMIT 25 -- typed while the window was killed and long after it")
# The window is killed once it shows this many characters, and this long after.
KILL_AFTER_CHARS = 50
MARGIN_SECONDS = 0.1


def logs(folder):
    changes = os.path.join(folder, "changes")
    return {f for f in os.listdir(changes) if f.endswith(".log")} if os.path.isdir(changes) \
        else set()


def workspace_tool(tool, folder, *args):
    return subprocess.run([tool, folder, *args], capture_output=True, text=True)


def storage_reports(window):
    """The lines in which the window told of problems with its workspace folder."""
    return [line for line in window.stderr_text().splitlines() if line.startswith("workspace ")]


def editor_text(app):
    n = find(app, name="SQL query", role=pyatspi.ROLE_TEXT)
    return text_of(n) if n is not None else None


# Keysym names of the typed text's characters that are not their own name.
KEYSYMS = {" ": "space", ",": "comma", "-": "minus", ">": "greater", "_": "underscore",
           ".": "period"}


def release_typed_keys():
    """A typist killed between a key's press and its release leaves the key held, and the X
    server repeats it into whatever window has the keyboard next (the new window's editor
    has it from the start). Releasing every key the text uses ends that."""
    names = sorted({KEYSYMS.get(c, c) for c in TYPED}) + ["shift"]
    subprocess.run(["xdotool", "keyup", *names], check=False)


def open_window(client, folder):
    return Window([client, "--empty", "--workspace", folder, "--size", "1280x800"])


def main():
    client, tool = sys.argv[1], sys.argv[2]
    checks = Failures()
    base = tempfile.mkdtemp(prefix="dbc-kill-")
    folder = os.path.join(base, "workspace")
    # A connection, so the window shows the editor; its database is never opened.
    workspace_tool(tool, folder, "add-connection", "--name", "Scratch", "--engine", "sqlite",
                   "--file-path", os.path.join(base, "scratch.db")).check_returncode()
    tool_logs = logs(folder)

    seen = ""
    typist = None
    with open_window(client, folder) as first:
        editor = node(first.app, "SQL query", pyatspi.ROLE_TEXT)
        if not checks.check(editor is not None and editor_text(first.app) == "",
                            "the first window shows an empty editor"):
            checks.finish()
        x, y, w, h = extents(editor)
        click(x + w // 2, y + min(h // 2, 30))
        typist = subprocess.Popen(["xdotool", "type", "--delay", "30", TYPED])
        try:
            seen = wait_for(lambda: (lambda t: t if t and len(t) >= KILL_AFTER_CHARS else None)(
                editor_text(first.app)), timeout=30, interval=0.02) or ""
            time.sleep(MARGIN_SECONDS)
            still_typing = typist.poll() is None
            first.kill()
        finally:
            if typist.poll() is None:
                typist.terminate()
            typist.wait()
            release_typed_keys()
        if not checks.check(len(seen) >= KILL_AFTER_CHARS and TYPED.startswith(seen),
                            f"the first window showed what was typed: {seen!r}"):
            print(f"screen kept at {save_failure_screen('kill-while-typing')}", file=sys.stderr)
            checks.finish()
        checks.check(still_typing, "the window was killed while the keys were still typed")
        checks.check(storage_reports(first) == [],
                     f"the first window met no storage problem: {storage_reports(first)}")
    killed_logs = logs(folder) - tool_logs
    checks.check(len(killed_logs) == 1, f"the killed window wrote one log: {killed_logs}")

    # What the folder holds: a prefix of the typed text, at least what was on screen before.
    stored = workspace_tool(tool, folder, "editor")
    recovered = stored.stdout
    checks.check(stored.returncode == 0 and stored.stderr == "",
                 f"the workspace tool reads the folder cleanly: {stored.stderr!r}")
    checks.check(TYPED.startswith(recovered), f"the folder holds a prefix of the typed text: "
                 f"{recovered!r}")
    checks.check(recovered.startswith(seen),
                 f"the folder holds at least what the window showed {MARGIN_SECONDS} s before "
                 f"the kill ({len(seen)} characters), it holds {len(recovered)}")
    print(f"{len(seen)} characters shown {MARGIN_SECONDS} s before the kill, "
          f"{len(recovered)} stored")
    stats = workspace_tool(tool, folder, "stats")
    checks.check(stats.returncode == 0 and stats.stderr == "",
                 f"stats report no problem: {stats.stderr!r}")
    if stats.returncode == 0:
        checks.check(json.loads(stats.stdout)["waiting_changes"] == 0,
                     f"no change waits for a missing one: {stats.stdout.strip()}")

    # A new window on the folder shows that text and reports nothing damaged.
    with open_window(client, folder) as second:
        shown = wait_for(lambda: editor_text(second.app) == recovered, timeout=20)
        checks.check(shown, f"the new window shows the stored text, not "
                     f"{editor_text(second.app)!r}")
        # The folder is read again on a timer too: give it the chance to speak up.
        time.sleep(2.5)
        checks.check(storage_reports(second) == [],
                     f"the new window reports no damaged log: {storage_reports(second)}")

    # The same folder with the killed window's last record cut short: the damage is reported
    # by the window and by the tool, and the text before it survives.
    if killed_logs:
        torn = os.path.join(base, "torn")
        shutil.copytree(folder, torn)
        log = os.path.join(torn, "changes", sorted(killed_logs)[0])
        os.truncate(log, os.path.getsize(log) - 3)
        torn_stats = workspace_tool(tool, torn, "stats")
        checks.check("incomplete record" in torn_stats.stderr,
                     f"stats report the cut record: {torn_stats.stderr!r}")
        with open_window(client, torn) as third:
            reported = wait_for(lambda: [line for line in storage_reports(third)
                                         if "incomplete record" in line], timeout=10)
            checks.check(reported, f"the window reports the cut record: {third.stderr_text()!r}")
            shorter = wait_for(lambda: (lambda t: t if t is not None and recovered.startswith(t)
                                        and len(t) < len(recovered) else None)(
                editor_text(third.app)), timeout=20)
            checks.check(shorter is not None, f"the text before the cut record is shown: "
                         f"{editor_text(third.app)!r}")
    shutil.rmtree(base, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
