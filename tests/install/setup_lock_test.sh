#!/usr/bin/env bash
# scripts/setup when another package manager holds apt's locks, as a desktop's automatic
# updates do at boot: it says once that it waits, keeps trying while apt reports a held lock,
# passes apt its own lock timeout, and succeeds once the lock is free. A failure that names no
# lock ends setup at once with apt's status. apt-get, dpkg-query and lslocks are stand-ins on
# PATH (the real package manager is never touched); the script under test is the real one.
set -euo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"

# Every package but one is installed.
cat >"$bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
[[ "${*: -1}" == xclip ]] && exit 1
echo "install ok installed"
SH
# The lock is held while the file "held" says how many more apt-get runs fail on it.
cat >"$bin/lslocks" <<SH
#!/usr/bin/env bash
[[ -s "$work/held" ]] && echo /var/lib/dpkg/lock-frontend
exit 0
SH
cat >"$bin/apt-get" <<SH
#!/usr/bin/env bash
echo "\$*" >>"$work/calls"
if [[ -s "$work/fails-with" ]]; then
    echo "E: \$(cat "$work/fails-with")" >&2
    exit 100
fi
left=\$(cat "$work/held" 2>/dev/null || echo 0)
if ((left > 0)); then
    echo \$((left - 1)) >"$work/held"
    ((left - 1 > 0)) || : >"$work/held"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
    exit 100
fi
exit 0
SH
# Without root, setup calls sudo: the stand-in runs the command as it is.
cat >"$bin/sudo" <<'SH'
#!/usr/bin/env bash
exec "$@"
SH
chmod +x "$bin"/*

fail() {
    echo "FAIL: $*"
    exit 1
}

# 1. Held for two runs: one waiting line, three runs in all, each with apt's lock timeout.
echo 2 >"$work/held"
out=$(PATH="$bin:$PATH" bash "$setup" 2>&1) || fail "setup failed while waiting: $out"
[[ $(grep -c "another package manager is running; waiting for it to finish" <<<"$out") == 1 ]] ||
    fail "the waiting line once: $out"
[[ $(grep -c " update -qq$" "$work/calls") == 3 ]] || fail "update tried until the lock is free: $(cat "$work/calls")"
grep -q -- "install -y -qq xclip" "$work/calls" || fail "the missing package installed: $(cat "$work/calls")"
if grep -v -q "DPkg::Lock::Timeout=1800" "$work/calls"; then
    fail "every apt-get run waits for the dpkg lock itself: $(cat "$work/calls")"
fi

# 2. A failure that names no lock ends setup at once, with apt's status.
: >"$work/calls"
echo "Unable to locate package xclip" >"$work/fails-with"
status=0
out=$(PATH="$bin:$PATH" bash "$setup" 2>&1) || status=$?
[[ $status == 100 ]] || fail "apt's status, not $status: $out"
[[ $(wc -l <"$work/calls") == 1 ]] || fail "no retry without a lock: $(cat "$work/calls")"
grep -q "waiting for it to finish" <<<"$out" && fail "no waiting line without a lock: $out"
echo "setup: waits for a held apt lock with one line, and stops at once on other failures"
