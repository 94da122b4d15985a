#!/usr/bin/env bash
# The real program on a machine that lacks or breaks what it calls: launchers that
# fail, hang, die or linger, many instances at once, and displays that are not there.
program=$1
probe=$2  # records what the opener inherited, then runs its script
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

now_ms() { date +%s%3N; }

# Starts the program as a desktop launcher may leave it: descriptors 7 and 45 open
# across exec, SIGINT and SIGHUP ignored, SIGUSR2 blocked. The opener must get the
# standard streams, a session of its own and every signal at its default all the same.
start_program_as_launched() {  # PATH for the program, where the opener records what it inherited
    (
        trap '' INT HUP
        exec 7</dev/null 45</dev/null
        export PATH=$1 VELKOR_OPENER_RECORD=$2
        exec perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGUSR2)) or die; exec { $ARGV[0] } @ARGV or die' \
            "$program" >>"$work/program.log" 2>&1
    ) &
    started=$!
    pids+=("$started")
}

# Each launcher runs under the probe, which records what it inherited before the
# shell can change any of it; then it notes its pid and the time.
launchers="$work/launchers"
mkdir -p "$launchers"
# A #! line ends its interpreter at the first space: the probe is named from here.
ln -s "$probe" "$work/opener-probe"
probe=$work/opener-probe
make_launcher() {  # name, then the shell lines it runs after taking its notes
    local dir="$launchers/$1"
    mkdir -p "$dir"
    {
        echo "#!$probe"
        echo "echo \$\$ >\"$work/$1.pid\"; date +%s%3N >\"$work/$1.time\""
        shift
        printf '%s\n' "$@"
    } >"$dir/xdg-open"
    chmod +x "$dir/xdg-open"
}
make_launcher fails 'exit 3'
make_launcher chatty 'for i in $(seq 200); do echo "out $i"; echo "err $i" >&2; done'
make_launcher hangs 'exec sleep 300'
make_launcher killed 'kill -KILL $$'
make_launcher lingers 'sleep 300 >/dev/null 2>&1 </dev/null &' 'exit 0'
mkdir -p "$launchers/missing"
base_path=$(dirname "$(command -v xdotool)"):/usr/bin:/bin

inherited() { sed -n "s/^$1 //p" "$work/$name.record" 2>/dev/null; }  # what: as the launcher recorded it

start_x 800x600
for name in missing fails chatty hangs killed lingers; do
    echo "# launcher: $name"
    begin=$(now_ms)
    start_program_as_launched "$launchers/$name:$base_path" "$work/$name.record"
    pid=$started
    id=$(wait_for_window "$pid") || { fail "$name: no window"; continue; }
    shown=$(now_ms)
    if [ "$name" != missing ]; then
        for _ in $(seq 100); do [ -s "$work/$name.time" ] && break; sleep 0.05; done
        asked=$(cat "$work/$name.time" 2>/dev/null || echo "$begin")
        [ $((shown - asked)) -lt 3000 ] && pass "$name: window shown $((shown - asked)) ms after the request" \
            || fail "$name: window shown $((shown - asked)) ms after the request"
        expect_eq "$name: the launcher holds only the standard streams" "$(inherited fds)" "0 1 2"
        expect_eq "$name: the launcher leads a session of its own" "$(inherited session)" leader
        expect_eq "$name: the launcher has no signal blocked" "$(inherited blocked)" none
        expect_eq "$name: the launcher has no signal ignored" "$(inherited ignored)" none
    fi
    expect_eq "$name: one window and nothing else of ours" \
        "$(xdotool search --all --onlyvisible --pid "$pid" --name '' 2>/dev/null | wc -l)" 1
    sleep 0.2  # time for a launcher that dies to leave a zombie, if it could
    expect_eq "$name: no zombie of ours" "$(ps -o stat= --ppid "$pid" | grep -c Z)" 0
    xdotool windowfocus --sync "$id"; xdotool key Escape
    before=$(now_ms)
    wait_for_exit "$pid"
    expect_eq "$name: Esc exits 0" "$status" 0
    [ $(($(now_ms) - before)) -lt 3000 ] && pass "$name: exits at once" || fail "$name: took $(($(now_ms) - before)) ms to exit"
    # What the launcher left behind is its own, in a session of its own: end it here.
    [ -s "$work/$name.pid" ] && pkill -KILL -s "$(cat "$work/$name.pid")" 2>/dev/null
done

echo "# twenty instances at once"
: >"$requests"
many=()
for _ in $(seq 20); do start_program; many+=("$started"); done
windows=()
for p in "${many[@]}"; do
    w=$(wait_for_window "$p") && windows+=("$w")
done
expect_eq "each of twenty shows its window" "${#windows[@]}" 20
wait_for_requests 20
expect_eq "each of twenty requests the page once" "$(cut -d'|' -f2 "$requests" | sort | uniq -c | awk '{print $1}')" 20
exits=0
for i in "${!many[@]}"; do
    [ -n "${windows[$i]:-}" ] || continue
    xdotool windowfocus --sync "${windows[$i]}"; xdotool key Escape
    wait_for_exit "${many[$i]}"
    [ "$status" = 0 ] && exits=$((exits + 1))
done
expect_eq "each of twenty exits 0 on Esc" "$exits" 20
left=0
for p in "${many[@]}"; do kill -0 "$p" 2>/dev/null && left=$((left + 1)); done
expect_eq "nothing left running" "$left" 0

echo "# display faults"
display_case() {  # name, then how to run; checks a prompt, clean, non-zero end
    local name=$1 out code
    shift
    out=$("$@" 2>&1); code=$?
    [ "$code" -ne 0 ] && pass "$name: non-zero status ($code)" || fail "$name: status 0"
    [ "$code" -lt 128 ] || [ "$code" -eq 255 ] && pass "$name: no crash" || fail "$name: ended by a signal ($code)"
    case "$out" in *"core dumped"*|*Aborted*) fail "$name: aborted" ;; esac
    [ -n "$out" ] && pass "$name: says why on standard error" || fail "$name: said nothing"
    last_status=$code last_output=$out
}
display_case "no DISPLAY" env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$program"
expect_eq "no DISPLAY: -1" "$last_status" 255
display_case "DISPLAY with no server" env DISPLAY=:59999 timeout 10 "$program"
expect_eq "DISPLAY with no server: -1" "$last_status" 255
case "$last_output" in *"载入启动窗口失败"*) pass "DISPLAY with no server: the load failure is told" ;; *) fail "no load failure text: $last_output" ;; esac

start_program
id=$(wait_for_window "$started") || fail "no window before the server goes away"
stop_x
before=$(now_ms)
wait_for_exit "$started"
[ "$status" != running ] && [ "$status" -ne 0 ] && [ "$status" -lt 128 ] \
    && pass "server gone: ends with status $status after $(($(now_ms) - before)) ms" \
    || fail "server gone: status $status"
grep -q "X11 connection broke" "$work/program.log" && pass "server gone: says so" || fail "server gone: said nothing"

finish
