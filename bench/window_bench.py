"""The real window's start-up, idle cost and resize frames, beside Debian's sqlitebrowser.

Run inside tests/e2e/harness.sh (a private Xvfb, D-Bus session and accessibility bus):
    tests/e2e/harness.sh /usr/bin/python3 bench/window_bench.py \
        PATH/TO/db-client PATH/TO/db-client-workspace [--runs N] [--no-peer]
or build the `window_bench` target of the bench preset, which does exactly that.

Figures:
- start: from the process's start to its first settled frame (the window's own frame trace,
  DBC_FRAME_TRACE), and, measured the same way for both programs from outside, to the first
  mapped window and to "mapped and idle" (no CPU used for 0.5 s); median of N runs each;
- resident memory of both idle windows;
- CPU used by the idle window over 10 s, once the status pill has faded;
- a resize drag of 2 s with a 1000 x 100 result on screen: every painted frame's wall time
  and the CPU time the UI thread spent on it.

sqlitebrowser is installed with apt-get when it is missing and this runs as root (or with
password-less sudo); without it the peer's figures are reported as unavailable.
"""

import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import pyatspi  # noqa: E402
from harness import do_action, find, wait_for  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TICK = os.sysconf("SC_CLK_TCK")
IDLE_QUIET = 0.5
FRAME_BUDGET_MS = 16.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def visible_window(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True)
    ids = out.stdout.split()
    return ids[0] if ids else None


def wait_mapped_and_idle(process, start_ns, timeout=60.0):
    """Seconds from start_ns to the first visible window, and to the moment after which the
    process used no CPU for IDLE_QUIET seconds (the last time its CPU count moved)."""
    deadline = time.monotonic() + timeout
    mapped = None
    while mapped is None:
        if process.poll() is not None:
            raise SystemExit(f"the program ended early with {process.returncode}")
        if time.monotonic() > deadline:
            raise SystemExit("no window was mapped")
        if visible_window(process.pid):
            mapped = time.monotonic_ns()
        else:
            time.sleep(0.005)
    last_cpu = cpu_seconds(process.pid)
    last_change = mapped
    while time.monotonic_ns() - last_change < IDLE_QUIET * 1e9:
        if time.monotonic() > deadline:
            raise SystemExit("the program never went idle")
        time.sleep(0.01)
        now_cpu = cpu_seconds(process.pid)
        if now_cpu != last_cpu:
            last_cpu = now_cpu
            last_change = time.monotonic_ns()
    return (mapped - start_ns) / 1e9, (last_change - start_ns) / 1e9


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_trace(path):
    frames = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 7 and parts[0] == "frame":
                    frames.append((int(parts[1]), int(parts[2]), int(parts[3]), int(parts[4]),
                                   parts[5] == "1", int(parts[6])))
    except FileNotFoundError:
        pass
    return frames


def private_env(home):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    return env


