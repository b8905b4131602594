#!/usr/bin/env bash
# window_import_bench.sh WINDOW_IMPORT [RUNS | overlap]
# A capture file near the 32 MB an import reads, opened in the real window (WebKitGTK on a virtual
# X server of its own) through the page's own import code and the window's command scheme, against
# `TZ=UTC tcpdump -n -r` of the same file, taken in turn (tests/window/window_import.cpp). A fresh
# home and data folder, removed afterwards. RUNS defaults to LARKSPAN_BENCH_RUNS, else 5; "overlap" runs
# the program's check of a second file picked during the first one's import instead.
set -euo pipefail
program=$(realpath "$1")
runs=${2:-${LARKSPAN_BENCH_RUNS:-5}}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d /tmp/larkspan-import-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# The window's messages (and WebKit's) go to a log shown only when the program fails.
if ! env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home" LARK_UPDATE_URL="https://127.0.0.1:9/u.json" \
  bash "$here/../../tests/window/with_xvfb.sh" "$program" "$work" "$runs" 2>"$work/log"; then
  cat "$work/log" >&2
  exit 1
fi
