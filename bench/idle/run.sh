#!/usr/bin/env bash
# run.sh WINDOW_IDLE [SECONDS]
# The real window left alone on a virtual X server (tests/window/window_idle.cpp): the CPU time of
# the UI process and the web processes together over SECONDS (default 30) of an idle window, once
# after start and once after every view has been shown, as a share of one core, against the
# target of 2 %. Printed as every figure without a peer is, with the range of the 1-minute load
# average seen before and after (figures from a busy machine are not comparable with an idle one).
set -euo pipefail
program=$(realpath "$1")
seconds=${2:-30}
here=$(dirname "$(realpath "$0")")
window=$here/../../tests/window
output=$(mktemp /tmp/larkspan-idle-XXXXXX)
trap 'rm -f "$output"' EXIT

load_before=$(cut -d' ' -f1 /proc/loadavg)
bash "$window/with_xvfb.sh" bash "$window/window_idle_test.sh" "$program" --measure "$seconds" >"$output" 2>/dev/null ||
  { cat "$output" >&2; exit 1; }
load=$(printf '%s\n%s\n' "$load_before" "$(cut -d' ' -f1 /proc/loadavg)" | sort -n |
  awk 'NR == 1 { low = $1 } { high = $1 } END { print (low == high ? low : low "-" high) }')

# "idle <when>: seconds S ui_cpu U web_cpu W percent_of_core P"
sed -n 's/^idle \(.*\): seconds \([0-9.]*\) ui_cpu \([0-9.]*\) web_cpu \([0-9.]*\) percent_of_core \([0-9.]*\)$/\1|\2|\3|\4|\5/p' \
  "$output" | while IFS='|' read -r when span ui web percent; do
  verdict=$(awk -v p="$percent" 'BEGIN { print (p < 2 ? "within target" : "over target") }')
  echo "idle window $when, web + UI processes over $span s (UI $ui s, web $web s) | ours $percent % of a core | target 2 % | $verdict | load $load"
done
