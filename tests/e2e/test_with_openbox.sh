#!/usr/bin/env bash
# The real program started together with its window manager, as a session
# script starts them: a fresh X server, openbox started and the program right
# after it, with accessibility on over a session bus of the run's own and
# without. Each run, the window shows framed at its place and size, and Esc
# ends it with 0. The plain Qt program's count is said beside it, not judged.
program=$1
baseline=${2:-}  # the plain Qt program of the benchmark, where it is built
runs=${VELKOR_RUNS:-6}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
launcher=/usr/libexec/at-spi-bus-launcher
require_tools openbox dbus-daemon dbus-send xwininfo xprop "$launcher"

# The client window of this pid, mapped or not; prints its id once it exists.
window_of() {  # pid
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --all --pid "$1" --name '^VelkorVIP版$' 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
# What a user needs of the window, in one line: viewable, WM_STATE Normal, framed
# by the manager (its parent is not the root), and its outer frame.
shown_as() {  # id
    local state wm parent
    state=$(xwininfo -id "$1" 2>/dev/null | awk '/Map State/ {print $NF}')
    wm=$(xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state/ {print $NF}')
    parent=$(xwininfo -children -id "$1" 2>/dev/null | awk '/Parent window id/ {print /root window/ ? "root" : "frame"}')
    echo "$state ${wm:-none} ${parent:-none}${geometry:+ $(outer_geometry "$1" | tr ' ' ,)}"
}
# Waits up to five seconds for the window to be shown as expected; prints what it is at the end.
wait_shown() {  # id expected
    local got
    for _ in $(seq 100); do
        got=$(shown_as "$1")
        [ "$got" = "$2" ] && break
        sleep 0.05
    done
    echo "$got"
}

# The frame is 261 x 198 on a screen of 1024 x 768: its corner at 381, 285.
# The plain Qt program places its window by its own rules: only its show is counted.
run_once() {  # what binary accessible [place]
    local geometry=${4-yes} expected="IsViewable Normal frame"
    [ "$geometry" = yes ] && expected="$expected 381,285,261,198"
    start_x 1024x768
    rm -rf "$work/row"
    mkdir -p "$work/row"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    [ "$3" = yes ] && accessible_session
    # As a session script does: the manager started, and the program right after it.
    (
        export XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data"
        exec openbox --sm-disable
    ) >"$work/openbox.log" 2>&1 &
    wm_pid=$! wm_name=openbox wm_log=$work/openbox.log
    "$2" >>"$work/program.log" 2>&1 &
    started=$!
    pids+=("$started")
    local id got
    if ! id=$(window_of "$started"); then
        got="no window"
    else
        got=$(wait_shown "$id" "$expected")
    fi
    if ! desktop_alive "$1"; then
        kill -KILL "$started" 2>/dev/null
        return 1
    fi
    if [ "$got" = "$expected" ]; then
        xdotool windowfocus --sync "$id"
        xdotool key Escape
        wait_for_exit "$started"
    else
        kill -KILL "$started" 2>/dev/null
        wait "$started" 2>/dev/null
        status="not shown: $got"
    fi
    stop_row
    stop_x
    [ "$got" = "$expected" ] && [ "$status" = 0 ]
}

for accessible in yes no; do
    what="started with openbox, accessibility $([ $accessible = yes ] && echo on || echo off)"
    echo "# $what, $runs runs"
    shown=0
    for run in $(seq "$runs"); do
        if run_once "$what, run $run" "$program" "$accessible"; then
            shown=$((shown + 1))
        else
            echo "  run $run: $status"
        fi
    done
    expect_eq "$what: shown at its place and size, and Esc exits 0, in every run" "$shown of $runs" "$runs of $runs"
    if [ -n "$baseline" ]; then
        plain=0
        # Fewer runs: each one it loses waits out the whole bound, and it is only said.
        plain_runs=$(( (runs + 1) / 2 ))
        for run in $(seq "$plain_runs"); do
            run_once "the plain Qt program $what, run $run" "$baseline" "$accessible" "" >/dev/null && plain=$((plain + 1))
        done
        echo "  the plain Qt program, the same: $plain of $plain_runs shown"
    fi
done
finish
