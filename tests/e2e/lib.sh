# Shared by the end-to-end scripts: a private X server, a recording launcher,
# and small checks that say what went wrong.
set -u

failures=0
passes=0
work=$(mktemp -d)
trap 'stop_all; rm -rf "$work"' EXIT

pass() { passes=$((passes + 1)); echo "ok: $*"; }
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
expect_eq() {  # what actual expected
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}
# Like expect_eq, but gives the desktop up to five seconds to get there.
eventually_eq() {  # what command expected
    local got
    for _ in $(seq 100); do
        got=$(eval "$2")
        [ "$got" = "$3" ] && break
        sleep 0.05
    done
    expect_eq "$1" "$got" "$3"
}

# A test whose tools are not installed is skipped (exit 77, which CTest reports
# as skipped), not failed: a machine without them cannot tell. Where the suite
# installed them itself (VELKOR_REQUIRE_ALL set), a missing one is a failure.
require_tools() {  # command...
    local t missing=()
    for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing+=("$t"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ -n "${VELKOR_REQUIRE_ALL:-}" ]; then
        echo "FAIL: not installed, though this suite installs them: ${missing[*]}"
        exit 1
    fi
    echo "SKIPPED: not installed: ${missing[*]}"
    exit 77
}

xvfb_pid=
# Starts a private X server with one screen of the given size; sets DISPLAY.
start_x() {
    require_tools Xvfb xdotool xwininfo xprop xwd
    stop_x
    Xvfb -displayfd 8 -screen 0 "$1x24" -nolisten tcp -noreset 8>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$work/display")"
    : >"$work/display"
}
stop_x() {
    stop_wm
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}

wm_pid=
# Starts a window manager on the current display and waits until it manages
# windows: openbox (the default), mutter, kwin, xfwm4, or silent (the fake one
# that never answers the frame request, whose path is in $fake_wm). A manager
# that does not get there fails the test with what it said. Each keeps its
# settings in this run's folder.
start_wm() {  # [manager]
    local name=${1:-openbox} ready=
    rm -f "$work/wm-ready"
    case $name in
        openbox|mutter|xfwm4) require_tools "$name" ;;
        kwin) require_tools kwin_x11 ;;
        silent) ;;
        *) fail "no such window manager: $name"; return 1 ;;
    esac
    (
        export XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data"
        case $name in
            openbox) exec openbox --sm-disable --startup "touch $work/wm-ready" ;;
            # GTK's accessibility bridge would publish a bus of its own on the root window.
            mutter) NO_AT_BRIDGE=1 GTK_A11Y=none exec mutter --x11 --sm-disable ;;
            kwin) KWIN_COMPOSE=N exec kwin_x11 ;;
            xfwm4) exec xfwm4 --compositor=off ;;
            silent) exec "$fake_wm" silent "$work/wm-ready" ;;
        esac
    ) >"$work/$name.log" 2>&1 &
    wm_pid=$! wm_name=$name wm_log=$work/$name.log
    case $name in
        # Their own signal, given once they have set themselves up.
        openbox|silent)
            for _ in $(seq 200); do
                [ -e "$work/wm-ready" ] && { ready=yes; break; }
                kill -0 "$wm_pid" 2>/dev/null || break
                sleep 0.05
            done ;;
        # The manager selection taken and the check window named come last in their start.
        *)
            for _ in $(seq 100); do
                "$fake_wm" ready 0.2 2>"$work/wm-ready.why" && { ready=yes; break; }
                kill -0 "$wm_pid" 2>/dev/null || break
            done
            cat "$work/wm-ready.why" >>"$work/$name.log" ;;
    esac
    if [ -z "$ready" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        fail "$name did not start: $(tail -n 3 "$work/$name.log" | tr '\n' ' ')"
        stop_wm
        return 1
    fi
}
stop_wm() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    wm_pid=
}

# True while the desktop the test started runs: the X server, the manager or
# compositor (wm_pid, named wm_name, its output in wm_log) and any pids in
# desktop_pids ("name|pid|log"). Once one of them has ended, fails the check
# with how it ended and its last lines, and says nothing more of the desktop:
# what the program does then is not the program's doing.
# Where spare_deaths is above 0, a death is said, counted off it and in
# desktop_deaths, and not failed: the caller runs what it was doing again.
desktop_pids=()
spare_deaths=0 desktop_deaths=0
desktop_alive() {  # what
    local entry name pid log code how
    for entry in "X server|$xvfb_pid|$work/xvfb.log" "${wm_name:-manager}|$wm_pid|${wm_log:-}" "${desktop_pids[@]}"; do
        IFS='|' read -r name pid log <<<"$entry"
        [ -n "$pid" ] || continue
        kill -0 "$pid" 2>/dev/null && continue
        wait "$pid" 2>/dev/null
        code=$?
        if [ "$code" -gt 128 ]; then how="by signal SIG$(kill -l $((code - 128)))"; else how="with exit code $code"; fi
        if [ "$spare_deaths" -gt 0 ]; then
            spare_deaths=$((spare_deaths - 1)) desktop_deaths=$((desktop_deaths + 1))
            echo "NOTE: the desktop died during $1: $name ended $how; run again on a new one; its log ends:"
        else
            fail "the desktop died during $1: $name ended $how; its log ends:"
        fi
        [ -n "$log" ] && tail -n 8 "$log" 2>/dev/null | sed 's/^/    | /'
        # Reaped now: the next row starts its own.
        [ "$pid" = "$xvfb_pid" ] && xvfb_pid=
        [ "$pid" = "$wm_pid" ] && wm_pid=
        desktop_pids=()
        return 1
    done
}

