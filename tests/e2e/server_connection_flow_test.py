"""A server connection made through the window in the document mode, as a user makes it:
Control+N, the engine chosen with a click, the fields filled by typing, Tab and clicks, Enter.
The window connects, its tree shows exactly the server's schemas, a table chosen in the tree
is browsed on the Data tab. Closed and started again on the same folder, the window lists the
connection without being connected; connecting again asks for the password in a prompt, asks
again with the server's reason after a wrong one and connects with the right one; no file of
the folder (compacted snapshot included) holds the password. One case per test
server: PostgreSQL and MariaDB.

Run inside harness.sh:
  server_connection_flow_test.py PATH/TO/db-client PATH/TO/db-client-workspace SERVER_ENV_FILE
"""

import re
import json
import os
import shutil
import subprocess
import sys
import tempfile
from typing import NamedTuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_b_support import (ScratchDatabase, ScreenFailures, Window,  # noqa: E402
                            click_at, files_holding, folder_texts, hover_over, read_env_file,
                            status_text, table_cells, text_of, type_into)
from harness import find, key, states, wait_for, xdotool  # noqa: E402


class Server(NamedTuple):
    name: str
    engine: str  # the dialog's engine button
    kind: str  # the engine as the workspace stores it
    prefix: str  # of the fixture's coordinates
    setup: str  # run in the scratch database
    schemas: str  # the statement listing the schemas the tree must show
    schema: str  # the schema holding the browsed table; "{db}" is the scratch database


# Two tables in one schema, so that browsing the second is a choice; a table and a view in
# another (PostgreSQL: one schema per name; MySQL: the database is the one schema).
SERVERS = [
    Server("PostgreSQL", "PostgreSQL", "postgres", "DBC_TEST_PG_", """
CREATE SCHEMA inventory;
CREATE TABLE inventory.accessories (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE inventory.instruments (id int PRIMARY KEY, name text NOT NULL, price numeric(7, 2));
INSERT INTO inventory.accessories VALUES (1, 'Rosin');
INSERT INTO inventory.instruments VALUES
    (1, 'Cello', 1890.00), (2, 'Oboe', NULL), (3, 'Viola "da" gamba', 640.50);
CREATE TABLE public.notes (id int PRIMARY KEY, body text);
CREATE VIEW public.priced AS SELECT name FROM inventory.instruments WHERE price IS NOT NULL;
""", "SELECT DISTINCT table_schema FROM information_schema.tables WHERE table_schema "
         "NOT IN ('pg_catalog', 'information_schema') ORDER BY 1", "inventory"),
    Server("MariaDB", "MySQL", "mysql", "DBC_TEST_MYSQL_", """
CREATE TABLE accessories (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE instruments (id int PRIMARY KEY, name text NOT NULL, price decimal(7, 2));
INSERT INTO accessories VALUES (1, 'Rosin');
INSERT INTO instruments VALUES
    (1, 'Cello', 1890.00), (2, 'Oboe', NULL), (3, 'Viola "da" gamba', 640.50);
CREATE VIEW priced AS SELECT name FROM instruments WHERE price IS NOT NULL;
""", "SELECT DATABASE()", "{db}"),
]

CONNECTION = "Flow four server"

# The browsed rows as the Data tab shows them, in key order.
INSTRUMENT_ROWS = [["1", "Cello", "1890.00"], ["2", "Oboe", "NULL"],
                   ["3", 'Viola "da" gamba', "640.50"]]


def schema_names(window):
    tree = find(window.app, name="Schema", role=pyatspi.ROLE_TREE)
    if tree is None:
        return None
    return [tree.getChildAtIndex(i).name for i in range(tree.childCount)]


def connection_button(window):
    return find(window.app, name=CONNECTION, role=pyatspi.ROLE_PUSH_BUTTON)


