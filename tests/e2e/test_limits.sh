#!/usr/bin/env bash
# The real program where the toolkit alone would be left hung, frozen or running:
# its window destroyed by another client, scale settings it cannot lay out, and
# limits on descriptors, address space and threads too low for it to start. Each
# ends as a close does (0) or as a failed start (the load failure, -1), at once.
program=$1
baseline=${2:-}  # the plain Qt program of the benchmark, where it is built
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
require_tools dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher

now_ms() { date +%s%3N; }
# Polls of 50 ms for a window: a start under the sanitizers takes longer.
if [ -n "${ASAN_OPTIONS:-}" ]; then window_bound=200; else window_bound=100; fi
# The toolkit says nothing of a runtime folder of its own.
mkdir -p -m 700 "$work/xdg-runtime"
export XDG_RUNTIME_DIR="$work/xdg-runtime"

plain_desktop() {
    stop_row
    rm -f "$work/row/session"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
}

# Runs the command under the shell lines given, with the three standard streams
# and no other descriptor, as a session script would, whatever the test was
# given (CI gives no input); its pid in $started.
start_limited() {  # shell lines, command...
    (
        for fd in /proc/self/fd/*; do
            fd=${fd##*/}
            [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
        done
        eval "$1"
        exec "${@:2}"
    ) </dev/null >"$work/program.log" 2>&1 &
    started=$!
    pids+=("$started")
    started_at=$(now_ms)
}
# Prints the program's visible window, or nothing once it has ended or by the bound.
window_of() {  # pid
    local id
    for _ in $(seq "$window_bound"); do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name '^VelkorVIP版$' 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return; }
        kill -0 "$1" 2>/dev/null || return
        sleep 0.05
    done
}
# The program shows its window, takes Esc, and ends with 0.
expect_works() {  # what
    local id
    id=$(window_of "$started")
    if [ -z "$id" ]; then
        fail "$1: no window ($(head -c 300 "$work/program.log" | tr '\n' ' '))"
        kill -KILL "$started" 2>/dev/null
        return
    fi
    expect_key_exits "$1: Esc exits 0" "$id" "$started" Escape
    [ "$status" = running ] && kill -KILL "$started" 2>/dev/null
}
# The program ends as a failed start, saying so, within a second and with no window.
expect_failed_start() {  # what
    wait_for_exit "$started"
    local took=$(($(now_ms) - started_at))
    expect_eq "$1: the start fails" "$status" 255
    [ "$status" = running ] && kill -KILL "$started" 2>/dev/null
    [ "$took" -lt 1000 ] && pass "$1: within a second ($took ms)" || fail "$1: took $took ms"
    grep -q "载入启动窗口失败" "$work/program.log" && pass "$1: the load failure is told" \
        || fail "$1: said $(head -c 300 "$work/program.log" | tr '\n' ' ')"
}

