#!/usr/bin/env bash
# run.sh LARKSPAN PAGE_FOLDER [ROUNDS]
# Start-up of the real window on a virtual X server, as a user sees it: from starting the program
# to its window being shown, to the window's first content and to the painted page (first_paint.c).
# Ours is build/larkspan with a fresh data folder each round; the peer is the same built page in a
# bare GTK window with a WebKit view and nothing else (bare_window.c), so the ratio shows what our
# own start-up adds to WebKit's. Rounds alternate between the two; the medians are printed as every
# benchmark prints them, what | ours | peer | ours N.NNx as fast (the peer's time / ours) | load,
# the load the range of the 1-minute load average over the rounds (figures from a busy machine are
# not comparable with an idle one).
set -euo pipefail
larkspan=$(realpath "$1")
page=$(realpath "$2")
rounds=${3:-3}
here=$(dirname "$(realpath "$0")")
with_xvfb="$here/../../tests/window/with_xvfb.sh"
work=$(mktemp -d /tmp/larkspan-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT

cc -O2 -Wall -Wextra -Werror -I"$here/../../tests/window" -o "$work/first_paint" "$here/first_paint.c" -lX11 -lXext
# shellcheck disable=SC2046
cc -O2 -Wall -Wextra -Werror -o "$work/bare_window" "$here/bare_window.c" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# One measurement: "window <ms> first_content <ms> painted <ms>".
measure() {
  local home
  home=$(mktemp -d "$work/home-XXXXXX")
  XDG_DATA_HOME="$home/data" HOME="$home" LARK_UPDATE_URL="https://127.0.0.1:9/update.json" \
    LARK_CITY_DB_URL="https://127.0.0.1:9" bash "$with_xvfb" "$work/first_paint" "$@" 2>/dev/null
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/ours" && : >"$work/peer" && : >"$work/loads"
for _ in $(seq "$rounds"); do
  cut -d' ' -f1 /proc/loadavg >>"$work/loads"
  measure Larkspan "$larkspan" >>"$work/ours"
  measure "Bare page" "$work/bare_window" "$page" >>"$work/peer"
done
cut -d' ' -f1 /proc/loadavg >>"$work/loads"

load=$(sort -n "$work/loads" | awk 'NR == 1 { low = $1 } { high = $1 } END { print (low == high ? low : low "-" high) }')
for field in window first_content painted; do
  ours=$(awk -v f="$field" '{ for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$work/ours" | median)
  peer=$(awk -v f="$field" '{ for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$work/peer" | median)
  ratio=$(awk -v ours="$ours" -v peer="$peer" \
    'BEGIN { if (ours > 0 && peer > 0) printf "ours %.2fx as fast", peer / ours; else print "-" }')
  printf 'start-up to %s (median of %s) vs the same page in a bare WebKit window | %s ms | %s ms | %s | load %s\n' \
    "${field//_/ }" "$rounds" "${ours:--}" "${peer:--}" "$ratio" "$load"
done
