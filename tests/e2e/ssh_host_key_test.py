"""A PostgreSQL connection through an SSH tunnel to a throwaway sshd on loopback with its own host
key, in the real window. The first connect stops at the unknown host key: the window asks
"Unknown SSH host key" with the host, its port, the key type and the SHA256 fingerprint that
ssh-keygen reads from the server's key. Cancel (Escape) leaves it not connected and says why,
and nothing is trusted; connecting again asks again, and "Accept and connect" (Tab, Enter)
stores the key in this user's own known_hosts and connects. After a restart the same
connection connects without a question. A changed host key is refused without an offer,
naming the line of known_hosts to remove.

Run inside harness.sh:
  ssh_host_key_test.py PATH/TO/db-client PATH/TO/db-client-workspace SERVER_ENV_FILE
"""

import getpass
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402
from flow_b_support import (ScreenFailures, Window, hover_over, read_env_file,  # noqa: E402
                            status_text)
from harness import find, find_all, key, states, wait_for  # noqa: E402

TITLE = "Unknown SSH host key"
NAME = "Through the bastion"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sshd:
    """sshd on a free loopback port, as this user, with its own host key and one client key."""

    def __init__(self, folder):
        self.folder = folder
        for name in ("host_key", "client_key", "other_host_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(folder, name)], check=True)
        shutil.copy(os.path.join(folder, "client_key.pub"), os.path.join(folder, "authorized"))
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        self.port = free_port()
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as f:
            f.write(f"ListenAddress 127.0.0.1\nHostKey {folder}/host_key\n"
                    f"AuthorizedKeysFile {folder}/authorized\nPidFile {folder}/sshd.pid\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "PubkeyAuthentication yes\nStrictModes no\nUsePAM no\n"
                    "AllowTcpForwarding yes\nPermitRootLogin prohibit-password\n")
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config, "-p",
                                         str(self.port)], stderr=subprocess.DEVNULL)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0

        if not wait_for(listening, timeout=20):
            self.stop()
            raise SystemExit("sshd did not start")

    def fingerprint(self):
        out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f",
                              os.path.join(self.folder, "host_key.pub")], check=True,
                             capture_output=True, text=True).stdout
        return out.split()[1]  # "256 SHA256:… comment (ED25519)"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def question(window):
    return find(window.main(), name=TITLE, role=pyatspi.ROLE_DIALOG)


def connect(window):
    button = window.node(NAME, pyatspi.ROLE_PUSH_BUTTON)
    if button is not None:
        button.queryAction().doAction(0)
    return button is not None


def announced(window, needle, timeout=40):
    """The window's announcement (what a screen reader is told; the status line shows the same)
    that holds `needle`, or None."""
    def lookup():
        for node in find_all(window.main(), lambda n: n.getRole() == pyatspi.ROLE_NOTIFICATION):
            if needle in node.name:
                return node.name
        return None
    return wait_for(lookup, timeout=timeout, interval=0.05)


def connected(window):
    button = find(window.main(), name=NAME, role=pyatspi.ROLE_PUSH_BUTTON)
    return button is not None and pyatspi.STATE_SELECTED in states(button)


def main():
    client, workspace_tool, env_file = sys.argv[1], sys.argv[2], sys.argv[3]
    env = read_env_file(env_file)
    checks = ScreenFailures("ssh-host-key")
    folder = tempfile.mkdtemp(prefix="dbc-ssh-e2e-")
    sshd = Sshd(folder)
    try:
        workspace = os.path.join(folder, "workspace")
        state = os.environ["XDG_STATE_HOME"]  # the harness's own temporary state folder
        known_hosts = os.path.join(state, "so.vask.db-client", "known_hosts")
        if os.path.exists(known_hosts):
            os.unlink(known_hosts)
        subprocess.run([workspace_tool, workspace, "add-connection", "--name", NAME,
                        "--engine", "postgres", "--host", "127.0.0.1",
                        "--port", env["DBC_TEST_PG_PORT"], "--database",
                        env["DBC_TEST_PG_DATABASE"], "--user", env["DBC_TEST_PG_USER"],
                        "--ssh-host", "127.0.0.1", "--ssh-port", str(sshd.port),
                        "--ssh-user", getpass.getuser(),
                        "--ssh-key-file", os.path.join(folder, "client_key")],
                       check=True, capture_output=True)
        argv = [client, "--empty", "--workspace", workspace, "--size", "1280x800"]
        password = {"PGPASSWORD": env["DBC_TEST_PG_PASSWORD"]}
        fingerprint = sshd.fingerprint()

        with Window(argv, env=password) as window:
            hover_over(window)
            # 1. Unknown: asked, with what to compare.
            checks.check(connect(window), "the connection is listed")
            dialog = wait_for(lambda: question(window), timeout=40)
            if not checks.check(dialog is not None,
                                f"the unknown key is asked about: {status_text(window)!r}"):
                return
            said = dialog.description
            for part in (f"127.0.0.1 (port {sshd.port})", "ED25519 key", fingerprint):
                checks.check(part in said, f"the question says {part!r}: {said!r}")
            checks.check(find(dialog, name="Accept and connect",
                              role=pyatspi.ROLE_PUSH_BUTTON) is not None, "it offers Accept")
            cancel = find(dialog, name="Cancel", role=pyatspi.ROLE_PUSH_BUTTON)
            checks.check(cancel is not None and pyatspi.STATE_FOCUSED in states(cancel),
                         "the focus starts on Cancel")
            # 2. Cancel: not connected, said so, nothing trusted.
            key("Escape")
            why = announced(window, "was not accepted")
            checks.check(why is not None, f"the status says why: {status_text(window)!r}")
            checks.check(wait_for(lambda: question(window) is None, timeout=10),
                         "Escape closes the question")
            checks.check(not connected(window), "not connected after Cancel")
            checks.check(not os.path.exists(known_hosts) or
                         "ssh-ed25519" not in open(known_hosts).read(),
                         "nothing is trusted after Cancel")
            # 3. Again, and accepted: connected through the tunnel.
            connect(window)
            dialog = wait_for(lambda: question(window), timeout=40)
            if not checks.check(dialog is not None, "connecting again asks again"):
                return
            key("Tab")
            key("Return")
            checks.check(wait_for(lambda: connected(window), timeout=40),
                         f"accepted, the tunnel connects: {status_text(window)!r}")
            checks.check("SSH" in status_text(window),
                         f"the pill names the tunnel: {status_text(window)!r}")
            checks.check(os.path.exists(known_hosts) and
                         (os.stat(known_hosts).st_mode & 0o777) == 0o600,
                         "the key is kept in a private known_hosts")

        # 4. After a restart: no question.
        with Window(argv, env=password) as window:
            hover_over(window)
            connect(window)
            checks.check(wait_for(lambda: connected(window), timeout=40),
                         f"the accepted key connects at once: {status_text(window)!r}")
            checks.check(question(window) is None, "no question after the restart")

        # 5. A changed key is refused, never offered, and the line to remove is named.
        other = open(os.path.join(folder, "other_host_key.pub")).read()
        with open(known_hosts, "w") as f:
            f.write(f"[127.0.0.1]:{sshd.port} {other}")
        with Window(argv, env=password) as window:
            hover_over(window)
            connect(window)
            refused = announced(window, "has changed")
            checks.check(refused is not None, f"a changed key is refused: {status_text(window)!r}")
            checks.check(refused is not None and f"remove line 1 of {known_hosts}" in refused,
                         f"the line to remove is named: {refused!r}")
            checks.check(question(window) is None, "a changed key is never offered")
    finally:
        sshd.stop()
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
