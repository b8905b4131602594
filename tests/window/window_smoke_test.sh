#!/bin/bash
# window_smoke_test.sh <window_smoke> <capture.png>
# Two runs of the real window against one fresh data folder and home folder: the first checks the
# window, stores a token in local storage and ends by closing the window; the second finds the
# token again and ends by an exit request from another thread.
set -u
smoke=$1
capture=$2
. "$(dirname "$0")/fresh_home.sh"
token="kept-$$-$RANDOM"

"$smoke" "$capture" --remember "$token" || { echo "the first run failed"; exit 1; }
[ -d "$XDG_DATA_HOME/app.larkspan.desktop/ipdb" ] || { echo "no ipdb folder in the data folder"; exit 1; }
"$smoke" "$capture" --expect-remembered "$token" --exit-from-thread 3 || { echo "the second run failed"; exit 1; }
