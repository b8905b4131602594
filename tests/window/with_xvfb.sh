#!/bin/bash
# with_xvfb.sh <command> [arguments...]
# Runs the command with DISPLAY set to a virtual X server of its own on a display number the
# server picks itself, so that several tests can run at once. Ends the server afterwards.
# XVFB names the server program (default: Xvfb from the path).
set -u
folder=$(mktemp -d)
"${XVFB:-Xvfb}" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
for _ in $(seq 1 200); do
    [ -s "$folder/display" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the virtual X server did not start:" >&2
        cat "$folder/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$folder/display" ]; then
    echo "the virtual X server gave no display number" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$folder/display")"
unset WAYLAND_DISPLAY
# The number comes as the server starts listening; a client is let in only once it answers. (In a
# fresh Debian root, a program started at once was once told the display could not be opened.)
for _ in $(seq 1 200); do
    xdpyinfo >/dev/null 2>&1 && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the virtual X server ended before it answered:" >&2
        cat "$folder/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
"$@"
