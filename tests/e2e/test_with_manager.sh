#!/usr/bin/env bash
# The real program started together with its window manager, as a session script
# starts them: the map it asks as the manager sets itself up may be lost with the
# manager's start, and the window must show all the same, once a manager has come.
program=$1
fake_wm=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
require_tools Xvfb xdotool xwininfo xprop dbus-daemon

# The window of the program started last, once viewable; false if it never is.
shown() {
    local id
    id=$(xdotool search --all --pid "$started" --name '^VelkorVIP版$' 2>/dev/null | head -n1)
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'
}
eventually_shown() {
    for _ in $(seq 100); do shown && return 0; sleep 0.05; done
    return 1
}

# A manager that drops the first map asked while it sets itself up, and names
# itself only then: the program, which asked before the manager had come, asks
# again when it comes.
echo "# a map lost as the manager starts"
start_x 1024x768
rm -f "$work/lost" "$work/lost.redirected"
"$fake_wm" frames "$work/lost" lose answer:0:1,1,20,1 >"$work/lost.log" 2>&1 &
wm_pid=$! wm_name=frames wm_log=$work/lost.log
for _ in $(seq 100); do [ -e "$work/lost.redirected" ] && break; sleep 0.05; done
start_program
for _ in $(seq 200); do grep -q '^lost a map$' "$work/lost.log" && break; sleep 0.05; done
expect_eq "the manager lost the map the program asked" "$(grep -c '^lost a map$' "$work/lost.log")" 1
if eventually_shown; then
    pass "shown once the manager that lost its map has come"
else
    fail "never shown after the manager lost its map"
fi
kill "$started" 2>/dev/null; wait "$started" 2>/dev/null
stop_x

# A real one, openbox started together with the program, is tests/e2e/test_with_openbox.sh.
finish