# A launcher first on PATH that records each request: its arguments, one a line,
# and whether the window was on screen when it looked.
requests="$work/requests"
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<FAKE
#!/bin/sh
if xdotool search --onlyvisible --name '^VelkorVIP版\$' >/dev/null 2>&1; then m=mapped; else m=unmapped; fi
echo "\$#|\$*|\$m" >>"$requests"
FAKE
chmod +x "$work/bin/xdg-open"
: >"$requests"
export PATH="$work/bin:$PATH"
unset QT_QPA_PLATFORM
# No session bus unless a test starts its own: left to itself, libdbus would start
# one for each private display, and those outlive the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

pids=()
# A session bus of the test's own, as a desktop has; ended with the rest.
start_session_bus() {
    mkdir -p -m 700 "$work/runtime"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/runtime/bus" >"$work/bus.log" 2>&1 &
    pids+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/bus"
    session_bus_answers || fail "the session bus did not answer: $(tail -n2 "$work/bus.log")"
}
# Waits up to five seconds for the bus in DBUS_SESSION_BUS_ADDRESS to answer:
# its socket is there a little before it listens, and a loaded machine may take
# a while to let it run.
session_bus_answers() {
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetId >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}
# Starts the program with any arguments; its pid is in $started.
start_program() {
    "$program" "$@" >>"$work/program.log" 2>&1 &
    started=$!
    pids+=("$started")
}
# Waits for a visible window of this process, the program's unless a title is given; prints its id.
wait_for_window() {  # pid [title]
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name "^${2:-VelkorVIP版}\$" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}
# Waits up to ten seconds for the process to end and sets $status to its exit
# code, or to 'running'. Not for a subshell: only this shell can reap its children.
wait_for_exit() {  # pid
    status=running
    for _ in $(seq 200); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            status=$?
            return
        fi
        sleep 0.05
    done
}
# Focuses the window, presses the key, and expects the process to end with 0.
expect_key_exits() {  # what window pid key
    xdotool windowfocus --sync "$2"
    xdotool key "$4"
    wait_for_exit "$3"
    if [ "$status" = running ]; then
        key_not_taken "$1" "$2"
        xdotool windowfocus --sync "$2"
        xdotool key "$4"
        wait_for_exit "$3"
    fi
    expect_eq "$1" "$status" 0
}
# Now and then, on a loaded machine, a key pressed through XTEST is not taken
# though the window has the keyboard's focus and is mapped (seen with Alt+F4,
# about once in a few hundred presses; the cause is not found): said, with what
# the window had, and pressed once more. A window that takes neither fails.
key_not_taken() {  # what window
    echo "NOTE: $1: the key was not taken (focus $(xdotool getwindowfocus 2>&1), the window $2:$(xwininfo -id "$2" 2>&1 | sed -n 's/.*Map State://p')); pressed again"
}