def fill_dialog(window, checks, server, env, database):
    """Control+N, a click on the engine, then every field by typing: Tab from field to
    field, a click for the password, Enter to save. Returns whether the dialog took the
    input as typed."""
    hover_over(window)
    key("ctrl+n")
    dialog = window.node("New database connection")
    if not checks.check(dialog is not None, "Control+N opens the connection dialog"):
        return False
    pg = window.node("PostgreSQL", pyatspi.ROLE_RADIO_BUTTON)
    checks.check(pg is not None and pyatspi.STATE_CHECKED in states(pg),
                 "the dialog starts on PostgreSQL")
    name = window.node("Connection name", pyatspi.ROLE_TEXT)
    checks.check(name is not None and pyatspi.STATE_FOCUSED in states(name),
                 "the name field has the keyboard focus")
    engine = window.node(server.engine, pyatspi.ROLE_RADIO_BUTTON)
    if not checks.check(engine is not None, f"the dialog offers {server.engine}"):
        return False
    if pyatspi.STATE_CHECKED not in states(engine):
        click_at(engine)
    checks.check(wait_for(lambda: pyatspi.STATE_CHECKED in states(
        find(window.app, name=server.engine, role=pyatspi.ROLE_RADIO_BUTTON))),
        f"{server.engine} is the chosen engine")

    # The name field keeps the focus: select its default text and type over it, Tab on.
    key("ctrl+a")
    xdotool("type", "--delay", "15", CONNECTION)
    p = server.prefix
    for value in (env[p + "HOST"], env[p + "PORT"], database, env[p + "USER"]):
        key("Tab")
        key("ctrl+a")
        xdotool("type", "--delay", "15", value)
    # The password by a click into its field.
    password = window.node("Password", pyatspi.ROLE_PASSWORD_TEXT)
    if not checks.check(password is not None, "the password field"):
        return False
    type_into(password, env[p + "PASSWORD"])

    expected = [("Connection name", CONNECTION), ("Host", env[p + "HOST"]),
                ("Port", env[p + "PORT"]), ("Database", database), ("User", env[p + "USER"])]
    typed = True
    for label, value in expected:
        got = wait_for(lambda: text_of(find(window.app, name=label, role=pyatspi.ROLE_TEXT))
                       == value, timeout=10)
        node = find(window.app, name=label, role=pyatspi.ROLE_TEXT)
        typed &= checks.check(got is not None,
                              f"{label} reads {value!r}, not {text_of(node) if node else None!r}")
    password = find(window.app, name="Password", role=pyatspi.ROLE_PASSWORD_TEXT)
    checks.check(password is not None and text_of(password) == "",
                 "the password's text is not readable through accessibility")
    key("Return")
    return typed


def shown_in_tree(window, name):
    """The tree row `name` once it has a place on screen."""
    def lookup():
        node = find(window.app, name=name, role=pyatspi.ROLE_TABLE_CELL)
        if node is None or node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height <= 0:
            return None
        return node
    return wait_for(lookup)


def browse_instruments(window, checks, schema):
    """Expands the schema with a click on its row if it is closed, clicks "instruments",
    then the Data tab, and reads the rows."""
    row = shown_in_tree(window, schema)
    if not checks.check(row is not None, f"the {schema} schema row"):
        return
    if pyatspi.STATE_EXPANDED not in states(row):
        click_at(row)
    instruments = shown_in_tree(window, "instruments")
    if not checks.check(instruments is not None, "instruments is shown in the tree"):
        return
    click_at(instruments)
    checks.check(wait_for(lambda: pyatspi.STATE_SELECTED in states(
        find(window.app, name="instruments", role=pyatspi.ROLE_TABLE_CELL))),
        "the click selects instruments")
    data_tab = window.node("Data", pyatspi.ROLE_PAGE_TAB)
    if not checks.check(data_tab is not None, "the Data tab"):
        return

    click_at(data_tab)

    def rows():
        table = find(window.app, name="Table rows", role=pyatspi.ROLE_TABLE)
        return table if table is not None and table_cells(table) == INSTRUMENT_ROWS else None
    table = wait_for(rows, timeout=20)
    shown = find(window.app, name="Table rows", role=pyatspi.ROLE_TABLE)
    if not checks.check(table is not None, f"the Data tab shows instruments' rows: "
                                           f"{table_cells(shown) if shown else None}"):
        return
    t = table.queryTable()
    headers = [t.getColumnDescription(c) for c in range(t.nColumns)]
    checks.check(headers == ["id", "name", "price"], f"the columns {headers}")


def first_window(client, folder, checks, server, env, scratch):
    with Window([client, "--empty", "--workspace", folder, "--size", "1280x800"]) as window:
        checks.check(window.node("New connection", pyatspi.ROLE_PUSH_BUTTON) is not None,
                     "an empty folder shows the empty state's New connection")
        if not fill_dialog(window, checks, server, env, scratch.name):
            return
        checks.check(wait_for(lambda: find(window.app, name="New database connection") is None),
                     "Enter closes the dialog")

        connected = wait_for(lambda: pyatspi.STATE_SELECTED in states(connection_button(window)),
                             timeout=30)
        if not checks.check(connected, f"the window connects; status {status_text(window)!r}"):
            return
        checks.check(wait_for(lambda: f"Connected to {CONNECTION}" in status_text(window)),
                     f"the status says connected: {status_text(window)!r}")
        p = server.prefix
        # Both test servers offer TLS, which a new profile prefers: the row names its version.
        address = f"{env[p + 'HOST']}:{env[p + 'PORT']}/{scratch.name}"
        subtitle = re.compile(re.escape(address) + r"  ·  TLS 1\.[0-9]")
        checks.check(subtitle.fullmatch(connection_button(window).description or "") is not None,
                     f"the row's subtitle {connection_button(window).description!r}, "
                     f"expected {subtitle!r}")

        # The tree lists the schemas the server has tables or views in, in name order.
        server_schemas = scratch.run(server.schemas).split()
        shown = wait_for(lambda: schema_names(window) == server_schemas and server_schemas)
        checks.check(shown, f"the tree shows the schemas {server_schemas}, "
                            f"not {schema_names(window)}")
        browse_instruments(window, checks, server.schema.format(db=scratch.name))

        status = window.close()
        checks.check(status == 0, f"closing the window ends it with status 0, not {status}")


