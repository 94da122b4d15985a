#!/usr/bin/env bash
# The real program on a desktop with a window manager (openbox) under a private X
# server: its frame, its place, what the manager may and may not do with it.
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

# screen | outer frame expected: centred, negative edges kept
for case in "1024x768|381 285 261 198" "800x600|269 201 261 198" "200x150|-30 -24 261 198"; do
    screen=${case%%|*} expected=${case#*|}
    echo "# outer frame on a $screen screen"
    start_x "$screen"
    start_wm
    start_program
    id=$(wait_for_window "$started") || { fail "no window on $screen"; continue; }
    expect_eq "outer frame on $screen" "$(outer_geometry "$id")" "$expected"
    kill "$started"; wait "$started" 2>/dev/null
done

echo "# what the manager allows"
start_x 1024x768
start_wm
start_program
id=$(wait_for_window "$started")
actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
for action in MOVE MINIMIZE CLOSE; do
    case "$actions" in *"_NET_WM_ACTION_$action"*) pass "allows $action" ;; *) fail "does not allow $action: $actions" ;; esac
done
for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
    case "$actions" in *"_NET_WM_ACTION_$action"*) fail "allows $action" ;; *) pass "refuses $action" ;; esac
done
case "$(xprop -id "$id" _NET_WM_STATE)" in
    *SKIP_TASKBAR*|*ABOVE*) fail "kept off the taskbar or above others" ;;
    *) pass "on the taskbar, not above others" ;;
esac
before=$(geometry "$id")
wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
xdotool windowsize "$id" 500 400
sleep 0.3
expect_eq "maximising or resizing changes nothing" "$(geometry "$id")" "$before"

icons=$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
expect_eq "window icon images" "$icons" "Icon (16 x 16) Icon (32 x 32) "

xdotool windowminimize --sync "$id"
eventually_eq "minimised" "xprop -id $id WM_STATE | sed -n 's/.*window state: //p'" "Iconic"
wmctrl -i -a "$id"
eventually_eq "restored" "xprop -id $id WM_STATE | sed -n 's/.*window state: //p'" "Normal"
eventually_eq "restored in place" "geometry $id" "$before"

wmctrl -i -r "$id" -e 1,100,120,-1,-1  # north-west gravity: the frame's corner
eventually_eq "moved by the manager" "outer_geometry $id | cut -d' ' -f1,2" "100 120"
kill "$started"; wait "$started" 2>/dev/null

# close | how
for how in "alt+F4" "manager close" "Esc"; do
    echo "# closed by $how"
    : >"$requests"
    start_program
    id=$(wait_for_window "$started") || { fail "no window to close by $how"; continue; }
    wmctrl -i -a "$id"
    xdotool windowfocus --sync "$id" 2>/dev/null
    case $how in
        alt+F4) xdotool key --clearmodifiers alt+F4 ;;
        "manager close") wmctrl -i -c "$id" ;;
        Esc) xdotool key Escape ;;
    esac
    wait_for_exit "$started"; expect_eq "$how exits 0" "$status" 0
done

finish
