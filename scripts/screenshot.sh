#!/usr/bin/env bash
# Runs the program under a private X server, saves a PNG of its window, then
# closes it with Esc. The page request goes to a launcher that only notes it.
# With --frame, openbox manages the window and the picture includes its frame.
set -euo pipefail
frame=no
[ "${1:-}" = --frame ] && { frame=yes; shift; }
program=$1 out=$2
# The window is found by its Chinese title, which a C locale would garble in WM_NAME.
case "$(locale charmap 2>/dev/null)" in UTF-8) ;; *) export LC_ALL=C.UTF-8 ;; esac
work=$(mktemp -d)
wm=
trap 'kill $wm $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir "$work/bin"
printf '#!/bin/sh\necho "page request: $*" >&2\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM
# The toolkit would have libdbus start a session bus for this private display, and
# leave it behind; the picture needs none.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
if [ $frame = yes ]; then
    openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.05; done
fi

PATH="$work/bin:$PATH" "$program" &
pid=$!
id=$(xdotool search --sync --all --onlyvisible --pid "$pid" --name '^VelkorVIP版$' | head -n1)
xdotool windowfocus --sync "$id"
sleep 0.3
if [ $frame = yes ]; then
    # The frame's rectangle: the client's place widened by the extents the manager reports.
    read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                                 /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}')
    IFS=, read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/ //g')
    xwd -silent -root | convert xwd:- -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$out"
else
    xwd -silent -id "$id" | convert xwd:- "$out"
fi
xdotool key Escape
wait "$pid"
