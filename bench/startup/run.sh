#!/usr/bin/env bash
# run.sh LARKSPAN PAGE_FOLDER [ROUNDS]
# Start-up of the real window on a virtual X server, as a user sees it: from starting the program
# to its window being shown, to the window's first content and to the painted page (first_paint.c).
# Ours is build/larkspan with a fresh data folder each round; the peer is the same built page in a
# bare GTK window with a WebKit view and nothing else (bare_window.c), so the ratio shows what our
# own start-up adds to WebKit's. A second peer is a bare WebKit window with a small static page (a
# heading and a paragraph, no script), what any WebKit window costs: ours is to stay within 1.15x
# of it, window shown and page painted (target: at least 0.87x as fast). Rounds alternate between
# the three; the medians are printed as every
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

mkdir "$work/static"
cat >"$work/static/index.html" <<'HTML'
<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Static</title>
<style>body { margin: 0; padding: 24px; background: #15171c; color: #e8e8ea; font: 15px sans-serif; }</style>
</head><body><h1>Capture</h1><p>Watch traffic on one of your network adapters, or open a saved capture file.</p></body></html>
HTML

: >"$work/ours" && : >"$work/peer" && : >"$work/static_peer" && : >"$work/loads"
for _ in $(seq "$rounds"); do
  cut -d' ' -f1 /proc/loadavg >>"$work/loads"
  measure Larkspan "$larkspan" >>"$work/ours"
  measure "Bare page" "$work/bare_window" "$page" >>"$work/peer"
  measure "Bare page" "$work/bare_window" "$work/static" >>"$work/static_peer"
done
cut -d' ' -f1 /proc/loadavg >>"$work/loads"

load=$(sort -n "$work/loads" | awk 'NR == 1 { low = $1 } { high = $1 } END { print (low == high ? low : low "-" high) }')
field_median() { awk -v f="$1" '{ for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$2" | median; }
ratio() { awk -v ours="$1" -v peer="$2" 'BEGIN { if (ours > 0 && peer > 0) printf "ours %.2fx as fast", peer / ours; else print "-" }'; }

for field in window first_content painted; do
  ours=$(field_median "$field" "$work/ours")
  peer=$(field_median "$field" "$work/peer")
  printf 'start-up to %s (median of %s) vs the same page in a bare WebKit window | %s ms | %s ms | %s | load %s\n' \
    "${field//_/ }" "$rounds" "${ours:--}" "${peer:--}" "$(ratio "$ours" "$peer")" "$load"
done
for field in window painted; do
  ours=$(field_median "$field" "$work/ours")
  peer=$(field_median "$field" "$work/static_peer")
  printf 'start-up to %s (median of %s) vs a bare WebKit window with a static page (target: at least 0.87x) | %s ms | %s ms | %s | load %s\n' \
    "${field//_/ }" "$rounds" "${ours:--}" "${peer:--}" "$(ratio "$ours" "$peer")" "$load"
done
# What the dynamic loader does before main, the larger part of any start-up here: the libraries
# each program loads and binds (a library opened only at its first use is not among them).
printf 'shared libraries loaded before main | %s | %s | - | -\n' \
  "$(ldd "$larkspan" | wc -l)" "$(ldd "$work/bare_window" | wc -l)"
