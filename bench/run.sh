#!/usr/bin/env bash
# Start-up and idle cost of one command, or of two side by side, on a private X
# server with a fake launcher first on PATH. Runs are interleaved (A B A B ...)
# after one warm-up run each; median, 90th percentile and maximum are printed figure by figure,
# and with two commands the ratio of A's median to B's.
#
#   bench/run.sh [-n RUNS] [--idle SECONDS] [--hanging-launcher] [--wm MANAGER] [--delay MS] [--build DIR] [COMMAND_A [COMMAND_B]]
#
# With no command: the program (build/velkor) against the plain-Qt baseline
# (build/bench/velkor-baseline). A command is a path with any arguments, split on spaces
# unless it names a program whole.
# --build names another build folder than build/. --wm runs everything under a
# window manager: openbox, mutter, kwin, xfwm4, i3, fluxbox, awesome, ctwm,
# xmonad, bspwm, or the test suite's silent one that never answers the frame
# request (map_ms is then exec -> mapped under it).
# --delay runs the commands over a slow link (velkor-fake-wm delay: every byte MS
# late each way), the watcher and the manager on the server itself; each
# command's replies waited for before its map are counted too (awaited_before_map,
# own_awaited_before_map, waited_before_map_ms, setups: bench/count_waits.cpp).
# BENCH_ACCESSIBILITY=on also starts the desktop's accessibility bus launcher on the
# session bus, with accessibility on, so that the toolkit's bridge connects.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=20 idle=10 hangs=0 build="$root/build" wm= delay=
commands=()
while [ $# -gt 0 ]; do
    case $1 in
        -n) runs=$2; shift 2 ;;
        --idle) idle=$2; shift 2 ;;
        --hanging-launcher) hangs=1; shift ;;
        --wm) wm=$2; shift 2 ;;
        --delay) delay=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) commands+=("$1"); shift ;;
    esac
done
[ ${#commands[@]} -gt 0 ] || commands=("$build/velkor" "$build/bench/velkor-baseline")
watch="$build/bench/velkor-xwatch"
[ -x "$watch" ] || "$root/scripts/build.sh" "$build" >/dev/null

work=$(mktemp -d)
xvfb=
# The launchers are the programs' detached children: each notes its pid, and only
# a process of that pid still running the launcher is ended.
end_launchers() {
    local p exe
    exe=$(readlink -f "$build/bench/launcher/xdg-open")
    for p in $(cat "$work/launcher.pids" 2>/dev/null); do
        [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$exe" ] && kill -KILL "$p" 2>/dev/null
    done
    return 0
}
bus=
trap 'kill $xvfb $bus 2>/dev/null || true; end_launchers; rm -rf "$work"' EXIT
# A session bus of its own, as every desktop has: without one, the toolkit's
# accessibility bridge has libdbus start a bus for the display at each run, which
# costs milliseconds no user pays and leaves the bus behind.
if command -v dbus-daemon >/dev/null; then
    dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus-address" 2>/dev/null &
    bus=$!
    for _ in $(seq 100); do [ -s "$work/bus-address" ] && break; sleep 0.05; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
fi
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
# It ends with the session bus, and its accessibility bus with it.
if [ "${BENCH_ACCESSIBILITY:-off}" = on ] && [ -n "$bus" ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.05
    done
    echo "accessibility=on"
fi
fake_wm="$build/tests/velkor-fake-wm"
home="$work/home"
mkdir -p "$home"
case $wm in
    "") ;;
    openbox) openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 & ;;
    silent) "$fake_wm" silent "$work/wm-ready" & ;;
    kwin) KWIN_COMPOSE=N kwin_x11 >/dev/null 2>&1 & ;;
    mutter) NO_AT_BRIDGE=1 GTK_A11Y=none mutter --x11 --sm-disable >/dev/null 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off >/dev/null 2>&1 & ;;
    i3) printf 'font pango:monospace 8\n' >"$home/i3.config"; HOME=$home i3 -c "$home/i3.config" >/dev/null 2>&1 & ;;
    fluxbox) HOME=$home fluxbox -no-toolbar -no-slit >/dev/null 2>&1 & ;;
    awesome|ctwm|xmonad) HOME=$home XDG_CONFIG_HOME=$home "$wm" >/dev/null 2>&1 & ;;
    bspwm) mkdir -p "$home/bspwm"; printf '#!/bin/sh\nbspc monitor -d one\n' >"$home/bspwm/bspwmrc"
        chmod +x "$home/bspwm/bspwmrc"; HOME=$home XDG_CONFIG_HOME=$home bspwm >/dev/null 2>&1 & ;;
    *) echo "bench: no such window manager: $wm" >&2; exit 2 ;;
