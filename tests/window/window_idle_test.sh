#!/bin/bash
# window_idle_test.sh <window_idle> [--measure SECONDS]
# The idle real window with a fresh data folder and home folder, the loopback adapter picked for
# its live capture.
set -u
program=$1
shift
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export LARK_UPDATE_URL="https://127.0.0.1:9/update.json"
export LARK_CITY_DB_URL="https://127.0.0.1:9"
export XDG_DATA_HOME="$folder/data" HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config"
mkdir -p "$HOME" "$XDG_DATA_HOME/app.larkspan.desktop"
printf '{"updateCheck": false, "lastAdapter": "lo"}\n' >"$XDG_DATA_HOME/app.larkspan.desktop/settings.json"
"$program" "$@"
