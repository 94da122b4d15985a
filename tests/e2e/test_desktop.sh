#!/usr/bin/env bash
# The real program on desktops with a window manager under a private X server:
# its frame, its place, what the manager may and may not do with it. The first
# part runs under each manager of a table and under GNOME on Wayland, the rest
# under openbox.
#   test_desktop.sh PROGRAM FAKE_WM
program=$1 fake_wm=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

# Like expect_eq for "left top width height", with each figure allowed one pixel
# either way: at a fractional scale the toolkit rounds each edge.
expect_near() {  # what actual expected
    if awk -v a="$2" -v b="$3" 'BEGIN {n = split(a, x, " "); if (n != split(b, y, " ")) exit 1
            for (i = 1; i <= n; i++) if (x[i] - y[i] > 1 || y[i] - x[i] > 1) exit 1}'; then
        pass "$1"
    else
        fail "$1: got '$2', expected '$3' (each within 1)"
    fi
}
# Desktops run their managers on a session bus; xfwm4 will not start without one.
start_session_bus

# The managed window's frame and what the manager may do with it; then Alt+F4.
expect_managed() {  # desktop window expected
    local desktop=$1 id=$2 expected=$3
    # A frame that comes after the map is fitted once, at once.
    for _ in $(seq 20); do [ "$(outer_geometry "$id")" = "$expected" ] && break; sleep 0.05; done
    expect_near "outer frame under $desktop" "$(outer_geometry "$id")" "$expected"
    case "$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)" in
        *RESIZE*|*MAXIMIZE*) fail "offered resizing or maximising under $desktop" ;;
        *) pass "offered neither resizing nor maximising under $desktop" ;;
    esac
    # A manager that does either all the same is undone at once.
    wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
    sleep 0.3
    expect_near "maximising changes nothing under $desktop" "$(outer_geometry "$id")" "$expected"
    case "$(xprop -id "$id" _NET_WM_STATE)" in
        *MAXIMIZED*) fail "left maximised under $desktop" ;;
        *) pass "not left maximised under $desktop" ;;
    esac
    xdotool windowsize "$id" 500 400
    sleep 0.3
    expect_near "resizing changes nothing under $desktop" "$(outer_geometry "$id")" "$expected"
    wmctrl -i -a "$id"
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key --clearmodifiers alt+F4
    wait_for_exit "$started"
    expect_eq "alt+F4 exits 0 under $desktop" "$status" 0
}

# manager | screen | program environment | outer frame expected: 261 x 198 times the scale, centred
desktops=(
    "openbox|1024x768||381 285 261 198"
    "mutter|1024x768||381 285 261 198"
    "kwin|1024x768||381 285 261 198"
    "xfwm4|1024x768||381 285 261 198"
    "silent|1024x768||381 285 261 198"
    "openbox|1920x1080|QT_SCALE_FACTOR=2|698 342 522 396"
)
for row in "${desktops[@]}"; do
    IFS='|' read -r wm screen environment expected <<<"$row"
    desktop="$wm${environment:+ with $environment}"
    echo "# under $desktop"
    start_x "$screen"
    start_wm "$wm" || continue
    [ -n "$environment" ] && export "${environment?}"
    start_program
    [ -n "$environment" ] && unset "${environment%%=*}"
    id=$(wait_for_window "$started") || { fail "no window under $desktop"; continue; }
    expect_managed "$desktop" "$id" "$expected"
done

# GNOME on Wayland: the program goes through XWayland, which mutter starts on a
# display of its own, behind its own session bus.
echo "# under GNOME on Wayland, through XWayland"
stop_x
(
    export XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" NO_AT_BRIDGE=1 GTK_A11Y=none
    unset DISPLAY
    exec mutter --wayland --headless --virtual-monitor 1281x1023 --wayland-display velkor-wayland
) >"$work/wayland.log" 2>&1 &
wm_pid=$!
wayland_display=
for _ in $(seq 200); do
    wayland_display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/wayland.log")
    auth=$(ls "$work/runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
    [ -n "$wayland_display" ] && [ -n "$auth" ] && DISPLAY=$wayland_display XAUTHORITY=$auth "$fake_wm" ready 0.1 2>/dev/null && break
    wayland_display=
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$wayland_display" ]; then
    fail "mutter on Wayland did not start: $(tail -n 3 "$work/wayland.log" | tr '\n' ' ')"
else
    export DISPLAY=$wayland_display XAUTHORITY=$auth XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=velkor-wayland
    start_program
    if id=$(wait_for_window "$started"); then
        # 261 x 198 centred on 1281 x 1023, as the toolkit centres it on the output XWayland reports.
        echo "# measured: $(outer_geometry "$id")"
        expect_managed "GNOME on Wayland" "$id" "510 412 261 198"
    else
        fail "no window under GNOME on Wayland"
    fi
    unset XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR
fi
stop_wm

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
# flags, functions, decorations: neither the resize function nor its handle, nor maximising.
motif=$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p')
IFS=', ' read -r flags functions decorations _ <<<"$motif"
if (( (flags & 3) == 3 && !(functions & 1) && !(functions & 0x12) && !(decorations & 1) && !(decorations & 0x44) )); then
    pass "Motif hints offer neither resizing nor maximising"
else
    fail "Motif hints offer resizing or maximising: $motif"
fi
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
