#!/usr/bin/env bash
# The real program on desktops with a window manager under a private X server:
# its frame, its place, what the manager may and may not do with it. The first
# part runs under each manager of a table and under GNOME, KDE Plasma and sway on
# Wayland, the rest under openbox. A desktop whose programs are not installed is
# skipped, and the test then ends with 77 unless something failed.
#   test_desktop.sh PROGRAM FAKE_WM [PLAIN_QT_CREATED_WINDOW [PLAIN_QT_WINDOW]]
program=$1 fake_wm=$2 created=${3:-} plain=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
require_tools ss

# Like expect_eq for "left top width height", with each figure allowed one pixel
# either way: at a fractional scale the toolkit rounds each edge.
near() {  # actual expected
    awk -v a="$1" -v b="$2" 'BEGIN {n = split(a, x, " "); if (n != split(b, y, " ")) exit 1
        for (i = 1; i <= n; i++) if (x[i] - y[i] > 1 || y[i] - x[i] > 1) exit 1}'
}
expect_near() {  # what actual expected
    if near "$2" "$3"; then pass "$1 ($2)"; else fail "$1: got '$2', expected '$3' (each within 1)"; fi
}
# Desktops run their managers on a session bus; xfwm4 will not start without one.
start_session_bus

skipped=0
# Where the suite installed every desktop itself, a missing one is a fault.
skip() {
    if [ -n "${VELKOR_REQUIRE_ALL:-}" ]; then fail "$* (this suite installs it)"; return; fi
    skipped=$((skipped + 1)); echo "SKIP: $*"
}

# How many of the process's sockets lead to the X server of DISPLAY: those whose
# other end is a socket of the server's own address.
x_connections() {  # pid
    local number=${DISPLAY#*:}
    ss -xpH | awk -v process="pid=$1," -v server="/tmp/.X11-unix/X${number%%.*}" '
        { local_inode[NR] = $6; peer[NR] = $8; mine[NR] = index($0, process) > 0 }
        $5 ~ server "$" { theirs[$6] = 1 }
        END { for (i = 1; i <= NR; i++) if (mine[i] && (peer[i] in theirs)) n++; print n + 0 }'
}

# Alt+F4 as the desktop delivers it: through XTEST, or on sway through a virtual
# keyboard, which the window is told of first and which must outlive the keys;
# on a busy machine XWayland may take the keyboard in after its first keys, so
# they are pressed again while the program runs.
press_alt_f4() {  # window
    if [ -n "${keys_by_wtype:-}" ]; then
        for _ in 1 2 3; do
            wtype -s 500 -M alt -k F4 -m alt -s 300
            for _ in $(seq 20); do kill -0 "$started" 2>/dev/null || return 0; sleep 0.1; done
        done
    else
        wmctrl -i -a "$1"
        xdotool windowfocus --sync "$1" 2>/dev/null
        xdotool key --clearmodifiers alt+F4
    fi
}

# Until the command gives each figure of "left top width height" within a pixel
# of expected, for up to five seconds.
eventually_near() {  # command expected
    for _ in $(seq 100); do
        near "$(eval "$1")" "$2" && return 0
        sleep 0.05
    done
    return 1
}

# Runs what asks the manager for a change, then waits until the manager has
# answered it on the window (a configure or a new state, in xev's log), or for a
# second where it answers nothing, as a manager that refuses does.
after_manager() {  # window command...
    local id=$1 spy
    shift
    : >"$work/xev.log"
    xev -id "$id" -event structure -event property >>"$work/xev.log" 2>&1 &
    spy=$!
    # xev listens once it reports a change of the test's own.
    for _ in $(seq 100); do
        xprop -id "$id" -f _VELKOR_TEST_MARK 8s -set _VELKOR_TEST_MARK "$spy"
        grep -q _VELKOR_TEST_MARK "$work/xev.log" && break
        sleep 0.05
    done
    : >"$work/xev.log"
    "$@"
    for _ in $(seq 20); do
        grep -q 'ConfigureNotify\|_NET_WM_STATE' "$work/xev.log" && break
        sleep 0.05
    done
    kill "$spy" 2>/dev/null; wait "$spy" 2>/dev/null
}

# The suite's manager of frames says when it has made every statement it was
# given: a frame judged before then may be one the next statement changes.
frames_stated() {
    [ "${wm_name:-}" = frames ] || return 0
    for _ in $(seq 100); do [ -e "$work/wm-ready.stated" ] && return 0; sleep 0.05; done
    fail "the manager of frames did not make its statements"
}

# The managed window's frame, once it has settled; false where the desktop died.
expect_frame() {  # desktop window expected
    # A frame that comes after the map is fitted once, at once.
    frames_stated
    eventually_near "judged_geometry $2" "$3"
    desktop_alive "$1" || { end_program; return 1; }
    read_frame "$2"
    echo "the frame read under $1: $frame_read, outer $outer_box, client $(border_box "$2")"
    expect_near "outer frame under $1" "$judged_box" "$3"
    # A fixed window's size hints, minimum and maximum, are its client's size, in
    # the same display pixels: at a fractional scale the toolkit writes them from
    # the logical size.
    local hints client
    hints=$(xprop -id "$2" WM_NORMAL_HINTS | awk '/minimum size:/ {min = $(NF - 2) " " $NF}
        /maximum size:/ {max = $(NF - 2) " " $NF} END {print (min == max ? min : "minimum " min ", maximum " max)}')
    client=$(xwininfo -id "$2" | awk '/^  Width/ {w = $NF} /^  Height/ {h = $NF} END {print w, h}')
    if near "$hints" "$client"; then
        pass "size hints are the client's size under $1 ($hints)"
    else
        fail "size hints are not the client's size under $1: got '$hints', the client is '$client' (each within 1)"
    fi
}
# The managed window's frame and what the manager may do with it; then Alt+F4.
# A desktop that dies on the way ends the row there, said as that.
expect_managed() {  # desktop window expected [known fault]
    local desktop=$1 id=$2 expected=$3 known=${4:-}
    expect_frame "$desktop" "$id" "$expected" || return
    case "$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)" in
        *RESIZE*|*MAXIMIZE*) fail "offered resizing or maximising under $desktop" ;;
        *) pass "offered neither resizing nor maximising under $desktop" ;;
    esac
    # A manager that does either all the same is undone at once.
    after_manager "$id" wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
    desktop_alive "$desktop" || { end_program; return; }
    if eventually_near "judged_geometry $id" "$expected" && [[ "$(xprop -id "$id" _NET_WM_STATE)" != *MAXIMIZED* ]]; then
        [ -n "$known" ] && fail "maximising is undone under $desktop: the known fault \"$known\" has gone"
        pass "maximising changes nothing under $desktop"
    elif [ -n "$known" ]; then
        pass "known fault under $desktop: $known ($(judged_geometry "$id"))"
    else
        fail "maximising changes something under $desktop: got '$(judged_geometry "$id")' $(xprop -id "$id" _NET_WM_STATE), expected '$expected'"
    fi
    # Where a known fault left it maximised, a resize would only repeat it.
    if [ -z "$known" ]; then
        after_manager "$id" xdotool windowsize "$id" 500 400
        desktop_alive "$desktop" || { end_program; return; }
        eventually_near "judged_geometry $id" "$expected"
        expect_near "resizing changes nothing under $desktop" "$(judged_geometry "$id")" "$expected"
    fi
    # Whatever the manager answered or left unanswered, the toolkit's is the only one left.
    expect_eq "one X connection under $desktop" "$(x_connections "$started")" 1
    if [ -n "${keyless:-}" ]; then
        echo "no keyboard under $desktop: Alt+F4 is not pressed, the program is ended by a signal"
        end_program
        return
    fi
    press_alt_f4 "$id"
    expect_exit_under "$desktop"
}
# After the keys that end the program: it exits with 0, unless its desktop died first.
expect_exit_under() {  # desktop
    wait_for_exit "$started"
    desktop_alive "$1" || { end_program; return; }
    if [ "$status" = running ] && [ -z "${keys_by_wtype:-}" ]; then
        key_not_taken "alt+F4 under $1" "$id"
        press_alt_f4 "$id"
        wait_for_exit "$started"
        desktop_alive "$1" || { end_program; return; }
    fi
    expect_eq "alt+F4 exits 0 under $1" "$status" 0
}
# Whatever the program does once its desktop is gone, it is not asked to go on.
end_program() {
    kill -9 "$started" 2>/dev/null
    wait "$started" 2>/dev/null
}

