#!/usr/bin/env bash
# The benchmark's own tools tell the truth and clean up after themselves: the
# watcher reports a program that ignores Esc as not having exited, and the
# benchmark ends the launchers it started and nothing else; under every kind of
# window manager the watcher finds the program's window.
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

echo "# the replies waited for before the map, over a slow link"
# With no manager the program has nothing to await before its map: its atoms are
# in by the time the toolkit has made the window, and its Motif hints by the show.
# Each reply it waited for would cost the link's round trip; the plain program
# asks nothing of its own, which says the count is the program's.
if "$here/../../bench/run.sh" -n 1 --idle 0.3 --delay 20 --build "$build" >"$work/bench.out" 2>&1; then
    own() { awk -F' [|] ' -v column="$1" '$1 == "own_awaited_before_map" {split($column, v, " "); print v[1] + 0}' "$work/bench.out"; }
    awk -v n="$(own 2)" 'BEGIN {exit !(n <= 1)}' \
        && pass "the program waited for $(own 2) reply of its own before its map" \
        || fail "the program waited for $(own 2) replies of its own before its map: $(grep -E '^(map_ms|awaited)' "$work/bench.out" | tr '\n' ' ')"
    expect_eq "the plain program waited for none of its own" "$(own 3)" 0
else
    fail "the benchmark over a slow link failed: $(tail -n 3 "$work/bench.out" | tr '\n' ' ')"
fi

echo "# the slow link outlives a client gone before its replies"
# A client that sends the connection's set-up and leaves: the server's answer,
# carried late, finds it gone. The link must still carry the next client, whose
# answer comes after that one.
start_x 640x480
"$build/tests/velkor-fake-wm" delay 350 100 >"$work/link.out" 2>"$work/link.log" &
link=$!
pids+=("$link")
for _ in $(seq 100); do [ -s "$work/link.out" ] && break; sleep 0.05; done
slow=$(cat "$work/link.out")
python3 - "/tmp/.X11-unix/X$slow" <<'PY'
import socket, struct, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[1])
client.sendall(struct.pack("<BBHHHHxx", ord("l"), 0, 11, 0, 0, 0))  # set-up, X11.0, no authorisation
client.close()
PY
xprop -display ":$slow" -root >/dev/null 2>&1 && pass "the next client is carried" || fail "the next client is not carried: $(cat "$work/link.log")"
kill -0 "$link" 2>/dev/null && pass "the link still runs" || fail "the link has ended"
kill "$link" 2>/dev/null; wait "$link" 2>/dev/null
rm -f "/tmp/.X11-unix/X$slow"
stop_x

echo "# the watcher finds the window wherever the manager puts it"
# Each row: manager, and where it puts the window. The map taken is the moment the
# program's own window becomes viewable, so a figure is a time under each, and the
# first paint of that window comes no earlier; the paints counted are that
# window's, not a frame's: its caret blinks while it has the focus.
rows=(
    "openbox|in a frame on the root"
    "i3|in a frame that is an override-redirect window on the root"
    "fluxbox|in a frame that is an override-redirect window on the root"
    "awesome|in a frame that is an override-redirect window on the root"
    "kwin_x11|in a wrapper inside a frame on the root"
)
for row in "${rows[@]}"; do
    IFS='|' read -r manager where <<<"$row"
    if ! command -v "$manager" >/dev/null; then
        [ -n "${VELKOR_REQUIRE_ALL:-}" ] && fail "$manager is not installed, though this suite installs it" \
            || echo "SKIP: $manager is not installed"
        continue
    fi
    "$here/../../bench/run.sh" -n 1 --idle 1 --wm "${manager%_x11}" --build "$build" >"$work/bench.out" 2>&1 \
        || { fail "under $manager ($where) the benchmark failed: $(tail -n 3 "$work/bench.out" | tr '\n' ' ')"; continue; }
    figure() {  # name column: the median of A (2) or B (3)
        awk -F' [|] ' -v name="$1" -v column="$2" '$1 == name {split($column, v, " "); print v[1]}' "$work/bench.out"
    }
    for column in 2 3; do
        map=$(figure map_ms $column) paint=$(figure paint_ms $column) caret=$(figure idle_caret_repaints $column)
        awk -v m="$map" -v p="$paint" -v c="$caret" 'BEGIN {exit !(m > 0 && p >= m && c >= 1)}' \
            && pass "under $manager ($where) command $((column - 1)): mapped at $map ms, painted at $paint ms, $caret caret paints" \
            || fail "under $manager ($where) command $((column - 1)): map '$map', paint '$paint' ms, caret paints '$caret'"
    done
done

finish
