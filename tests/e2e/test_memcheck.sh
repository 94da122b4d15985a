#!/usr/bin/env bash
# The real program under valgrind memcheck, started, shown and closed with Esc:
# no memory error and no definite leak outside what the suppressions explain.
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
require_tools valgrind

start_x 800x600
log="$work/memcheck.log"
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --child-silent-after-fork=yes --num-callers=40 \
    --suppressions="$here/../sanitizers/valgrind.supp" --log-file="$log" \
    "$program" >>"$work/program.log" 2>&1 &
started=$!
pids+=("$started")
id=
for _ in $(seq 600); do
    id=$(xdotool search --all --onlyvisible --name '^VelkorVIP版$' 2>/dev/null | head -n1)
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] && pass "window shown under valgrind" || fail "no window under valgrind"
sleep 0.5
xdotool windowfocus --sync "$id"; xdotool key Escape
for _ in $(seq 600); do kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
wait_for_exit "$started"
expect_eq "exit code under valgrind" "$status" 0
summary=$(grep 'ERROR SUMMARY' "$log" | tail -n1 | sed 's/^==[0-9]*== //')
case "$summary" in
    "ERROR SUMMARY: 0 errors"*) pass "memcheck: $summary" ;;
    *) fail "memcheck: $summary"; cat "$log" ;;
esac

finish
