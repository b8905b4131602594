#!/bin/bash
# window_capture_view_test.sh <window_capture_view> <picture folder> [packets...]
# The Capture view in the real window with a fresh data folder and home folder.
set -u
program=$1
pictures=$2
shift 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export LARK_UPDATE_URL="https://127.0.0.1:9/update.json"
export LARK_CITY_DB_URL="https://127.0.0.1:9"
export XDG_DATA_HOME="$folder/data" HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config"
mkdir -p "$HOME" "$pictures"
"$program" "$pictures" "$@"