# The window's ICCCM state: Normal, Iconic, or nothing once withdrawn.
window_state() {  # window
    xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'
}
# The live check window the manager names on the root, if any.
check_window() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# //p')
    [ -n "$check" ] && [ "$(xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# //p')" = "$check" ] \
        && echo "$check"
}

# i3, fluxbox, awesome, ctwm, twm, herbstluftwm, xmonad, bspwm and the fake
# manager of frames with settings of the test's own; the rest as lib.sh starts
# them. With --replace, the manager takes the screen from the one that runs,
# which then ends by itself.
start_manager() {  # [--replace] name [arguments...]
    local replace=
    [ "$1" = --replace ] && { replace=--replace; shift; }
    local name=$1 before
    shift
    case $name in
        i3|fluxbox|awesome|ctwm|twm|herbstluftwm|xmonad|bspwm|frames) ;;
        openbox|mutter) [ -z "$replace" ] && { start_wm "$name"; return; } ;;
        *) start_wm "$name"; return ;;
    esac
    local program=$name
    [ "$name" = frames ] && program=$fake_wm
    command -v "$program" >/dev/null || { skip "$name is not installed"; return 1; }
    local home="$work/home/$name"
    mkdir -p "$home"
    before=$(check_window)
    old_wm=$wm_pid
    case $name in
        # No bar: it would start a status program and take the screen's top.
        i3) printf 'font pango:monospace 8\n' >"$home/config"
            # Its error log goes to the runtime folder, here the test's own rather than /tmp.
            HOME=$home XDG_RUNTIME_DIR=$home i3 -c "$home/config" >"$work/i3.log" 2>&1 & ;;
        fluxbox) HOME=$home fluxbox -no-toolbar -no-slit >"$work/fluxbox.log" 2>&1 & ;;
        awesome|ctwm|twm|xmonad) HOME=$home XDG_CONFIG_HOME=$home "$name" >"$work/$name.log" 2>&1 & ;;
        # Debian's own start, but for its panel, which would start a program of its
        # own and take the screen's top; the last line says the rules are in.
        herbstluftwm) rm -f "$work/wm-ready.herbstluftwm"
            { sed '/^panel=/,$d' /etc/xdg/herbstluftwm/autostart; echo "touch '$work/wm-ready.herbstluftwm'"; } >"$home/autostart"
            chmod +x "$home/autostart"
            HOME=$home XDG_CONFIG_HOME=$home herbstluftwm --autostart "$home/autostart" >"$work/herbstluftwm.log" 2>&1 & ;;
        # bspwm manages nothing until it has a desktop.
        bspwm) mkdir -p "$home/bspwm"
            printf '#!/bin/sh\nbspc monitor -d one\n' >"$home/bspwm/bspwmrc" && chmod +x "$home/bspwm/bspwmrc"
            HOME=$home XDG_CONFIG_HOME=$home bspwm >"$work/bspwm.log" 2>&1 & ;;
        frames) rm -f "$work/wm-ready" "$work/wm-ready.stated"; "$fake_wm" frames "$work/wm-ready" "$@" >"$work/frames.log" 2>&1 & ;;
        openbox) XDG_CONFIG_HOME="$work/home/config" openbox --sm-disable --replace >"$work/openbox.log" 2>&1 & ;;
        mutter) NO_AT_BRIDGE=1 GTK_A11Y=none mutter --x11 --sm-disable --replace >"$work/mutter.log" 2>&1 & ;;
    esac
    wm_pid=$! wm_name=$name wm_log=$work/$name.log
    # xmonad and twm name no check window: that someone redirects the root is their sign.
    # The rest name a live one, a new one where another manager ran before, or
    # any once the one replaced has gone, since the server may give the new
    # manager's window the number the old one's had. A mutter that replaces
    # another takes a while on a busy machine.
    for _ in $(seq 400); do
        case $name in
            xmonad) "$fake_wm" taken 0.05 2>/dev/null && sleep 0.2 && return 0 ;;
            twm) "$fake_wm" taken 0.05 2>/dev/null && return 0 ;;
            herbstluftwm) [ -e "$work/wm-ready.herbstluftwm" ] && [ -n "$(check_window)" ] && return 0 ;;
            frames) [ -e "$work/wm-ready" ] && return 0 ;;
            *) local now; now=$(check_window)
                [ -n "$now" ] && [ "$now" != "$before" ] && return 0
                # Once the one replaced has gone, the root's redirect is the new
                # one's: mutter 48 replacing itself is left with no check window,
                # which the old one takes away as it ends.
                if [ -n "$replace" ] && ! kill -0 "$old_wm" 2>/dev/null; then
                    [ -n "$now" ] && return 0
                    "$fake_wm" taken 0.05 2>/dev/null && return 0
                fi ;;
        esac
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.05
    done
    fail "$name did not start: $(tail -n 3 "$work/$name.log" | tr "\n" " ")"
    stop_wm
    return 1
}

