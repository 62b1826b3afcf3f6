"""A big catalog in the real window: connect to a 10,000-table database and run a query at once,
with no accessibility client and with Orca (the screen reader) attached.

Run inside tests/e2e/harness.sh (a private Xvfb, D-Bus session and accessibility bus):
    tests/e2e/harness.sh /usr/bin/python3 bench/catalog_window_bench.py \\
        PATH/TO/db-client PATH/TO/db-client-workspace --env SERVER_ENV_FILE \\
        [--postgres DB] [--mysql DB] [--sqlite FILE] [--clients none,orca]
The databases are made beforehand (bench/make_big_catalogs.sh makes them); this script only
connects to them (PostgreSQL "big10k", MariaDB "dbc_big10k").

For each database and each client, one window is started on a workspace that holds only that
connection, and:
- connect: the connection row is clicked; "tree shown" is when the schema tree's first row
  shows something other than the sample's tree it showed before, on the screen (read from Xvfb's frame buffer, so nothing asks the window);
- frames: the longest UI-thread step from the click until the window settles, from the
  window's own trace (DBC_FRAME_TRACE): painted frames, the checks where worker answers are
  applied, and single events of the event loop (accessibility requests among them), each in
  wall time and in UI-thread CPU time;
- query: the editor is clicked, "SELECT 7" typed and Control+Enter pressed; "result shown" is
  when the results grid's first rows change on the screen;
- memory: the window's resident memory idle before connecting and after the query.
The passwords reach the engines through PGPASSWORD and MYSQL_PWD, so no prompt is in the way.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import save_screen_png, xdotool  # noqa: E402
from orca_listener import Orca  # noqa: E402

FRAME_BUDGET_MS = 16.0
WIDTH, HEIGHT = 1280, 800


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                k, v = line.strip().split("=", 1)
                env[k] = v
    return env


def window_of(pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    raise SystemExit("no window was mapped")


def program_pid(wrapper_pid, timeout=30.0):
    """The window's process under a wrapper command: the wrapper's child."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{wrapper_pid}/task/{wrapper_pid}/children") as f:
                children = f.read().split()
        except FileNotFoundError:
            children = []
        if children:
            return int(children[0])
        time.sleep(0.05)
    raise SystemExit("the wrapped program did not start")


