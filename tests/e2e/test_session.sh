#!/usr/bin/env bash
# The real program under an XSMP session manager of the test's own: it must ask
# never to be restarted, answer each logout at once with no interaction, stay
# after a cancelled logout and end with 0 on Die.
program=$1 manager=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
if [ -z "$manager" ]; then
    # The suite installs libsm-dev: there, a build without the session manager is a fault.
    [ -n "${VELKOR_REQUIRE_ALL:-}" ] && { echo "FAIL: no test session manager was built, though this suite installs libsm-dev"; exit 1; }
    echo "SKIPPED: no test session manager was built (libsm-dev missing when configured)"
    exit 77
fi

start_x 640x480
go="$work/sm-go"
"$manager" "$go" >"$work/sm.out" 2>"$work/sm.err" &
sm_pid=$!
pids+=("$sm_pid")
for _ in $(seq 100); do grep -q '^address=' "$work/sm.out" && break; sleep 0.05; done
said() { sed -n "s/^$1=//p" "$work/sm.out"; }
SESSION_MANAGER=$(said address) start_program
if ! id=$(wait_for_window "$started"); then
    fail "no window under the session manager: $(tail -n 3 "$work/program.log" | tr '\n' ' ')"
    finish
    exit
fi
expect_eq "restart hint at registration (3: never)" "$(said registered_hint)" 3

touch "$go"
for _ in $(seq 200); do grep -q '^running_after_cancel=\|^error=' "$work/sm.out" && break; sleep 0.05; done
expect_eq "cancelled logout: save answered" "$(said cancelled_logout_success)" 1
expect_eq "cancelled logout: no interaction asked" "$(said cancelled_logout_interaction)" 0
expect_eq "cancelled logout: restart hint" "$(said cancelled_logout_hint)" 3
expect_eq "cancelled logout: still in the session" "$(said running_after_cancel)" 1
expect_eq "cancelled logout: window still shown" \
    "$(xdotool search --all --onlyvisible --pid "$started" --name '^VelkorVIP版$' 2>/dev/null | head -n1)" "$id"

touch "$go.2"
for _ in $(seq 200); do grep -q '^die_ms=\|^error=' "$work/sm.out" && break; sleep 0.05; done
die_sent=$(date +%s%N)
wait_for_exit "$started"
expect_eq "exit code after Die" "$status" 0
ended_ms=$(( ($(date +%s%N) - die_sent) / 1000000 ))
expect_eq "logout: save answered" "$(said logout_success)" 1
expect_eq "logout: no interaction asked" "$(said logout_interaction)" 0
expect_eq "logout: restart hint" "$(said logout_hint)" 3
wait "$sm_pid"
expect_eq "session manager saw every answer" "$? $(said error)" "0 "
# Figures for the reader; a test never fails on a time.
echo "figures: save answered in $(said cancelled_logout_ms) ms and $(said logout_ms) ms;" \
    "connection closed $(said die_ms) ms after Die; process gone within ${ended_ms} ms of that"
echo "restart command: $(said restart_command)"
finish
