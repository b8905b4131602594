#!/bin/bash
# desktop_under_xvfb_test.sh <larkspan> <x11_window>
# The real program on a virtual display: its window "Larkspan" opens at 1100x720, the data folder
# and its ipdb folder exist, and a close request from the window manager ends it with 0.
set -u
larkspan=$1
x11_window=$2
. "$(dirname "$0")/fresh_home.sh"
"$larkspan" >"$folder/out" 2>"$folder/err" &
program=$!
cleanup() {
    kill "$program" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
fail() {
    echo "FAIL  $1"
    echo "--- standard error of larkspan:"; cat "$folder/err"
    exit 1
}

found=""
for _ in $(seq 1 300); do
    found=$("$x11_window" find Larkspan) && break
    kill -0 "$program" 2>/dev/null || fail "larkspan ended before its window opened"
    sleep 0.1
done
[ -n "$found" ] || fail "no window titled Larkspan appeared"
read -r window width height <<<"$found"
echo "ok    window $window titled Larkspan"
[ "$width x $height" = "1100 x 720" ] || fail "the window is ${width}x${height}, expected 1100x720"
echo "ok    inner size 1100x720"

data="$XDG_DATA_HOME/app.larkspan.desktop"
# The window is shown before the set-up step runs: wait for what the step makes.
for _ in $(seq 1 300); do
    [ -d "$data/ipdb" ] && break
    kill -0 "$program" 2>/dev/null || fail "larkspan ended before its set-up step"
    sleep 0.1
done
[ -d "$data" ] || fail "no data folder $data"
[ -d "$data/ipdb" ] || fail "no ipdb folder in the data folder"
echo "ok    data folder and ipdb exist"

"$x11_window" close Larkspan || fail "the window could not be asked to close"
for _ in $(seq 1 200); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "larkspan still runs 20 s after its window was closed"
wait "$program"
code=$?
[ "$code" = 0 ] || fail "exit code $code after closing the window, expected 0"
echo "ok    closing the window ends larkspan with 0"
[ -d "$data/ipdb" ] || fail "the ipdb folder is gone after the run"
echo "ok    data folder and ipdb exist afterwards"