esac
# The manager ends with the X server it runs on. openbox and the silent one say
# when they are ready; xmonad names no check window, so that it redirects the
# root is its sign; the rest name a live check window once they manage windows.
case $wm in
    ""|openbox|silent) ;;
    xmonad) for _ in $(seq 100); do "$fake_wm" taken 0.2 2>/dev/null && { touch "$work/wm-ready"; break; }; done ;;
    *) for _ in $(seq 100); do
           check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# //p' || true)
           [ -n "$check" ] && [ "$(xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# //p')" = "$check" ] \
               && { touch "$work/wm-ready"; break; }
           sleep 0.1
       done ;;
esac
if [ -n "$wm" ]; then
    for _ in $(seq 200); do [ -e "$work/wm-ready" ] && break; sleep 0.05; done
    [ -e "$work/wm-ready" ] || { echo "bench: $wm did not start" >&2; exit 1; }
fi
command_env=()
if [ -n "$delay" ]; then
    "$fake_wm" delay 300 "$delay" >"$work/delay.out" 2>/dev/null &
    proxy=$!
    for _ in $(seq 100); do [ -s "$work/delay.out" ] && break; sleep 0.05; done
    [ -s "$work/delay.out" ] || { echo "bench: the slow link did not start" >&2; exit 1; }
    # The proxy's socket goes with it.
    trap 'kill $xvfb $bus $proxy 2>/dev/null || true; rm -f "/tmp/.X11-unix/X$(cat "$work/delay.out")"; end_launchers; rm -rf "$work"' EXIT
    # The proxy carries bytes, not descriptors: no shared memory, as over a remote link.
    command_env=(--command-env "DISPLAY=:$(cat "$work/delay.out")" --command-env QT_XCB_NO_MITSHM=1
        --command-env "LD_PRELOAD=$build/bench/libvelkor-bench-waits.so" --command-env "VELKOR_BENCH_WAITS=$work/waits"
        --command-env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
fi
unset QT_QPA_PLATFORM
export PATH="$build/bench/launcher:$PATH"
export VELKOR_BENCH_REQUEST_LOG="$work/requests"
export VELKOR_BENCH_LAUNCHER_PIDS="$work/launcher.pids"
export VELKOR_BENCH_LAUNCHER_HANGS=$hangs

run_one() {  # index, then record into results.index or not
    local words=("${commands[$1]}")
    # A program's own path is taken whole, spaces and all.
    [ -x "${commands[$1]}" ] || read -ra words <<<"${commands[$1]}"
    : >"$VELKOR_BENCH_REQUEST_LOG"
    rm -f "$work/waits"
    # Into a file, not a pipe: a launcher that never returns keeps the program's streams open.
    if ! "$watch" --idle "$idle" --request-log "$VELKOR_BENCH_REQUEST_LOG" --maps "$work/maps.run" ${command_env[@]+"${command_env[@]}"} -- "${words[@]}" >"$work/run.line" 2>"$work/stderr"; then
        echo "bench: the watcher failed on: ${commands[$1]}" >&2
        cat "$work/run.line" "$work/stderr" >&2
        exit 1
    fi
    tr ' ' '\n' <"$work/run.line" >"$work/run"
    [ -s "$work/waits" ] && head -n1 "$work/waits" | tr ' ' '\n' >>"$work/run"
    [ "$2" = record ] && cat "$work/run" >>"$work/results.$1" && cat "$work/maps.run" >>"$work/maps.$1"
    return 0
}

for i in "${!commands[@]}"; do run_one "$i" warm-up; done
for r in $(seq "$runs"); do
    for i in "${!commands[@]}"; do run_one "$i" record; done
    printf '\rrun %d of %d' "$r" "$runs" >&2
done
echo >&2

figures="request_ms map_ms paint_ms sized_paint_ms request_to_map_ms esc_to_exit_ms rss_kb idle_caret_cpu_ms idle_caret_wakeups idle_caret_repaints idle_nocaret_cpu_ms idle_nocaret_wakeups idle_nocaret_repaints"
# "median p90 max" of a figure over the runs; p90 the nearest rank.
median() {  # file figure
    sed -n "s/^$2=//p" "$1" | sort -g | awk '{v[NR] = $1} END {if (!NR) {print "- - -"; exit}
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; p = int(0.9 * NR + 0.999999)
        printf "%.2f %.2f %.2f\n", m, v[p], v[NR]}'
}