# After the window is up, the manager gives way to another: "replace NAME ARGS"
# takes the screen from it (--replace), "kill NAME ARGS" kills it and starts one,
# "churn openbox" replaces it by openbox 20 times, 100 ms apart.
switch_manager() {  # how name [arguments...]
    local how=$1
    shift
    if [ "$how" = churn ]; then
        churn_openbox
    elif [ "$how" = kill ]; then
        kill -KILL "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; wm_pid=
        start_manager "$@"
    else
        start_manager --replace "$@" || return 1
        # The one replaced ends by itself once it has let its windows go.
        for _ in $(seq 100); do kill -0 "$old_wm" 2>/dev/null || break; sleep 0.05; done
        wait "$old_wm" 2>/dev/null
    fi
}

# openbox --replace 20 times, 100 ms apart, each as a user might start it; each
# takes the screen from whichever holds it then, and that one ends; one that
# finds another still starting waits up to 15 s for it, then gives up. Settled
# once one of them is left and has the screen.
churn_openbox() {
    require_tools openbox
    local churned=("$wm_pid") alive=() p
    for _ in $(seq 20); do
        XDG_CONFIG_HOME="$work/home/config" openbox --sm-disable --replace >>"$work/openbox.log" 2>&1 &
        churned+=($!)
        sleep 0.1  # the churn's own pace
    done
    # A process that has ended is a zombie until it is reaped, and still answers
    # kill -0; its state is read without a process of its own, as twenty are
    # read over and over on a busy machine.
    local state deadline=$((SECONDS + 40))
    while [ $SECONDS -lt $deadline ]; do
        alive=()
        for p in "${churned[@]}"; do
            state=Z
            [ -r "/proc/$p/stat" ] && read -r _ _ state _ 2>/dev/null <"/proc/$p/stat"
            [ "$state" = Z ] || alive+=("$p")
        done
        [ ${#alive[@]} -eq 1 ] && [ "$(xprop -root _OPENBOX_PID 2>/dev/null | sed -n 's/.*= //p')" = "${alive[0]}" ] \
            && "$fake_wm" ready 0.1 2>/dev/null && break
        sleep 0.05
    done
    # The ended ones reaped; one still running is the manager, or is ended below.
    for p in "${churned[@]}"; do [[ " ${alive[*]} " == *" $p "* ]] || wait "$p" 2>/dev/null; done
    if [ ${#alive[@]} -ne 1 ]; then
        # Openbox's doing, not the program's: said, and the run made again once,
        # as for a desktop that dies by itself.
        local what="openbox replaced 20 times did not settle within 40 s: ${#alive[@]} still run, openbox $(xprop -root _OPENBOX_PID 2>/dev/null | sed -n 's/.*= //p') names itself"
        for p in "${alive[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
        wm_pid=
        if [ "$spare_deaths" -gt 0 ]; then
            spare_deaths=$((spare_deaths - 1)) desktop_deaths=$((desktop_deaths + 1))
            echo "NOTE: $what; run again on a new desktop"
        else
            fail "$what"
        fi
        return 1
    fi
    wm_pid=${alive[0]} wm_name=openbox wm_log=$work/openbox.log
}

# manager | screen | program environment | outer frame expected: 261 x 198 times
# the scale, centred | runs | what comes after the window is up, if anything
# ("replace NAME", "kill NAME", "churn openbox" as switch_manager does them, or
# "minimise": minimised and restored) | a fault known and not yet mended, which
# fails the row once it has gone
# Some faults come and go (fluxbox maximising, a one-pixel rounding at 1.75), so
# those rows run several times; VELKOR_RUNS sets every row's runs, and
# VELKOR_TABLE_ONLY=1 runs this table alone. "frames" is the suite's manager of frames, each
# statement "answer:MS:L,R,T,B" (after the request) or "map:MS:L,R,T,B" (after the map);
# with "inside:X,Y" it answers a place asked before the map by putting the window at
# X,Y, and one asked after it by leaving the window where it stands, as weston 14
# does: a window made where it belongs asks none before the map.
# KWin 5.27's frame (Debian 12) leaves the client 157 px of the 160 its controls
# need, so the window grows to keep them; KWin 6's leaves them room.
kwin_outer="381 283 261 201"
if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' kwin-x11 2>/dev/null)" ge 4:6; then
    kwin_outer="381 285 261 198"
fi
desktops=(
    "openbox|1024x768||381 285 261 198|1|"
    "mutter|1024x768||381 285 261 198|1|"
    "kwin|1024x768||$kwin_outer|1|"
    "xfwm4|1024x768||381 285 261 198|1|"
    "silent|1024x768||381 285 261 198|1|"
    "i3|1281x1023||510 412 261 198|1|"
    "fluxbox|1024x768||381 285 261 198|5|"
    "awesome|1281x1023||510 412 261 198|1|"
    "ctwm|1281x1023||510 412 261 198|1|"
    "twm|1281x1023||510 412 261 198|1|"
    "herbstluftwm|1281x1023||510 412 261 198|1|"
    "xmonad|1281x1023||510 412 261 198|1|"
    "bspwm|1281x1023||510 412 261 198|1|"
    "openbox|1024x768||381 285 261 198|1|replace openbox"
    "openbox|1024x768||381 285 261 198|1|kill xfwm4"
    "openbox|1024x768||381 285 261 198|1|kill openbox"
    "openbox|1024x768||381 285 261 198|1|replace mutter"
    "openbox|1281x1023||510 412 261 198|1|churn openbox"
    "openbox|1024x768||381 285 261 198|1|minimise"
    "fluxbox|1281x1023||510 412 261 198|1|kill i3"
    "mutter|1024x768||381 285 261 198|1|replace mutter"
    "frames answer:0:1,1,20,1|1024x768||381 285 261 198|1|"
    "frames answer:90:1,1,20,1|1024x768||381 285 261 198|1|"
    "frames answer:0:2,2,10,2 map:20:1,1,20,1|1024x768||381 285 261 198|1|"
    "frames answer:0:2,2,10,2 map:80:1,1,20,1|1024x768||381 285 261 198|1|"
    "frames answer:0:1,1,20,1 map:20:0,0,0,0 map:80:1,1,20,1|1024x768||381 285 261 198|1|"
    "frames map:0:1,1,20,1|1024x768||381 285 261 198|1|kill frames map:0:3,3,30,3"
    "frames inside:1,20 map:0:1,1,20,1|1024x768||381 285 261 198|1|"
    "openbox|1920x1080|QT_SCALE_FACTOR=2|698 342 522 396|1|"
    "openbox|1920x1080|QT_SCALE_FACTOR=1.25|796 416 326 248|5|"
    "openbox|1920x1080|QT_SCALE_FACTOR=1.5|764 392 392 297|5|"
    "openbox|1920x1080|QT_SCALE_FACTOR=1.75|732 366 457 347|5|"
)
# One run of a row on a new desktop; false where its manager would not start.
run_row() {
    echo "# under $desktop"
    start_x "$screen"
    # shellcheck disable=SC2086 # a manager's arguments are words
    start_manager $wm || return 1
    if [ "$wm" = i3 ]; then
        compgen -G "$work/home/i3/i3/errorlog.*" >/dev/null && pass "i3 keeps its error log in the test's folder, not in /tmp" \
            || fail "i3's error log is not in the test's folder"
    fi
    [ -n "$environment" ] && export "${environment?}"
    start_program
    [ -n "$environment" ] && unset "${environment%%=*}"
    id=$(wait_for_window "$started") || { fail "no window under $desktop"; return 0; }
    if [ "$after" = minimise ]; then
        # Minimised by the manager and restored: the frame stands where it stood.
        expect_frame "$desktop" "$id" "$expected" || return 0
        xdotool windowminimize --sync "$id"
        eventually_eq "minimised under $desktop" "window_state $id" Iconic
        wmctrl -i -a "$id"
        eventually_eq "restored under $desktop" "window_state $id" Normal
    elif [ -n "$after" ]; then
        frames_stated
        # Within a pixel, as every frame is judged: mutter 48's frame leaves the
        # controls a pixel short of their room, and the window grows by it.
        eventually_near "judged_geometry $id" "$expected"
        expect_near "outer frame before $after" "$(judged_geometry "$id")" "$expected"
        # shellcheck disable=SC2086
        switch_manager $after || return 0
    fi
    if [ "${after%% *}" = churn ]; then
        # The openbox (3.6.1) that a churn leaves ends itself at the next request
        # a client sends it: the frame is judged as the churn left it, and the
        # program ended by its own key.
        expect_frame "$desktop" "$id" "$expected" && expect_key_exits "Esc exits 0 under $desktop" "$id" "$started" Escape
        return 0
    fi
    if [[ $wm == *inside:* ]]; then
        # A manager that takes no place after the map could never put back a
        # maximise undone: only the frame is judged.
        expect_frame "$desktop" "$id" "$expected" && expect_key_exits "Esc exits 0 under $desktop" "$id" "$started" Escape
        return 0
    fi
    expect_managed "$desktop" "$id" "$expected" "$known"
}
for row in "${desktops[@]}"; do
    IFS='|' read -r wm screen environment expected runs after known <<<"$row"
    desktop="$wm${environment:+ with $environment}${after:+, then $after}"
    [ -n "${VELKOR_DESKTOPS:-}" ] && [[ ! "$desktop" =~ $VELKOR_DESKTOPS ]] && continue
    runs=${VELKOR_RUNS:-$runs}
    for run in $(seq "$runs"); do
        desktop="$wm${environment:+ with $environment}${after:+, then $after}"
        [ "$runs" -gt 1 ] && desktop+=" (run $run)"
        # A desktop that dies by itself is said, and the run made again once on a
        # new one: a second death fails the row.
        spare_deaths=1 deaths=$desktop_deaths
        run_row || break
        if [ "$desktop_deaths" -gt "$deaths" ]; then
            spare_deaths=0
            run_row || break
        fi
    done
done
spare_deaths=0
stop_x
if [ -n "${VELKOR_TABLE_ONLY:-}" ]; then
    finish || exit 1
    [ "$skipped" -eq 0 ] || exit 77
    exit 0
fi

# A manager that dies under the program is named as the fault, with how it ended,
# and what the program does then is not counted against it.
echo "# a manager that dies under the program"
report=$(
    start_x 1024x768
    start_wm silent
    start_program
    if id=$(wait_for_window "$started"); then
        kill -KILL "$wm_pid"  # no handler of its own, under the sanitizers either
        for _ in $(seq 100); do kill -0 "$wm_pid" 2>/dev/null || break; sleep 0.05; done
        expect_managed "a dying manager" "$id" "381 285 261 198"
    else
        echo "no window"
    fi
    end_program
    stop_x
)
case $report in
    *"FAIL: the desktop died during a dying manager: silent ended by signal SIGKILL"*) pass "a dying manager is reported as such" ;;
    *) fail "a dying manager is not reported as such:"; echo "$report" ;;
esac
case $report in
    *"exits 0"*) fail "the program's exit is counted after its manager died:"; echo "$report" ;;
    *) pass "the program's exit is not counted after its manager died" ;;
