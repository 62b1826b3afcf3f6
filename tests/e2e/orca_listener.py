"""Orca, the screen reader, listening to the window inside tests/e2e/harness.sh.

Orca runs without a speech server: a small wrapper hands it a no-op speech initialiser and a
line-buffered debug file, where every utterance is one line "SPEECH OUTPUT: '…'", which is what
a user would hear. Openbox gives the window an active state, which Orca needs to follow it.
Orca's HOME and runtime folder are private, and their speech-dispatcher configuration turns
auto-spawning off. Never `orca --replace`: it stops every Orca of the user.
"""

import os
import re
import subprocess
import time

WRAPPER = r'''
import builtins, sys
_open = builtins.open
def _line_buffered(f, mode="r", *a, **k):
    if "w" in mode and str(f).endswith(".debug") and not a and "buffering" not in k:
        return _open(f, mode, 1, **k)
    return _open(f, mode, *a, **k)
builtins.open = _line_buffered
sys.path.insert(0, "/usr/lib/python3/dist-packages")
import orca.speech
orca.speech._initSpeechServer = lambda *a, **k: None
sys.argv[0] = "/usr/bin/orca"
exec(compile(_open("/usr/bin/orca").read(), "/usr/bin/orca", "exec"))
'''

# "… - SPEECH OUTPUT: 'Query panel.'{'established': False}"; key echoes end with a space.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)' ?\{'established")


class Orca:
    """Openbox and Orca for the length of a `with` block. `spoken()` is everything Orca said so
    far; `mark()` and `wait_said(pattern, since)` look for an utterance after a point."""

    def __init__(self, folder):
        self.folder = folder
        self.debug_file = os.path.join(folder, "orca.debug")
        self.processes = []

    def __enter__(self):
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(os.path.join(home, ".config", "speech-dispatcher"), exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        with open(os.path.join(home, ".config", "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write("DisableAutoSpawn\n")
        wrapper = os.path.join(self.folder, "orca_logging.py")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
        log = open(os.path.join(self.folder, "orca.stdout"), "w")
        self.processes.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, env=env))
        self.processes.append(subprocess.Popen(
            ["/usr/bin/python3", wrapper, "--debug-file", self.debug_file],
            stdout=log, stderr=subprocess.STDOUT, env=env))
        # Orca says so once it listens to the bus.
        if self.wait_said(r"^Screen reader on", since=0, timeout=60) is None:
            self.__exit__()
            raise SystemExit("Orca did not start: see " + self.folder)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.processes.clear()

    def spoken(self):
        """Every utterance so far, in order."""
        try:
            with open(self.debug_file, "r", encoding="utf-8", errors="replace") as f:
                return [m.group(1).strip() for m in map(SPEECH.search, f) if m]
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.spoken())

    def wait_said(self, pattern, since, timeout=20.0):
        """The first utterance after `since` that matches `pattern` (a regular expression),
        waited for; None after the timeout."""
        wanted = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            for line in self.spoken()[since:]:
                if wanted.search(line):
                    return line
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def said_since(self, since):
        return self.spoken()[since:]