[ -n "$delay" ] && figures+=" setups awaited_before_map own_awaited_before_map waited_before_map_ms"
echo "runs=$runs idle_seconds=$idle launcher=$([ $hangs = 1 ] && echo never-returns || echo returns) wm=${wm:-none}$([ -n "$delay" ] && echo " link_delay_ms=$delay")"
letters=(A B C D E F)
for i in "${!commands[@]}"; do echo "${letters[$i]}: ${commands[$i]}"; done
header="figure"
for i in "${!commands[@]}"; do header+=" | ${letters[$i]} median [p90 max]"; done
[ ${#commands[@]} -eq 2 ] && header+=" | A/B"
echo "$header"
declare -A med
for f in $figures; do
    line="$f"
    for i in "${!commands[@]}"; do
        read -r m p90 hi <<<"$(median "$work/results.$i" "$f")"
        med[$i.$f]=$m
        line+=" | $m [$p90 $hi]"
    done
    if [ ${#commands[@]} -eq 2 ]; then
        line+=" | $(awk -v a="${med[0.$f]}" -v b="${med[1.$f]}" 'BEGIN {if (b + 0 == 0) print (a + 0 == 0 ? "1.00" : "-"); else printf "%.2f", a / b}')"
    fi
    echo "$line"
done
if [ ${#commands[@]} -eq 2 ]; then
    echo "startup_ratio=$(awk -v a="${med[0.map_ms]}" -v b="${med[1.map_ms]}" 'BEGIN {printf "%.3f", a / b}')" \
         "rss_ratio=$(awk -v a="${med[0.rss_kb]}" -v b="${med[1.rss_kb]}" 'BEGIN {printf "%.3f", a / b}')" \
         "sized_paint_ratio=$(awk -v a="${med[0.sized_paint_ms]}" -v b="${med[1.sized_paint_ms]}" 'BEGIN {printf "%.3f", a / b}')"
fi

# The shared objects each command mapped in any run, and those only one of two mapped.
for i in "${!commands[@]}"; do
    sort -u -o "$work/maps.$i" "$work/maps.$i"
    echo "shared_objects ${letters[$i]}: $(wc -l <"$work/maps.$i")"
done
if [ ${#commands[@]} -eq 2 ]; then
    echo "only A maps: $(comm -23 "$work/maps.0" "$work/maps.1" | xargs -r -n1 basename | tr '\n' ' ')"
    echo "only B maps: $(comm -13 "$work/maps.0" "$work/maps.1" | xargs -r -n1 basename | tr '\n' ' ')"
fi
