#!/usr/bin/env bash
# The real program under a private X server with no window manager, driven from
# outside as a user would, with a launcher that records every page request.
program=$1
watcher=${2:-}            # the benchmark's X watcher, where it is built
launcher_dir=${3:-}       # its launcher that stamps each request
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

page='http://www.velkor.example/god/'

echo "# one instance on a 1024x768 screen"
start_x 1024x768
start_program
id=$(wait_for_window "$started") || fail "no window appeared"
if [ -n "${id:-}" ]; then
    expect_eq "title" "$(xdotool getwindowname "$id")" "VelkorVIP版"
    expect_eq "size and centred place" "$(geometry "$id")" "381 285 261 198"
    wait_for_requests 1
    expect_eq "one request, the address as its one argument" "$(cut -d'|' -f1,2 "$requests")" "1|$page"
    echo "  the launcher saw the window as: $(cut -d'|' -f3 "$requests")"
    xdotool windowfocus --sync "$id"
    xdotool key Tab Tab Return space Escape
    wait_for_exit "$started"; expect_eq "Esc exits 0" "$status" 0
fi
expect_eq "still one request after working the controls" "$(wc -l <"$requests")" 1

echo "# Alt+F4 with no window manager to take it"
start_program
id=$(wait_for_window "$started") || fail "no window for Alt+F4"
if [ -n "${id:-}" ]; then
    expect_key_exits "Alt+F4 exits 0" "$id" "$started" alt+F4
fi

echo "# a screen smaller than the window: negative edges are kept"
start_x 200x150
: >"$requests"
start_program
id=$(wait_for_window "$started") || fail "no window appeared on the small screen"
[ -n "${id:-}" ] && expect_eq "place on a 200x150 screen" "$(geometry "$id")" "-30 -24 261 198"
kill "$started" 2>/dev/null; wait "$started" 2>/dev/null

echo "# two instances side by side"
start_x 800x600
: >"$requests"
start_program; first=$started
start_program; second=$started
a=$(wait_for_window "$first") || fail "first instance showed no window"
b=$(wait_for_window "$second") || fail "second instance showed no window"
wait_for_requests 2
expect_eq "each instance requests the page" "$(cut -d'|' -f2 "$requests" | sort | uniq -c | awk '{print $1, $2}')" "2 $page"
for w in ${a:-} ${b:-}; do
    xdotool windowfocus --sync "$w"
    xdotool key Escape
done
wait_for_exit "$first"; expect_eq "first instance exits 0" "$status" 0
wait_for_exit "$second"; expect_eq "second instance exits 0" "$status" 0

echo "# arguments, the toolkit's own too, change nothing"
: >"$requests"
start_program
id=$(wait_for_window "$started")
# The field's caret blinks, so the plain window has two looks: gather both.
looks() { for _ in 1 2 3 4 5 6 7; do xwd -silent -id "$1" | md5sum; sleep 0.2; done | sort -u; }
plain=$(looks "$id")
expect_key_exits "Esc exits 0 without arguments" "$id" "$started" Escape
: >"$requests"
start_program -reverse -style windows -platform offscreen -geometry 10x10+0+0 --junk 'http://elsewhere.example/'
id=$(wait_for_window "$started") || fail "with arguments no window appeared (was -platform obeyed?)"
if [ -n "${id:-}" ]; then
    expect_eq "place with arguments" "$(geometry "$id")" "269 201 261 198"
    # Mapped is not yet painted: the look is awaited, for up to three seconds.
    same=
    for _ in $(seq 60); do
        look=$(xwd -silent -id "$id" | md5sum)
        case $'\n'"$plain"$'\n' in *$'\n'"$look"$'\n'*) same=1; break ;; esac
        sleep 0.05
    done
    if [ -n "$same" ]; then pass "the window looks the same with arguments"; else fail "the window looks otherwise with arguments"; fi
    wait_for_requests 1
    expect_eq "the request ignores arguments" "$(cut -d'|' -f1,2 "$requests")" "1|$page"
    expect_key_exits "Esc exits 0 with arguments" "$id" "$started" Escape
