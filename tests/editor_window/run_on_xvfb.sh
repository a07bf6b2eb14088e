#!/usr/bin/env bash
# Runs a command on a private Xvfb display with Qt's xcb platform. Fails, rather than
# skipping, when no X server can be started: these tests need a real display.
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
    echo "run_on_xvfb: Xvfb not found (package xvfb)" >&2
    exit 1
fi
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
# -displayfd writes the display number and a newline once the server accepts clients.
for _ in $(seq 200); do
    if grep -q . "$display_file" && [ "$(tail -c1 "$display_file" | od -An -c | tr -d ' ')" = '\n' ]; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "run_on_xvfb: Xvfb exited" >&2
        exit 1
    fi
    sleep 0.05
done
display=$(head -n1 "$display_file")
if [ -z "$display" ]; then
    echo "run_on_xvfb: Xvfb gave no display" >&2
    exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
