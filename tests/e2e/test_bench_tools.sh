#!/usr/bin/env bash
# The benchmark's own tools tell the truth and clean up after themselves: the
# watcher reports a program that ignores Esc as not having exited, and the
# benchmark ends the launchers it started and nothing else.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/lib.sh"
watcher=$build/bench/velkor-xwatch
launcher=$build/bench/launcher/xdg-open

echo "# the watcher's exit figure"
start_x 640x480
exit_figure() { "$watcher" --idle 0 -- "$@" 2>/dev/null | tr ' ' '\n' | sed -n 's/^exit=//p'; }
expect_eq "a program that ends on Esc" "$(PATH="$(dirname "$launcher"):$PATH" exit_figure "$build/velkor")" 0
expect_eq "a program that ignores Esc" "$(exit_figure xeyes)" -1
stop_x

echo "# the benchmark ends its own launchers, and only those"
# A stranger whose command line names the launcher, as a pattern match would take it.
(exec -a "$launcher" sleep 120) &
stranger=$!
pids+=("$stranger")
"$here/../../bench/run.sh" -n 1 --idle 0.3 --hanging-launcher --build "$build" >"$work/bench.out" 2>&1 \
    || fail "the benchmark failed: $(cat "$work/bench.out")"
kill -0 "$stranger" 2>/dev/null && pass "the stranger still runs" || fail "the benchmark ended a stranger"
left=0
for exe in /proc/[0-9]*/exe; do
    p=${exe#/proc/}; p=${p%/exe}
    [ "$(readlink "$exe" 2>/dev/null)" = "$(readlink -f "$launcher")" ] \
        && tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx VELKOR_BENCH_LAUNCHER_HANGS=1 && left=$((left + 1))
done
expect_eq "no hanging launcher of the benchmark is left" "$left" 0

finish
