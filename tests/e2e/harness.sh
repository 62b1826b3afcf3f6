#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb, 1280x1024x24), a private D-Bus session and
# an accessibility bus, with Qt's accessibility bridge on. Used by the end-to-end tests:
#   tests/e2e/harness.sh /usr/bin/python3 tests/e2e/some_test.py ARGS…
# Inside, DBC_E2E_FBDIR names the folder where Xvfb keeps its screen (XWD format,
# Xvfb_screen0), which harness.py reads for screenshots.
set -euo pipefail

if [[ -z "${DBC_E2E_INSIDE:-}" ]]; then
    for tool in Xvfb dbus-run-session xdotool /usr/libexec/at-spi-bus-launcher; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "harness: $tool is missing (scripts/setup installs it)" >&2
            exit 1
        fi
    done
    fbdir=$(mktemp -d -t dbc-e2e-fb.XXXXXX)
    # Xvfb picks a free display itself and writes its number when it is ready; access
    # control is off because only this test's processes run on it.
    # -noreset: without it the server resets whenever its last client leaves, and a client
    # connecting during the reset is refused.
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -fbdir "$fbdir" -nolisten tcp -ac -noreset \
        5>"$fbdir/display" 2>"$fbdir/xvfb.log" &
    xvfb=$!
    for _ in $(seq 1 100); do
        [[ -s "$fbdir/display" ]] && break
        sleep 0.05
    done
    if [[ ! -s "$fbdir/display" ]]; then
        echo "harness: Xvfb did not start:" >&2
        cat "$fbdir/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null || true
        rm -rf "$fbdir"
        exit 1
    fi
    status=0
    DISPLAY=":$(head -n1 "$fbdir/display")" DBC_E2E_INSIDE=1 DBC_E2E_FBDIR="$fbdir" \
        dbus-run-session -- "$0" "$@" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$fbdir"
    exit "$status"
fi

/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true' EXIT

# Wait until the accessibility bus answers.
for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The window keeps per-user state (zoom, the query history) under $XDG_STATE_HOME: a test run
# keeps it in its own folder, never in the user's. A test may point it elsewhere itself.
export XDG_STATE_HOME="$DBC_E2E_FBDIR/state"
export QT_QPA_PLATFORM=xcb
export QT_ACCESSIBILITY=1
unset QT_SCALE_FACTOR
"$@"