# Waits until the launcher has recorded this many requests, the last one included.
wait_for_requests() {  # count
    for _ in $(seq 100); do
        [ "$(wc -l <"$requests")" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
geometry() {  # window id: prints "left top width height" on the root
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}
# The window's box on the root, "left top width height", its X border included:
# xwininfo's upper-left corner is the border's.
border_box() {  # window id
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^  Width/ {w=$NF} /^  Height/ {h=$NF} /Border width/ {b=$NF} END {print x, y, w + 2 * b, h + 2 * b}'
}
# The window's ancestor that is a child of the root: the manager's frame window,
# where it reparents the window, or the window itself.
top_level() {  # window id
    local window=$1 tree parent root
    for _ in $(seq 20); do
        tree=$(xwininfo -tree -id "$window" 2>/dev/null) || return 1
        root=$(awk '/Root window id:/ {print $4}' <<<"$tree")
        parent=$(awk '/Parent window id:/ {print $4}' <<<"$tree")
        [ -z "$parent" ] || [ "$parent" = "$root" ] && { echo "$window"; return 0; }
        window=$parent
    done
    return 1
}
# The outer frame on the root, "left top width height": the client's box grown
# by the frame extents the manager states, or, where it states none, the box of
# the manager's frame window (what it draws round the window, on screen). Extents
# that reach outside a frame window larger than the client are not this
# manager's (a manager that states them only when asked leaves the last one's),
# and the frame window is read then too. The frame window may be larger than the
# frame stated (mutter's holds invisible borders, weston's a shadow), or no
# larger than the client, where the compositor draws the frame (KWin 6 on Wayland).
# judged_geometry: what a row judges, the outer frame's corner and the size the
# window can know of: where a manager frames the window in a window of its own
# and states no frame, the frame is the manager's own size, and the client
# keeps the table's.
# The reads are not one snapshot: they are taken again until the extents and the
# frame window read after the boxes are those read before them.
read_frame() {  # window id; sets outer_box, judged_box and frame_read
    local extents top client frame= again
    extents=$(frame_extents "$1") top=$(top_level "$1")
    for _ in $(seq 20); do
        client=$(border_box "$1") frame=
        [ -n "$top" ] && [ "$top" != "$1" ] && frame=$(border_box "$top")
        again="$(frame_extents "$1")|$(top_level "$1")"
        [ "$again" = "$extents|$top" ] && break
        IFS='|' read -r extents top <<<"$again"
    done
    # Three lines: whose frame it is, the outer box, the box judged.
    { read -r frame_read; read -r outer_box; read -r judged_box; } < <(awk -v g="$client" -v e="$extents" -v o="$frame" '
        function say(how, outer, judged) { print how; print outer; print judged; exit }
        BEGIN {
            split(g, c, " "); split(o, w, " ")
            if (e != "") {
                split(e, f, ",")
                x = c[1] - f[1]; y = c[2] - f[3]; r = c[1] + c[3] + f[2]; b = c[2] + c[4] + f[4]
                if (o == "" || (w[3] <= c[3] && w[4] <= c[4]) || (x >= w[1] && y >= w[2] && r <= w[1] + w[3] && b <= w[2] + w[4]))
                    say("stated", x " " y " " r - x " " b - y, x " " y " " r - x " " b - y)
                say("not the manager'"'"'s", o, o)
            }
            if (o == "") say("the client'"'"'s", g, g)
            say("the manager'"'"'s own", o, w[1] " " w[2] " " c[3] " " c[4])
        }')
}
outer_geometry() {  # window id
    read_frame "$1" && echo "$outer_box"
}
judged_geometry() {  # window id
    read_frame "$1" && echo "$judged_box"
}
frame_extents() {  # window id
    xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' '
}
stop_all() {
    stop_row
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    stop_x
}

# What a row of its own starts (buses, launchers, servers), each in a session of
# its own, and their end.
row_pids=()
stop_row() {
    local p
    # Stopped ones too: SIGKILL needs no CONT. A launcher's process group holds its buses.
    for p in "${row_pids[@]}"; do kill -KILL -- -"$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null; done
    for p in "${row_pids[@]}"; do wait "$p" 2>/dev/null; done
    row_pids=()
}
# Each starts what it names, logging into $work/row, and sets the address the
# program is given.
session_bus() {  # [socket]: a healthy session bus of the row's own; its pid in session_pid
    local socket=${1:-$work/row/session}
    mkdir -p "$work/row"
    setsid dbus-daemon --session --nofork --nopidfile --address="unix:path=$socket" >"$work/row/bus.log" 2>&1 &
    row_pids+=($!)
    session_pid=$!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
    session_bus_answers || fail "the row's session bus did not answer: $(tail -n2 "$work/row/bus.log")"
}
a11y_launcher() {  # the desktop's accessibility bus launcher, accessibility on; its pid and bus in launcher_pid, a11y_address
    setsid /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$work/row/launcher.log" 2>&1 &
    row_pids+=($!)
    launcher_pid=$!
    a11y_address=
    # Asked of the bus, not of the name: a call to the name before the launcher
    # owns it has the bus start a launcher of its own, which says accessibility
    # is off if it wins the name.
    local owner=
    for _ in $(seq 100); do
        owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null | awk '{print $2}')
        [ -n "$owner" ] && break
        sleep 0.05
    done
    if [ "$owner" != "$launcher_pid" ]; then
        fail "the accessibility bus launcher did not take its name (its owner: '${owner}'): $(tail -n2 "$work/row/launcher.log")"
        return
    fi
    a11y_address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$a11y_address" ] || fail "the accessibility bus did not start: $(tail -n2 "$work/row/launcher.log")"
}
accessible_session() {  # both, and the toolkit's accessibility always on
    session_bus
    a11y_launcher
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