def window_origin(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def region(origin, rect):
    """The raw pixels of `rect` (window coordinates x0, y0, x1, y1) read from Xvfb's frame
    buffer file, one bytes value: only comparisons are made, so no colour is decoded."""
    path = os.path.join(os.environ["DBC_E2E_FBDIR"], "Xvfb_screen0")
    ox, oy = origin
    x0, y0, x1, y1 = rect
    out = bytearray()
    with open(path, "rb") as f:
        header = struct.unpack(">25I", f.read(100))
        header_size, bpp, stride, ncolors = header[0], header[11], header[12], header[19]
        start = header_size + ncolors * 12
        step = bpp // 8
        for y in range(oy + y0, oy + y1):
            f.seek(start + y * stride + (ox + x0) * step)
            out += f.read((x1 - x0) * step)
    return bytes(out)


def uniform(pixels):
    return len(set(pixels[i:i + 4] for i in range(0, len(pixels), 4))) <= 1


def wait_until(fn, timeout, interval=0.005):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if fn():
            return True
        time.sleep(interval)
    return False


def read_trace(path, since_ns):
    """(kind, start, end, cpu ns) of every step that started at or after since_ns."""
    steps = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if not parts:
                    continue
                if parts[0] == "frame" and len(parts) >= 7:
                    steps.append(("frame", int(parts[1]), int(parts[2]), int(parts[6])))
                elif parts[0] in ("check", "hidden", "event") and len(parts) >= 4:
                    steps.append((parts[0] + (":" + parts[4] if len(parts) > 4 else ""),
                                  int(parts[1]), int(parts[2]), int(parts[3])))
    except FileNotFoundError:
        pass
    return [s for s in steps if s[1] >= since_ns]


def settle(trace, quiet_s=1.5, timeout=120.0):
    """Waits until the trace has had no new line for quiet_s seconds."""
    deadline = time.monotonic() + timeout
    last = -1
    last_change = time.monotonic()
    while time.monotonic() < deadline:
        size = os.path.getsize(trace) if os.path.exists(trace) else 0
        if size != last:
            last = size
            last_change = time.monotonic()
        elif time.monotonic() - last_change > quiet_s:
            return True
        time.sleep(0.05)
    return False


def worst(steps):
    """The longest step by wall time and the one by CPU time, in ms, with their kinds."""
    if not steps:
        return (0.0, "-"), (0.0, "-")
    by_wall = max(steps, key=lambda s: s[2] - s[1])
    by_cpu = max(steps, key=lambda s: s[3])
    return ((by_wall[2] - by_wall[1]) / 1e6, by_wall[0]), (by_cpu[3] / 1e6, by_cpu[0])


def measure(args, target, client):
    name, engine, options, password_env = target
    folder = tempfile.mkdtemp(prefix="dbc-catalog-window-")
    workspace = os.path.join(folder, "workspace")
    trace = os.path.join(folder, "frames.trace")
    subprocess.run([args.workspace_tool, workspace, "add-connection", "--name", name,
                    "--engine", engine] + options, check=True, capture_output=True)
    env = dict(os.environ, DBC_FRAME_TRACE=trace, XDG_STATE_HOME=os.path.join(folder, "state"))
    env.update(password_env)
    orca = Orca(os.path.join(folder, "orca")) if client == "orca" else None
    if orca:
        os.makedirs(orca.folder)
        orca.__enter__()
    window = subprocess.Popen(args.wrap.split() + [args.client, "--workspace", workspace, "--size",
                               f"{WIDTH}x{HEIGHT}"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        pid = program_pid(window.pid) if args.wrap else window.pid
        wid = window_of(pid)
        settle(trace)
        origin = window_origin(wid)
        idle_kib = rss_kib(pid)
        # A new workspace holds the sample connections (Sample, connected, and two more) and
        # the measured one fourth. The schema tree's first row: under the heading (32), four
        # connection rows (4 x 44), the button and its gap (46) and the tree's heading (26).
        tree_row = (12, 32 + 4 * 44 + 46 + 26 + 2, 250, 32 + 4 * 44 + 46 + 26 + 22)
        sample_tree = region(origin, tree_row)
        clicked = time.monotonic_ns()
        xdotool("mousemove", "--window", wid, "130", str(32 + 3 * 44 + 20), "click", "1")

        def tree_shown():
            now = region(origin, tree_row)
            return now != sample_tree and not uniform(now)

        shown = wait_until(tree_shown, 120.0)
        tree_ms = (time.monotonic_ns() - clicked) / 1e6 if shown else float("nan")
        settle(trace)
        connect_steps = read_trace(trace, clicked)
        catalog_kib = rss_kib(pid)

        # The query, typed into the editor right away.
        xdotool("mousemove", "--window", wid, "700", "100", "click", "1")
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "20", "SELECT 7")
        grid = (290, 182, 700, 230)
        before = region(origin, grid)
        pressed = time.monotonic_ns()
        xdotool("key", "ctrl+Return")
        answered = wait_until(lambda: region(origin, grid) != before, 120.0)
        query_ms = (time.monotonic_ns() - pressed) / 1e6 if answered else float("nan")
        settle(trace, quiet_s=1.0)
        query_steps = read_trace(trace, pressed)
        after_kib = rss_kib(pid)
        if args.keep_screens:
            save_screen_png(os.path.join(args.keep_screens, f"{engine}-{client}.png"))
    finally:
        window.terminate()
        try:
            window.wait(timeout=10)
        except subprocess.TimeoutExpired:
            window.kill()
        if orca:
            orca.__exit__()
    (wall, wall_kind), (cpu, cpu_kind) = worst(connect_steps)
    (qwall, qwall_kind), (qcpu, qcpu_kind) = worst(query_steps)
    over = sum(1 for s in connect_steps if (s[2] - s[1]) / 1e6 > FRAME_BUDGET_MS)
    print(f"{name} [{client}] (load {load_average()})")
    print(f"  connect to tree shown:        {tree_ms:9.0f} ms")
    print(f"  longest UI step, connecting:  {wall:9.1f} ms wall ({wall_kind}), "
          f"{cpu:.1f} ms CPU ({cpu_kind}); {over} step(s) over {FRAME_BUDGET_MS:.0f} ms "
          f"of {len(connect_steps)}")
    print(f"  SELECT 7 to result shown:     {query_ms:9.0f} ms")
    print(f"  longest UI step, query:       {qwall:9.1f} ms wall ({qwall_kind}), "
          f"{qcpu:.1f} ms CPU ({qcpu_kind})")
    print(f"  resident: idle {idle_kib / 1024:.1f} MiB, catalog +{(catalog_kib - idle_kib) / 1024:.1f}"
          f" MiB, after the query +{(after_kib - idle_kib) / 1024:.1f} MiB")
    sys.stdout.flush()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("client")
    p.add_argument("workspace_tool")
    p.add_argument("--env", help="the env file of scripts/test-servers")
    p.add_argument("--postgres", help="a database on the PostgreSQL test server")
    p.add_argument("--mysql", help="a database on the MariaDB test server")
    p.add_argument("--sqlite", help="an SQLite file")
    p.add_argument("--clients", default="none,orca")
    p.add_argument("--keep-screens", help="a folder for a screenshot of each run")
    p.add_argument("--wrap", default="", help="a command put before the window's, as "
                   "'perf record -o FILE --' to see where its time goes")
    args = p.parse_args()
    env = read_env(args.env) if args.env else {}
    targets = []
    if args.postgres:
        targets.append(("Big PostgreSQL", "postgres",
                        ["--host", env["DBC_TEST_PG_HOST"], "--port", env["DBC_TEST_PG_PORT"],
                         "--user", env["DBC_TEST_PG_USER"], "--database", args.postgres],
                        {"PGPASSWORD": env["DBC_TEST_PG_PASSWORD"]}))
    if args.mysql:
        targets.append(("Big MariaDB", "mysql",
                        ["--host", env["DBC_TEST_MYSQL_HOST"], "--port",
                         env["DBC_TEST_MYSQL_PORT"], "--user", env["DBC_TEST_MYSQL_USER"],
                         "--database", args.mysql],
                        {"MYSQL_PWD": env["DBC_TEST_MYSQL_PASSWORD"]}))
    if args.sqlite:
        targets.append(("Big SQLite", "sqlite", ["--file-path", args.sqlite], {}))
    for target in targets:
        for client in args.clients.split(","):
            measure(args, target, client)


if __name__ == "__main__":
    main()
