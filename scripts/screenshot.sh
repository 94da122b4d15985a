#!/usr/bin/env bash
# Runs the program under a private X server, saves a PNG of its window, then
# closes it with Esc. The page request goes to a launcher that only notes it.
set -euo pipefail
program=$1 out=$2
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir "$work/bin"
printf '#!/bin/sh\necho "page request: $*" >&2\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

PATH="$work/bin:$PATH" "$program" &
pid=$!
id=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^VelkorVIP版$' | head -n1)
xdotool windowfocus --sync "$id"
sleep 0.3
xwd -silent -id "$id" | convert xwd:- "$out"
xdotool key Escape
wait "$pid"
