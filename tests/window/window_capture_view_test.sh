#!/bin/bash
# window_capture_view_test.sh <window_capture_view> <picture folder> [packets...]
# The Capture view in the real window with a fresh data folder and home folder.
set -u
program=$1
pictures=$2
shift 2
. "$(dirname "$0")/fresh_home.sh"
mkdir -p "$pictures"
"$program" "$pictures" "$@"