fi

# The launcher runs detached, so what it sees of the window races the show. The
# watcher stamps the request (as the launcher starts) and the map on one clock:
# a program that showed its window first could never have its request stamped
# before the map; one that asks first loses that race only when the machine is
# so loaded that the launcher waits longer than the whole show, hence three tries.
if [ -n "$watcher" ]; then
    echo "# the request comes before the window is mapped"
    order=
    for _ in 1 2 3; do
        : >"$work/stamps"
        line=$(PATH="$launcher_dir:$PATH" VELKOR_BENCH_REQUEST_LOG="$work/stamps" \
            "$watcher" --idle 0 --request-log "$work/stamps" -- "$program" 2>/dev/null)
        order=$(echo "$line" | tr ' ' '\n' | sed -n 's/^request_to_map_ms=//p')
        awk -v d="${order:--1}" 'BEGIN {exit !(d > 0)}' && break
    done
    awk -v d="${order:--1}" 'BEGIN {exit !(d > 0)}' \
        && pass "the request is stamped ${order} ms before the map" \
        || fail "the request was not stamped before the map: $line"
fi

echo "# no display at all"
stop_x
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1 >/dev/null; echo "status=$?")
expect_eq "no display: exit status" "$(echo "$out" | sed -n 's/^status=//p')" 255
case "$out" in
    *"运行时出错!"*"错误信息：载入启动窗口失败"*) pass "no display: the load failure is told on standard error" ;;
    *) fail "no display: message missing from: $out" ;;
esac
case "$out" in
    *"core dumped"*|*Aborted*) fail "no display: the program aborted" ;;
esac

# A display that takes the connection and never answers its set-up: a server
# stopped as it runs, and a listener of the test's own on a display's TCP port.
# The program says which display, after its 10 s bound, and takes the same path.
for how in stopped listener; do
    echo "# a display that never answers: $how"
    case $how in
        stopped)
            start_x 640x480
            kill -STOP "$xvfb_pid"
            display=$DISPLAY ;;
        listener)
            if ! command -v python3 >/dev/null; then
                [ -n "${VELKOR_REQUIRE_ALL:-}" ] && fail "a display that never answers ($how): no python3"
                echo "  skipped: no python3 for the listener"
                continue
            fi
            python3 -c '
import socket, sys, time
for n in range(64, 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", 6000 + n))
    except OSError:
        continue
    s.listen(8)
    print(n, flush=True)
    time.sleep(120)
    break' >"$work/listener" &
            listener=$!
            pids+=("$listener")
            for _ in $(seq 100); do [ -s "$work/listener" ] && break; sleep 0.05; done
            display="127.0.0.1:$(head -n1 "$work/listener")" ;;
    esac
    t0=$(date +%s%3N)
    out=$(DISPLAY=$display timeout 40 "$program" 2>&1 >/dev/null; echo "status=$?")
    took=$(($(date +%s%3N) - t0))
    echo "  ended after: $took ms"
    expect_eq "a display that never answers ($how): exit status" "$(echo "$out" | sed -n 's/^status=//p')" 255
    case "$out" in
        *"velkor: the display $display did not answer within 10 s"*"运行时出错!"*"错误信息：载入启动窗口失败"*)
            pass "a display that never answers ($how): the display named, and the load failure told" ;;
        *) fail "a display that never answers ($how): message missing from: $out" ;;
    esac
    # Not before the bound, and well before the toolkit's own waits would end.
    [ "$took" -ge 10000 ] && [ "$took" -lt 20000 ] && pass "a display that never answers ($how): ended at the bound" \
        || fail "a display that never answers ($how): ended after $took ms, not at the 10 s bound"
    case $how in
        stopped) kill -CONT "$xvfb_pid"; stop_x ;;
        listener) kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null ;;
    esac
done

finish