def password_prompt(window):
    return find(window.app, name=f"Password for {CONNECTION}")


def second_window(client, folder, checks, password):
    with Window([client, "--empty", "--workspace", folder, "--size", "1280x800"]) as window:
        button = window.node(CONNECTION, pyatspi.ROLE_PUSH_BUTTON)
        if not checks.check(button is not None, "the restarted window lists the connection"):
            return
        checks.check(pyatspi.STATE_SELECTED not in states(button),
                     "the listed connection is not connected")
        checks.check(schema_names(window) == [],
                     f"the tree is empty while nothing is connected: {schema_names(window)}")
        checks.check(status_text(window).endswith("ready"), f"the status {status_text(window)!r}")
        # Without the password in memory the window asks for it, with the keyboard in the
        # prompt's field: typing and Enter answer it.
        click_at(button)
        prompt = wait_for(lambda: password_prompt(window), timeout=30)
        if not checks.check(prompt is not None,
                            f"connecting asks for the password; status {status_text(window)!r}"):
            return
        field = wait_for(lambda: find(prompt, name="Password"))
        checks.check(field is not None and pyatspi.STATE_FOCUSED in states(field),
                     "the prompt's password field has the keyboard")
        xdotool("type", "--delay", "15", "wrong-" + password[:4])
        key("Return")
        # A wrong password asks again, with the server's reason.
        def refused():
            d = password_prompt(window)
            return d is not None and ("denied" in d.description or "failed" in d.description)

        checks.check(wait_for(refused, timeout=30),
                     "a wrong password asks again with the server's reason")
        xdotool("type", "--delay", "15", password)
        key("Return")
        connected = wait_for(lambda: pyatspi.STATE_SELECTED in states(connection_button(window)),
                             timeout=30)
        checks.check(connected, f"the right password connects: {status_text(window)!r}")
        checks.check(password_prompt(window) is None, "the prompt is gone")


def check_saved_record(checks, workspace_tool, folder, server, env, database):
    """What the dialog saved, as the workspace tool reads it back."""
    listed = subprocess.run([workspace_tool, folder, "connections"], capture_output=True,
                            text=True)
    saved = json.loads(listed.stdout) if listed.returncode == 0 else []
    p = server.prefix
    want = {"name": CONNECTION, "engine": server.kind, "host": env[p + "HOST"],
            "port": int(env[p + "PORT"]), "database": database, "user": env[p + "USER"],
            "file_path": "", "is_sample": False}
    checks.check(len(saved) == 1 and {k: saved[0].get(k) for k in want} == want,
                 f"the saved connection {saved}, expected {want}")
    checks.check(len(saved) == 1 and sorted(saved[0]) == sorted(list(want) + ["id"]),
                 f"the saved record's keys {sorted(saved[0]) if saved else None}")


def run_case(client, workspace_tool, checks, server, env):
    password = env[server.prefix + "PASSWORD"]
    if len(password) < 12:
        raise SystemExit("the test needs a password that cannot occur in a file by chance")
    folder = tempfile.mkdtemp(prefix="dbc-flow4-ws-")
    try:
        with ScratchDatabase(env, server.kind, "e2e_flow") as scratch:
            scratch.run(server.setup)
            first_window(client, folder, checks, server, env, scratch)
            holding = files_holding(folder, password)
            checks.check(not holding, f"files holding the password: {holding}")
            check_saved_record(checks, workspace_tool, folder, server, env, scratch.name)

            # Fold the window's log into a compressed snapshot, so the check below also
            # reads what compaction writes.
            compact = subprocess.run([workspace_tool, folder, "compact", "--keep-recent", "0"],
                                     capture_output=True, text=True)
            checks.check(compact.returncode == 0, f"compaction: {compact.stderr}")
            snapshots = [p for p, _ in folder_texts(folder) if p.endswith(".snap")]
            checks.check(snapshots, "the folder holds a snapshot after compaction")
            # The scan reads through the compression: the connection's name is found there.
            named = files_holding(folder, CONNECTION)
            checks.check(any(p.endswith("(decompressed)") for p in named),
                         f"the connection's name is read from a decompressed snapshot: {named}")
            holding = files_holding(folder, password)
            checks.check(not holding, f"after compaction, files holding the password: "
                                      f"{holding}")

            second_window(client, folder, checks, password)
            holding = files_holding(folder, password)
            checks.check(not holding, f"after the restart, files holding the password: "
                                      f"{holding}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    client, workspace_tool, env_file = sys.argv[1], sys.argv[2], sys.argv[3]
    env = read_env_file(env_file)
    checks = ScreenFailures("server-connection")
    for server in SERVERS:
        print(f"case: {server.name}")
        before = len(checks.messages)
        run_case(client, workspace_tool, checks, server, env)
        if len(checks.messages) > before:
            print(f"case {server.name!r} failed", file=sys.stderr)
    checks.finish()


if __name__ == "__main__":
    main()
