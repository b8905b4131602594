#!/bin/bash
# window_idle_test.sh <window_idle> [--measure SECONDS]
# The idle real window with a fresh data folder and home folder, the loopback adapter picked for
# its live capture.
set -u
program=$1
shift
. "$(dirname "$0")/fresh_home.sh"
mkdir -p "$XDG_DATA_HOME/app.larkspan.desktop"
printf '{"updateCheck": false, "lastAdapter": "lo"}\n' >"$XDG_DATA_HOME/app.larkspan.desktop/settings.json"
"$program" "$@"