def ensure_peer():
    if shutil.which("sqlitebrowser"):
        return True
    install = ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "sqlitebrowser"]
    if os.geteuid() != 0:
        if not shutil.which("sudo"):
            return False
        install = ["sudo", "-n"] + install
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(install, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shutil.which("sqlitebrowser") is not None


def sample_database_file(path):
    """A file copy of the built-in sample database, from the scripts the program runs."""
    with open(os.path.join(SOURCE, "src", "engines", "sqlite", "sample_database.cpp")) as f:
        scripts = re.findall(r'R"sql\((.*?)\)sql"', f.read(), re.S)
    db = sqlite3.connect(path)
    for script in scripts:
        db.executescript(script)
    db.commit()
    db.close()


# ---- start-up ------------------------------------------------------------------------------


def start_client(client, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    trace = os.path.join(home, "frames")
    env = private_env(home)
    env["DBC_FRAME_TRACE"] = trace
    start = time.monotonic_ns()
    process = subprocess.Popen([client, "--workspace", os.path.join(home, "ws")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped, idle = wait_mapped_and_idle(process, start)
        settled = next((f for f in read_trace(trace) if f[4]), None)
        first_settled = (settled[1] - start) / 1e9 if settled else float("nan")
        return {"settled": first_settled, "mapped": mapped, "idle": idle,
                "rss": rss_kib(process.pid)}
    finally:
        stop(process)


def start_peer(database, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    start = time.monotonic_ns()
    process = subprocess.Popen(["sqlitebrowser", database], env=private_env(home),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped, idle = wait_mapped_and_idle(process, start)
        return {"mapped": mapped, "idle": idle, "rss": rss_kib(process.pid),
                "cpu_idle": idle_cpu(process.pid, 10.0)}
    finally:
        stop(process)


def idle_cpu(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return cpu_seconds(pid) - before


def median(values):
    return statistics.median(values) if values else float("nan")


# ---- idle and resize -----------------------------------------------------------------------


def wide_database(path, rows=1000, columns=100):
    """A SQLite file with the table wide: `rows` rows of `columns` columns, every third one
    text."""
    db = sqlite3.connect(path)
    names = [f"c{c}" for c in range(1, columns + 1)]
    db.execute(f"CREATE TABLE wide ({', '.join(names)})")
    values = [[f"row {r} column {c}" if c % 3 == 0 else r * c for c in range(1, columns + 1)]
              for r in range(1, rows + 1)]
    db.executemany(f"INSERT INTO wide VALUES ({', '.join('?' * columns)})", values)
    db.commit()
    db.close()


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.childCount > 0 and app.get_process_id() == pid:
            return app
    return None


def idle_and_resize(client, workspace_tool, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    workspace = os.path.join(home, "ws")
    trace = os.path.join(home, "frames")
    env = private_env(home)
    env["DBC_FRAME_TRACE"] = trace
    out = {}

    # The idle window: the sample result on screen, the pill faded.
    process = subprocess.Popen([client, "--workspace", workspace], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_mapped_and_idle(process, time.monotonic_ns())
        time.sleep(3.5)  # the pill holds and fades within about 3 s of the last poke
        frames_before = len(read_trace(trace))
        out["idle_cpu"] = idle_cpu(process.pid, 10.0)
        out["idle_frames"] = len(read_trace(trace)) - frames_before
        out["idle_rss"] = rss_kib(process.pid)
    finally:
        stop(process)

    # A 1000 x 100 result, then a resize drag over 2 s. The table lives in a SQLite file
    # that a saved connection of the workspace names; the window starts in document mode.
    database = os.path.join(home, "wide.sqlite")
    wide_database(database)
    subprocess.run([workspace_tool, workspace, "add-connection", "--name", "Wide",
                    "--engine", "sqlite", "--file-path", database], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([workspace_tool, workspace, "set-editor", "SELECT * FROM wide"], check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(trace)
    process = subprocess.Popen([client, "--empty", "--workspace", workspace], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_mapped_and_idle(process, time.monotonic_ns())
        app = wait_for(lambda: application(process.pid), 30)
        connection = wait_for(lambda: find(app, name="Wide", role=pyatspi.ROLE_PUSH_BUTTON), 15)
        if connection is None:
            raise SystemExit("the connection Wide is not listed")
        do_action(connection, "press")
        run = wait_for(lambda: find(app, name="Run query", role=pyatspi.ROLE_PUSH_BUTTON), 15)
        if run is None:
            raise SystemExit("no Run query button")
        # Connecting is asynchronous: press Run until the result is there.
        def thousand_rows():
            table = find(app, name="Query results", role=pyatspi.ROLE_TABLE)
            if table is not None and table.queryTable().nColumns == 100:
                return True
            do_action(run, "press")
            return False
        if not wait_for(thousand_rows, 60, interval=0.5):
            raise SystemExit("the 1000 x 100 result did not arrive")
        wait_mapped_and_idle(process, time.monotonic_ns())
        window = visible_window(process.pid)
        began = time.monotonic_ns()
        steps = 0
        while time.monotonic_ns() - began < 2e9:
            t = (time.monotonic_ns() - began) / 2e9
            phase = t * 2 if t < 0.5 else (1 - t) * 2  # shrink, then grow back
            w = int(1280 - 480 * phase)
            h = int(800 - 250 * phase)
            subprocess.run(["xdotool", "windowsize", window, str(w), str(h)])
            steps += 1
            time.sleep(0.008)
        time.sleep(0.3)
        ended = time.monotonic_ns()
        drag = [f for f in read_trace(trace) if began <= f[0] <= ended]
        durations = sorted((f[1] - f[0]) / 1e6 for f in drag)
        cpu = sorted(f[5] / 1e6 for f in drag)
        sizes = {(f[2], f[3]) for f in drag}
        out["resize"] = {
            "cpu_median_ms": median(cpu),
            "cpu_max_ms": cpu[-1] if cpu else float("nan"),
            "load": os.getloadavg()[0],
            "steps": steps,
            "frames": len(durations),
            "sizes": len(sizes),
            "median_ms": median(durations),
            "p95_ms": durations[int(0.95 * (len(durations) - 1))] if durations else float("nan"),
            "max_ms": durations[-1] if durations else float("nan"),
            "over_budget": sum(1 for d in durations if d >= FRAME_BUDGET_MS),
        }
    finally:
        stop(process)
    return out


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    client, workspace_tool = args[0], args[1]
    runs = 5
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    peer = "--no-peer" not in args and ensure_peer()

    scratch = tempfile.mkdtemp(prefix="dbc-window-bench-")
    try:
        database = os.path.join(scratch, "chinook.sqlite")
        sample_database_file(database)

        # One run of each first, not counted: it warms the page cache for both.
        start_client(client, scratch)
        if peer:
            start_peer(database, scratch)
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(start_client(client, scratch))
            if peer:
                theirs.append(start_peer(database, scratch))
        rest = idle_and_resize(client, workspace_tool, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def med(rows, key):
        return median([r[key] for r in rows])

    print(f"window benchmark, {runs} runs each, median; Xvfb with the accessibility bus")
    print(f"{'figure':<44}{'db-client':>12}{'sqlitebrowser':>16}{'ratio':>8}")

    def row(name, ours_value, theirs_value=None, unit="ms", scale=1000.0):
        a = f"{ours_value * scale:.0f} {unit}" if ours_value == ours_value else "-"
        if theirs_value is None or theirs_value != theirs_value:
            print(f"{name:<44}{a:>12}{'-':>16}{'-':>8}")
            return
        b = f"{theirs_value * scale:.0f} {unit}"
        print(f"{name:<44}{a:>12}{b:>16}{ours_value / theirs_value:>7.2f}x")

    row("start to first settled frame (goal < 300 ms)", med(ours, "settled"))
    row("start to first mapped window", med(ours, "mapped"),
        med(theirs, "mapped") if peer else None)
    row("start to mapped and idle", med(ours, "idle"), med(theirs, "idle") if peer else None)
    row("resident memory, idle window", med(ours, "rss"),
        med(theirs, "rss") if peer else None, unit="MiB", scale=1 / 1024)
    row("CPU over 10 s idle (goal < 50 ms)", rest["idle_cpu"],
        med(theirs, "cpu_idle") if peer else None)
    print(f"frames painted while idle for 10 s: {rest['idle_frames']}")
    r = rest["resize"]
    print(f"resize drag 2 s, 1000 x 100 result: {r['frames']} frames for {r['steps']} size "
          f"steps ({r['sizes']} sizes); frame median {r['median_ms']:.2f} ms, "
          f"p95 {r['p95_ms']:.2f} ms, max {r['max_ms']:.2f} ms; "
          f"{r['over_budget']} over {FRAME_BUDGET_MS:.0f} ms (goal 0); UI thread CPU per "
          f"frame median {r['cpu_median_ms']:.2f} ms, max {r['cpu_max_ms']:.2f} ms; "
          f"load average {r['load']:.1f}")
    if not peer:
        print("sqlitebrowser is not installed and could not be installed: no peer figures")


if __name__ == "__main__":
    main()