# Where the toolkit alone is still left hung, frozen or dead, the program's guard
# is still needed: plain Qt under the same lines neither ends by itself nor on
# Esc within two seconds, or it dies by a signal. Said only where the baseline is
# built, and in the release build: under the sanitizers plain Qt dies of what it
# hangs on (an int overflowed at a scale of 0, a descriptor the sanitizer wants).
expect_baseline_unserved() {  # what, shell lines[, command running the baseline]
    [ -n "$baseline" ] && [ -z "${ASAN_OPTIONS:-}" ] || return 0
    local id=
    if [ $# -gt 2 ]; then start_limited "$2" "${@:3}"; else start_limited "$2" "$baseline"; fi
    for _ in $(seq 40); do
        id=$(xdotool search --all --onlyvisible --pid "$started" --name '^VelkorVIP版$' 2>/dev/null | head -n1)
        [ -n "$id" ] && break
        kill -0 "$started" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$id" ] && xdotool windowfocus "$id" key Escape 2>/dev/null
    for _ in $(seq 40); do kill -0 "$started" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$started" 2>/dev/null; then
        pass "$1 (stuck)"
        kill -KILL "$started" 2>/dev/null
        return
    fi
    wait "$started"
    local code=$?
    [ "$code" -gt 128 ] && pass "$1 (dead by signal $((code - 128)))" \
        || fail "$1: it ended with $code; the program's guard may go"
}

echo "# the window destroyed by another client"
for manager in none openbox; do
    start_x 1024x768
    [ "$manager" = openbox ] && { start_wm openbox || continue; }
    start_limited : "$program"
    id=$(window_of "$started")
    if [ -z "$id" ]; then
        fail "destroyed, manager $manager: no window"
        continue
    fi
    xdotool windowclose "$id"
    wait_for_exit "$started"
    expect_eq "destroyed by another client, manager $manager: exits 0" "$status" 0
    [ "$status" = running ] && kill -KILL "$started" 2>/dev/null
done

echo "# scale settings"
start_x 1024x768
# variable=value | the window's client size on the root, after the value is kept or dropped
while IFS='|' read -r setting size; do
    start_limited "export $(printf %q "$setting")" "$program"
    id=$(window_of "$started")
    if [ -z "$id" ]; then
        fail "$setting: no window"
        kill -KILL "$started" 2>/dev/null
        continue
    fi
    read -r _ _ w h <<<"$(geometry "$id")"
    expect_eq "$setting: the window is ${size}" "${w}x${h}" "$size"
    expect_key_exits "$setting: Esc exits 0" "$id" "$started" Escape
    [ "$status" = running ] && kill -KILL "$started" 2>/dev/null
    expect_eq "$setting: nothing said" "$(cat "$work/program.log")" ""
done <<'ROWS'
QT_SCALE_FACTOR=0|261x198
QT_SCALE_FACTOR=1e9|261x198
QT_SCALE_FACTOR=-1|261x198
QT_SCALE_FACTOR=nan|261x198
QT_SCALE_FACTOR=2|522x396
QT_SCALE_FACTOR=1.5|392x297
QT_SCREEN_SCALE_FACTORS=1e9|261x198
QT_SCREEN_SCALE_FACTORS=1e9;2|522x396
QT_SCREEN_SCALE_FACTORS=screen=2;other=1e9|522x396
QT_SCREEN_SCALE_FACTORS=other=1e9;screen=1.5|392x297
ROWS
expect_baseline_unserved "plain Qt at QT_SCALE_FACTOR=0 is left hung" "export QT_SCALE_FACTOR=0"

echo "# descriptor limits, with accessibility on"
# ulimit -n | how the program ends
while IFS='|' read -r limit ends; do
    # The sanitizers' own checks want descriptors (UBSan's pipe, to tell whether
    # memory can be read): a window at the limit is looked for in the release build.
    if [ "$ends" = works ] && [ -n "${ASAN_OPTIONS:-}" ]; then
        echo "# ulimit -n $limit: skipped under the sanitizers"
        continue
    fi
    start_x 1024x768
    accessible_session
    start_limited "ulimit -n $limit" "$program"
    case $ends in
        works) expect_works "ulimit -n $limit" ;;
        fails) expect_failed_start "ulimit -n $limit" ;;
    esac
    plain_desktop
done <<'ROWS'
10|works
9|fails
8|fails
ROWS
start_x 1024x768
accessible_session
expect_baseline_unserved "plain Qt at eight descriptors is left frozen" "ulimit -n 8"
plain_desktop

# Under the sanitizers the address space is the sanitizer's, and a sanitizer run
# as another user would want its suppressions copied where that user can read
# them: these rows run in the release build only.
if [ -z "${ASAN_OPTIONS:-}" ]; then
    echo "# address space limits"
    start_x 1024x768
    # ulimit -v in MB | how the program ends
    while IFS='|' read -r mb ends; do
        start_limited "ulimit -v $((mb * 1024))" "$program"
        case $ends in
            works) expect_works "address space of $mb MB" ;;
            fails) expect_failed_start "address space of $mb MB" ;;
        esac
    done <<'ROWS'
85|fails
90|fails
95|fails
100|fails
192|works
512|works
ROWS
    expect_baseline_unserved "plain Qt with 90 MB of address space is left hung" "ulimit -v $((90 * 1024))"

    # A limit on processes holds for a user other than root: the program is run as
    # nobody, where nobody can reach it.
    echo "# no thread to be had"
    if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
        echo "# skipped: the thread rows run as root, which can run the program as nobody"
    elif ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$program"; then
        echo "# skipped: nobody cannot run $program from here"
    else
        start_x 1024x768
        as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        for processes in 1 2; do
            start_limited "" "${as_nobody[@]}" bash -c "ulimit -u $processes && exec \"\$0\"" "$program"
            expect_failed_start "no thread to be had, ulimit -u $processes"
        done
        # Once the toolkit itself fails its start here, the program's watch for the
        # warning can go.
        expect_baseline_unserved "plain Qt with no thread to be had hangs" "" \
            "${as_nobody[@]}" bash -c "ulimit -u 1 && exec \"\$0\"" "$baseline"
    fi
fi

finish