esac
# With a death to spare, as a row's first run has, the same is said and not failed.
spared=$(
    spare_deaths=1 failures=0
    start_x 1024x768
    start_wm silent
    start_program
    if id=$(wait_for_window "$started"); then
        kill -KILL "$wm_pid"
        for _ in $(seq 100); do kill -0 "$wm_pid" 2>/dev/null || break; sleep 0.05; done
        expect_managed "a dying manager" "$id" "381 285 261 198"
    fi
    end_program
    stop_x
    echo "deaths $desktop_deaths, failures $failures"
)
case $spared in
    *"NOTE: the desktop died during a dying manager: silent ended by signal SIGKILL"*"deaths 1, failures 0") pass "a death with one to spare is said and not failed" ;;
    *) fail "a death with one to spare is not said, or is failed:"; echo "$spared" ;;
esac

# Over a slow link: the program's connection through a proxy that delays every
# byte 50 ms each way, under the suite's manager of frames, which answers the
# frame request at once and draws nothing, so the client's own sizes show on the
# root. The answer comes within the wait the round trip sets: the window is
# mapped at its size and never resized after.
echo "# over a slow link, under frames answer:0:1,1,20,1"
start_x 1024x768
if start_manager frames answer:0:1,1,20,1; then
    "$fake_wm" delay 200 50 >"$work/delay.out" 2>"$work/delay.log" &
    delay_pid=$!
    pids+=("$delay_pid")
    for _ in $(seq 100); do [ -s "$work/delay.out" ] && break; sleep 0.05; done
    slow=$(cat "$work/delay.out")
    xev -root -event substructure >>"$work/root.log" 2>&1 &
    root_spy=$!
    for _ in $(seq 100); do
        xprop -root -f _VELKOR_TEST_MARK 8s -set _VELKOR_TEST_MARK 1
        [ -s "$work/root.log" ] && break
        sleep 0.05
    done
    DISPLAY=:$slow start_program
    if id=$(wait_for_window "$started"); then
        eventually_near "outer_geometry $id" "381 285 261 198"
        expect_near "outer frame over a slow link" "$(outer_geometry "$id")" "381 285 261 198"
        # The client's sizes on the root from its map on, as xev saw them: the one it
        # was mapped at, then each it was given.
        sizes=$(awk -v id="$(printf '0x%x' "$id")" 'BEGIN {RS = ""} {gsub(/\n/, " ")}
            $0 !~ "window " id "," {next}
            /^ConfigureNotify/ {match($0, /width [0-9]+, height [0-9]+/); size = substr($0, RSTART, RLENGTH)}
            /^MapNotify/ {mapped = 1; print size}
            mapped && /^ConfigureNotify/ {print size}' "$work/root.log" | sort -u)
        echo "sizes from the map on: $sizes" | tr '\n' ' '; echo
        expect_eq "not resized after its map over a slow link" "$(echo "$sizes" | grep -v '^$' | grep -vc 'width 259, height 177')" 0
        kill "$started"; wait "$started" 2>/dev/null
    else
        fail "no window over a slow link"
    fi
    kill "$root_spy" "$delay_pid" 2>/dev/null; wait "$root_spy" "$delay_pid" 2>/dev/null
    rm -f "/tmp/.X11-unix/X$slow"
fi
stop_x

# A manager that keeps a maximise whatever the window asks, and keeps no
# WM_STATE: the window, which could never hear that such a manager has let it go,
# is not withdrawn to drop the state, and stays on screen and answering.
echo "# under frames keep answer:0:1,1,20,1, maximised"
start_x 1024x768
if start_manager frames keep answer:0:1,1,20,1; then
    start_program
    if id=$(wait_for_window "$started"); then
        frames_stated
        wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
        # Each put-back refused comes back as "kept"; the last refusal is the moment of choice.
        for _ in $(seq 100); do [ "$(grep -c '^kept$' "$work/frames.log")" -ge 4 ] && break; sleep 0.05; done
        for _ in $(seq 20); do xwininfo -id "$id" | grep -q IsViewable || break; sleep 0.05; done
        expect_eq "on screen under a manager that keeps its maximise and no WM_STATE" \
            "$(xwininfo -id "$id" | awk '/Map State/ {print $NF}')" IsViewable
        expect_key_exits "Esc exits 0 under a manager that keeps its maximise" "$id" "$started" Escape
    else
        fail "no window under a manager that keeps its maximise"
    fi
fi
stop_x

# Waits until the X server a Wayland desktop started takes clients and has its
# manager; exports DISPLAY and XAUTHORITY. The finder sets display and auth.
wait_for_xwayland() {  # desktop finder
    local display auth
    for _ in $(seq 200); do
        display= auth=
        "$2"
        if [ -n "$display" ] && DISPLAY=$display XAUTHORITY=$auth "$fake_wm" ready 0.1 2>/dev/null; then
            export DISPLAY=$display XAUTHORITY=$auth
            return 0
        fi
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.05
    done
    fail "$1 did not start: $(tail -n 3 "$work/wayland.log" | tr '\n' ' ')"
    return 1
}
# The program under the Wayland desktop, through its X server.
expect_managed_through_xwayland() {  # desktop expected
    start_program
    if id=$(wait_for_window "$started"); then
        expect_managed "$1" "$id" "$2"
    else
        fail "no window under $1"
    fi
}
mkdir -p -m 700 "$work/runtime"
wayland_session=(XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
    NO_AT_BRIDGE=1 GTK_A11Y=none)

# GNOME on Wayland: mutter starts XWayland on a display of its own, behind its own session bus.
echo "# under GNOME on Wayland, through XWayland"
mutter_display() {
    auth=$(ls "$work/runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
    [ -n "$auth" ] && display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/wayland.log")
}
env -u DISPLAY "${wayland_session[@]}" mutter --wayland --headless --virtual-monitor 1281x1023 \
    --wayland-display velkor-wayland >"$work/wayland.log" 2>&1 &
wm_pid=$! wm_name=mutter wm_log=$work/wayland.log
if wait_for_xwayland "mutter on Wayland" mutter_display; then
    # 261 x 198 centred on 1281 x 1023, as the toolkit centres it on the output XWayland reports.
    XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=velkor-wayland \
        expect_managed_through_xwayland "GNOME on Wayland" "510 412 261 198"
fi
unset XAUTHORITY
stop_wm

# KDE Plasma on Wayland: KWin starts XWayland and names it to the session it runs.
# Debian gives kwin_wayland a file capability, which a container may refuse to
# exec; a copy of it without the capability runs as well.
echo "# under KDE Plasma on Wayland, through XWayland"
if kwin=$(command -v kwin_wayland); then
    "$kwin" --version >/dev/null 2>&1 || { cp "$kwin" "$work/kwin_wayland"; kwin=$work/kwin_wayland; }
    printf '#!/bin/sh\necho "$DISPLAY $XAUTHORITY" >"%s/kwin-display"\nexec sleep 600\n' "$work" >"$work/kwin-session"
    chmod +x "$work/kwin-session"
    env -u DISPLAY "${wayland_session[@]}" QT_QPA_PLATFORM=wayland "$kwin" --virtual --xwayland --width 1281 --height 1023 \
        --socket velkor-kwin --exit-with-session "$work/kwin-session" >"$work/wayland.log" 2>&1 &
    wm_pid=$! wm_name=kwin_wayland wm_log=$work/wayland.log
    kwin_display() { [ -s "$work/kwin-display" ] && read -r display auth <"$work/kwin-display"; }
    if wait_for_xwayland "KWin on Wayland" kwin_display; then
        # Its output reaches XWayland 1280 wide: the frame stands within a pixel of 510.
        expect_managed_through_xwayland "KDE Plasma on Wayland" "510 412 261 198"
    fi
    unset XAUTHORITY
    stop_wm
else
    skip "kwin_wayland is not installed"
fi

# weston, headless, with XWayland, which it starts on the first X client; it
# names the display to the program it starts. From weston 14 (Debian 13) only:
# weston 10 (Debian 12) states no frame for an X window and places it where it
# likes, so that row says it is left out, and is not counted as skipped.
# weston 14 states a frame of its drawing and its shadow (38,38,59,38): larger
# than the table's outer size leaves room for, so the window keeps the client its
# controls need, 244 x 160 (the controls' box reaches x 244 and y 160: nothing of
# them is cut off). That outer rectangle belongs centred, but weston 14 takes a
# place only from where the window stands at its MapRequest (its XWM's
# map_request, from the window's CreateNotify and ConfigureNotify) and puts its
# drawn frame's corner there, its 32 px shadow outside; it states its frame
# only once it has framed the window (it leaves _NET_REQUEST_FRAME_EXTENTS
# unanswered) and answers a place asked after the map by leaving the window
# where it is. So the frame's corner stands where the program asks it before
# the map, for the outer size of the table: centred for 261 x 198, a few pixels
# off centred for the larger size the frame then calls for.
echo "# under weston, through XWayland"
weston_version=$(weston --version 2>/dev/null | awk '{print $2}')
if [ -z "$weston_version" ]; then
    skip "weston is not installed"
elif [ "${weston_version%%.*}" -lt 14 ]; then
    echo "LEFT OUT: weston $weston_version is older than 14, whose frame the row expects (Debian 13 has it)"
else
    printf '#!/bin/sh\necho "$DISPLAY $XAUTHORITY" >"%s/weston-display"\nexec sleep 600\n' "$work" >"$work/weston-session"
    chmod +x "$work/weston-session"
    printf '[autolaunch]\npath=%s/weston-session\n' "$work" >"$work/weston.ini"
    env -u DISPLAY "${wayland_session[@]}" weston --backend=headless --width=1281 --height=1023 --xwayland \
        --socket=velkor-weston --idle-time=0 --config="$work/weston.ini" >"$work/wayland.log" 2>&1 &
    wm_pid=$! wm_name=weston wm_log=$work/wayland.log
    weston_display() { [ -s "$work/weston-display" ] && read -r display auth <"$work/weston-display"; }
    if wait_for_xwayland "weston" weston_display; then
        XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=velkor-weston start_program
        if id=$(wait_for_window "$started"); then
            # The outer size is the frame stated round the larger of the two clients.
            eventually_eq "weston states a frame" "frame_extents $id | grep -c ," 1
            IFS=, read -r l r t b <<<"$(frame_extents "$id")"
            width=$(( 261 - l - r >= 244 ? 261 : 244 + l + r )) height=$(( 198 - t - b >= 160 ? 198 : 160 + t + b ))
            echo "weston's frame: $l,$r,$t,$b"
            # The controls keep their room: the client at their size, the outer round it.
            eventually_eq "the controls' room under weston" "border_box $id | cut -d' ' -f3-" "244 160"
            eventually_eq "the outer frame's size under weston" "judged_geometry $id | cut -d' ' -f3-" "$width $height"
            # Its drawn frame's corner where the program asked it before the map,
            # centred for the table's outer size; a place asked before the map
            # again would have weston put the frame at the screen's corner.
            asked="$(( (1281 - 261) / 2 - 32 )) $(( (1023 - 198) / 2 - 32 )) $width $height"
            eventually_near "judged_geometry $id" "$asked"
            expect_near "the frame where it was asked before the map under weston" "$(judged_geometry "$id")" "$asked"
            expect_eq "one X connection under weston" "$(x_connections "$started")" 1
            # Headless, weston has no seat, so no keyboard to take the keys.
            end_program
        else
            fail "no window under weston"
        fi
    fi
    unset XAUTHORITY
    stop_wm
fi

# sway, headless, with XWayland and without it. sway will not run as root, so
# there it runs as nobody, and so do the program and the X tools that talk to
# its XWayland, from a folder nobody can read.
sway_pid=
stop_sway() {
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    sway_pid= desktop_pids=()
}
# The output the test asks for; a headless output of wlroots 0.18 has no modes, so it is a custom one.
sway_output=1281x1023
start_sway() {  # enable|disable
    local shared="$work/sway" as=()
    [ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    rm -rf "$shared" && mkdir -p "$shared/out" "$shared/runtime" && chmod 755 "$shared" && chmod 777 "$shared/out"
    [ ${#as[@]} -gt 0 ] && { chmod 711 "$work"; chown nobody "$shared/runtime"; }
    chmod 700 "$shared/runtime"
    cp "$program" "$shared/velkor" && chmod 755 "$shared/velkor"
    # A sanitizer build's suppressions must be readable by that user too.
    local sanitizer=
    # The path may stand in quotes, for a checkout whose path holds a space.
    if [[ ${LSAN_OPTIONS:-} =~ suppressions=\'?([^:\']*)\'? ]]; then
        cp "${BASH_REMATCH[1]}" "$shared/lsan.supp" && chmod 644 "$shared/lsan.supp" \
            || fail "the sanitizer's suppressions cannot be copied for sway's user"
        sanitizer="LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[0]}"/suppressions=$shared/lsan.supp}"
    fi
    printf '#!/bin/sh\nexec env %s %s %s/velkor "$@"\n' "$sanitizer" "${as[*]}" "$shared" >"$shared/run-velkor"
    chmod 755 "$shared/run-velkor"
    cat >"$shared/config" <<CONFIG
output HEADLESS-1 mode --custom $sway_output
xwayland $1
exec sh -c 'echo "\$DISPLAY" >$shared/out/display'
CONFIG
    chmod 644 "$shared/config"
    env -i PATH="$PATH" HOME="$shared" XDG_RUNTIME_DIR="$shared/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        "${as[@]}" sway -c "$shared/config" >"$work/wayland.log" 2>&1 &
    sway_pid=$!
    desktop_pids=("sway|$sway_pid|$work/wayland.log")
    for _ in $(seq 100); do
        [ -s "$shared/out/display" ] && break
        kill -0 "$sway_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$shared/out/display" ] || { fail "sway did not start: $(tail -n 3 "$work/wayland.log" | tr '\n' ' ')"; return 1; }
    export XDG_RUNTIME_DIR="$shared/runtime" WAYLAND_DISPLAY=wayland-1 SWAYSOCK
    SWAYSOCK=$(ls "$shared"/runtime/sway-ipc.*.sock)
    program_as=("${as[@]}")
    # The output as sway has it, once its modeset is done; the rows expect the
    # window centred on whatever it is, and an output that is not the one asked
    # for is said once, here.
    local size
    for _ in $(seq 100); do
        size=$(swaymsg -t get_outputs | jq -r '.[] | select(.active) | "\(.rect.width)x\(.rect.height)"' | head -n1)
        [ "$size" = "$sway_output" ] && break
        sleep 0.05
    done
    expect_eq "sway's output is the size asked for" "$size" "$sway_output"
    local width=${size%x*} height=${size#*x}
    [ -n "$width" ] && [ -n "$height" ] || width=${sway_output%x*} height=${sway_output#*x}
    sway_centred="$(( (width - 261) / 2 )) $(( (height - 198) / 2 )) 261 198"
}
# The program's window going full screen and back, as sway's window events tell it.
fullscreen_changes() {
    jq -r 'select(.change == "fullscreen_mode") | .container.fullscreen_mode' "$work/sway-events" | paste -sd' '
}
# The program's window as sway has it: "left top width height" of the client on the output, and its kind.
sway_window() {
    swaymsg -t get_tree | jq -r '.. | objects | select(.name? == "VelkorVIP版")
        | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.type)"'
}

if ! command -v sway >/dev/null || ! command -v wtype >/dev/null; then
    skip "sway or wtype is not installed"
else
    echo "# under sway, through XWayland"
    if start_sway enable; then
        export DISPLAY
        DISPLAY=$(cat "$work/sway/out/display")
        # The X tools go in as sway's own user, which XWayland lets in.
        "${program_as[@]}" xhost +si:localuser:"$(id -un)" >/dev/null
        program_saved=$program program=$work/sway/run-velkor
        # sway draws its frame itself, outside the X window: the window is its client,
        # centred. Its keys go through XTEST: XWayland 22.1 loses those of the
        # virtual keyboard wtype makes here, though never those of native clients.
        expect_managed_through_xwayland "sway" "$sway_centred"
        program=$program_saved
        unset DISPLAY
    fi
    stop_sway

    echo "# under sway, without XWayland"
    if start_sway disable; then
        # Under the sanitizers leaks are not looked for here: the toolkit's Wayland
        # plugin leaves libwayland-client's objects to the end of the process.
        QT_QPA_PLATFORM=wayland ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
            "$work/sway/run-velkor" >>"$work/program.log" 2>&1 &
        started=$!
        pids+=("$started")
        eventually_eq "window under sway" "sway_window" "$sway_centred floating_con"
        # sway's own window events say when the window went full screen and when it left it.
        swaymsg -m -t subscribe '["window"]' >"$work/sway-events" 2>/dev/null &
        subscriber=$!
        # Subscribed once a mark of the test's own comes back as an event.
        for _ in $(seq 50); do
            swaymsg '[title="VelkorVIP版"] mark --add --toggle velkor' >/dev/null
            grep -q '"change": "mark"' "$work/sway-events" && break
            sleep 0.1
        done
        # The program answers at the output's size, as a full screen window may, then
        # asks to leave full screen. sway 1.10.1 was once seen to die on this request, on
        # a machine where its output also kept its default size, and not in two hundred
        # runs since, the client stopped around the request among them: should it die
        # again, the row says so.
        swaymsg '[title="VelkorVIP版"] fullscreen enable' >/dev/null
        for _ in $(seq 100); do
            [ "$(fullscreen_changes)" = "1 0" ] && break
            kill -0 "$sway_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$subscriber" 2>/dev/null; wait "$subscriber" 2>/dev/null
        if desktop_alive "full screen under sway"; then
            expect_eq "full screen undone under sway" "$(fullscreen_changes)" "1 0"
            eventually_eq "full screen changes nothing under sway" "sway_window" "$sway_centred floating_con"
            keys_by_wtype=1 press_alt_f4
            expect_exit_under "sway"
        else
            end_program
        fi
    fi
    stop_sway
    unset XDG_RUNTIME_DIR WAYLAND_DISPLAY SWAYSOCK
fi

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
# The same window made by the toolkit alone: while it still offers resizing, the
# program's own hints are needed.
if [ -n "$plain" ]; then
    "$plain" >>"$work/program.log" 2>&1 &
    plain_pid=$!
    pids+=("$plain_pid")
    if plain_id=$(wait_for_window "$plain_pid"); then
        IFS=', ' read -r flags functions _ <<<"$(xprop -id "$plain_id" _MOTIF_WM_HINTS | sed -n 's/.*= //p')"
        if (( (flags & 1) && ((functions & 1) || (functions & 2)) )); then
            pass "the toolkit alone still offers resizing"
        else
            fail "the toolkit alone no longer offers resizing: the program's Motif hints can go"
        fi
    else
        fail "no window of the toolkit alone"
    fi
    kill "$plain_pid"; wait "$plain_pid" 2>/dev/null
fi
# The same placement by the toolkit alone, of a window whose native window exists
# before the show: while its frame lands off the corner asked for, the program's
# own placement before the show is needed.
if [ -n "$created" ]; then
    "$created" >>"$work/program.log" 2>&1 &
    created_pid=$!
    pids+=("$created_pid")
    if created_id=$(wait_for_window "$created_pid" "created window"); then
        eventually_eq "created window framed" "xprop -id $created_id _NET_FRAME_EXTENTS | grep -c ="  1
        if [ "$(outer_geometry "$created_id" | cut -d' ' -f1,2)" != "381 285" ]; then
            pass "the toolkit alone places a created window by its client"
        else
            fail "the toolkit alone places a created window by its frame: the program's placement before the show can go"
        fi
    else
        fail "no created window of the toolkit alone"
    fi
    kill "$created_pid"; wait "$created_pid" 2>/dev/null
fi
case "$(xprop -id "$id" _NET_WM_STATE)" in
    *SKIP_TASKBAR*|*ABOVE*) fail "kept off the taskbar or above others" ;;
    *) pass "on the taskbar, not above others" ;;
esac
before=$(geometry "$id")
after_manager "$id" wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
after_manager "$id" xdotool windowsize "$id" 500 400
eventually_eq "maximising or resizing changes nothing" "geometry $id" "$before"

icons=$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
expect_eq "window icon images" "$icons" "Icon (16 x 16) Icon (32 x 32) "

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
    wait_for_exit "$started"
    desktop_alive "closing by $how" && expect_eq "$how exits 0" "$status" 0
done

finish || exit 1
[ "$skipped" -eq 0 ] || exit 77
