#!/bin/bash
# modes_without_display_test.sh <larkspan>
# With no display at all, the exit code tells the two modes apart: the tunnel runner refuses an
# empty folder and name with 2 and never touches the window; every other command line starts the
# desktop mode, which cannot open its window and ends with 101.
set -u
larkspan=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

expect() {
    local expected_code=$1 expected_error=$2
    shift 2
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$folder/data" HOME="$folder/home" \
        timeout 30 "$larkspan" "$@" >"$folder/out" 2>"$folder/err"
    local code=$?
    local shown
    shown=$([ $# -eq 0 ] && echo "(no arguments)" || printf '"%s" ' "$@")
    if [ "$code" != "$expected_code" ]; then
        echo "FAIL  $shown: exit code $code, expected $expected_code"; cat "$folder/err"; failures=$((failures + 1))
    elif [ -n "$expected_error" ] && ! grep -qF "$expected_error" "$folder/err"; then
        echo "FAIL  $shown: no \"$expected_error\" on standard error"; cat "$folder/err"; failures=$((failures + 1))
    elif [ -z "$expected_error" ] && grep -qF "error while running the app" "$folder/err"; then
        echo "FAIL  $shown: the desktop mode was started"; failures=$((failures + 1))
    else
        echo "ok    $shown -> $code"
    fi
}

#      code  standard error                  arguments
expect 2     ""                              --vpn-run "" ""
expect 101   "error while running the app"   --VPN-RUN a b
expect 101   "error while running the app"   --vpn-run a
expect 101   "error while running the app"   --vpn-run a b c
expect 101   "error while running the app"   a --vpn-run b c
expect 101   "error while running the app"

[ "$failures" = 0 ]
