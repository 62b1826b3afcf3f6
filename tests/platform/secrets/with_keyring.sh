#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a throwaway
# gnome-keyring-daemon (its own HOME, so the user's keyrings are never touched), unlocked with a
# fixed password. The daemon is stopped by its process id when the command ends.
#   with_keyring.sh COMMAND [ARGS...]
set -eu
if [ -z "${DBC_IN_KEYRING_SESSION:-}" ]; then
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    mkdir -m 0700 "$home/run"
    status=0
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
        DBC_IN_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@" || status=$?
    exit "$status"
fi

printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
daemon=$!
# Until the daemon owns the Secret Service's name (a call before would start another one
# through D-Bus activation, locked).
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "with_keyring.sh: gnome-keyring-daemon did not start" >&2
        kill "$daemon" 2>/dev/null || true
        exit 1
    fi
    sleep 0.05
done
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null || true
wait "$daemon" 2>/dev/null || true
exit "$status"
