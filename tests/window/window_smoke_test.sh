#!/bin/bash
# window_smoke_test.sh <window_smoke> <capture.png>
# Two runs of the real window against one fresh data folder and home folder: the first checks the
# window, stores a token in local storage and ends by closing the window; the second finds the
# token again and ends by an exit request from another thread.
set -u
smoke=$1
capture=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# The page checks for updates at start: never the real update server from a test.
export LARK_UPDATE_URL="https://127.0.0.1:9/update.json"
# Nor the city database's download server: a closed loopback port.
export LARK_CITY_DB_URL="https://127.0.0.1:9"
export XDG_DATA_HOME="$folder/data" HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config"
mkdir -p "$HOME"
token="kept-$$-$RANDOM"

"$smoke" "$capture" --remember "$token" || { echo "the first run failed"; exit 1; }
[ -d "$XDG_DATA_HOME/app.larkspan.desktop/ipdb" ] || { echo "no ipdb folder in the data folder"; exit 1; }
"$smoke" "$capture" --expect-remembered "$token" --exit-from-thread 3 || { echo "the second run failed"; exit 1; }
