#!/usr/bin/env bash
# The real program on desktops whose session or accessibility bus hangs, or that
# set no session bus at all: the window still comes, Esc still ends it with 0,
# the opener inherits the environment the program was given, and no bus daemon
# is started for the program.
program=$1
baseline=${2:-}  # the plain Qt program of the benchmark, where it is built
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
launcher=/usr/libexec/at-spi-bus-launcher
require_tools dbus-daemon dbus-send dbus-launch dbus-uuidgen python3 xprop "$launcher"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || require_tools python3-pyatspi

# Well above a start under the sanitizers, far below the toolkit's own 25 s.
bound_ms=3000
now_ms() { date +%s%3N; }

# An opener first on PATH that notes the bus addresses it inherited.
cat >"$work/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\${DBUS_SESSION_BUS_ADDRESS-unset}|\${AT_SPI_BUS_ADDRESS-unset}" >"$work/opener-env"
OPENER
chmod +x "$work/bin/xdg-open"

# session_bus and a11y_launcher (lib.sh) start a row's healthy buses.
silent_socket() {  # mode path
    setsid python3 "$here/silent_bus.py" "$1" "$2" >"$work/row/silent.log" 2>&1 &
    row_pids+=($!)
    for _ in $(seq 100); do grep -q '^listening$' "$work/row/silent.log" && break; sleep 0.05; done
}

# How each row's desktop is arranged.
arrange() {  # row
    case $1 in
        suspended-session)
            session_bus
            kill -STOP "$session_pid" ;;
        silent-session)
            silent_socket silent "$work/row/silent"
            export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/row/silent" ;;
        silent-abstract-session)
            silent_socket silent "@velkor-silent-$$"
            export DBUS_SESSION_BUS_ADDRESS="unix:abstract=velkor-silent-$$,guid=0123456789abcdef0123456789abcdef" ;;
        silent-second-alternative)
            # The first alternative is not there; the second's name is escaped, as libdbus allows.
            silent_socket silent "$work/row/sil ent"
            export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/row/none;unix:path=$work/row/sil%20ent" ;;
        authenticates-then-silent)
            silent_socket auth "$work/row/silent"
            export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/row/silent" ;;
        suspended-launcher)
            session_bus
            a11y_launcher
            kill -STOP "$launcher_pid" ;;
        suspended-a11y-bus)
            session_bus
            a11y_launcher
            local daemon
            daemon=$(pgrep -P "$launcher_pid" dbus-daemon | head -n1)
            [ -n "$daemon" ] && kill -STOP "$daemon" || fail "no accessibility bus daemon to suspend" ;;
        silent-root-bus)
            session_bus
            silent_socket silent "$work/row/silent"
            xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "unix:path=$work/row/silent" ;;
        silent-env-bus)
            session_bus
            silent_socket auth "$work/row/silent"
            export AT_SPI_BUS_ADDRESS="unix:path=$work/row/silent" ;;
        healthy)
            session_bus
            a11y_launcher ;;
        runtime-bus)
            mkdir -m 700 "$work/row/runtime"
            session_bus "$work/row/runtime/bus"
            unset DBUS_SESSION_BUS_ADDRESS
            export XDG_RUNTIME_DIR="$work/row/runtime" ;;
        no-session-bus)
            mkdir -m 700 "$work/row/runtime"
            unset DBUS_SESSION_BUS_ADDRESS
            export XDG_RUNTIME_DIR="$work/row/runtime" ;;
        autolaunched-bus)
            mkdir -m 700 "$work/row/runtime"
            unset DBUS_SESSION_BUS_ADDRESS
            export XDG_RUNTIME_DIR="$work/row/runtime"
            # As an earlier autolaunch leaves it: a bus holding the display's selection for this user and machine.
            dbus-launch --autolaunch="$(dbus-uuidgen --get)" --binary-syntax --close-stderr </dev/null >/dev/null ;;
    esac
}

# Prints the milliseconds from now to a visible window of the pid, or "none" by the bound.
window_after() {  # pid start_ms
    local id
    while [ $(($(now_ms) - $2)) -lt "$bound_ms" ]; do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name '^VelkorVIP版$' 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$(($(now_ms) - $2)) $id"; return; }
        kill -0 "$1" 2>/dev/null || break
        sleep 0.02
    done
    echo none
}

# The names of the session bus's clients that are this pid.
on_session_bus() {  # pid
    local name names
    names=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames 2>/dev/null | tr ' ' '\n' | grep '^:')
    for name in $names; do
        dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | grep -qw "$1" && echo yes
    done | head -n1
}

# The bus programs running with this run's HOME in their environment.
started_for_home() {
    local p
    for p in $(pgrep -x 'dbus-launch|dbus-daemon'); do
        # It may end while it is looked at.
        tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "HOME=$HOME" && echo "$p $(cat "/proc/$p/comm")"
    done
}

# row | the toolkit's theme: its own, or GTK's, which starts GTK and its bridge with it | accessibility always on | what standard error says
rows="suspended-session|own|no|the session bus did not answer
silent-session|own|no|the session bus did not answer
silent-session|gtk3|no|the session bus did not answer
silent-abstract-session|own|no|the session bus did not answer
silent-second-alternative|own|no|the session bus did not answer
authenticates-then-silent|own|no|the session bus did not answer
authenticates-then-silent|gtk3|no|the session bus did not answer
suspended-launcher|own|no|the accessibility bus launcher (org.a11y.Bus) did not answer
suspended-a11y-bus|own|yes|the accessibility bus did not answer
silent-root-bus|own|no|the accessibility bus that the display's AT_SPI_BUS names did not answer
silent-root-bus|gtk3|no|the accessibility bus that the display's AT_SPI_BUS names did not answer
silent-env-bus|own|no|the accessibility bus that AT_SPI_BUS_ADDRESS names did not answer
healthy|own|yes|
healthy|gtk3|yes|
runtime-bus|own|no|
no-session-bus|own|no|
no-session-bus|gtk3|no|
autolaunched-bus|own|no|"
gtk_theme=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null)/platformthemes/libqgtk3.so

saved_runtime=${XDG_RUNTIME_DIR-}
export HOME="$work/home"
mkdir -p "$HOME"
while IFS='|' read -r name theme always said; do
    row=$name
    if [ "$theme" = gtk3 ]; then
        row="$name, GTK theme"
        if [ ! -e "$gtk_theme" ]; then
            [ -n "${VELKOR_REQUIRE_ALL:-}" ] && fail "$row: no GTK theme for the toolkit at $gtk_theme"
            echo "# $row: skipped, no GTK theme for the toolkit"
            continue
        fi
    fi
    echo "# $row"
    start_x 1024x768
    rm -rf "$work/row" "$work/opener-env"
    mkdir -p "$work/row"
    : >"$work/program.log"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" XDG_RUNTIME_DIR="$saved_runtime"
    unset AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    unset QT_QPA_PLATFORMTHEME
    arrange "$name"
    [ "$always" = yes ] && export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    [ "$theme" = gtk3 ] && export QT_QPA_PLATFORMTHEME=gtk3
    # GTK keeps allocations to the end with no function of its own in the
    # sanitizer's short stacks to name (its bridge's, with no bus): as in the
    # dark-desktop test, under GTK the leak check is off.
    saved_asan=${ASAN_OPTIONS-}
    [ "$theme" = gtk3 ] && [ -n "$saved_asan" ] && export ASAN_OPTIONS="$saved_asan:detect_leaks=0"
    given="${DBUS_SESSION_BUS_ADDRESS-unset}|${AT_SPI_BUS_ADDRESS-unset}"
    # Given no bus where none runs, the opener gets one address that can start none.
    [ "$name" = no-session-bus ] && given="disabled:|${AT_SPI_BUS_ADDRESS-unset}"

    t0=$(now_ms)
    start_program
    read -r shown id <<<"$(window_after "$started" "$t0")"
    echo "  window after: $shown ms"
    [ "$shown" != none ] || fail "$row: no window within $bound_ms ms"
    if [ "$name" = runtime-bus ]; then
        expect_eq "$row: the program is on the runtime folder's bus" \
            "$(DBUS_SESSION_BUS_ADDRESS="unix:path=$work/row/runtime/bus" on_session_bus "$started")" yes
    fi
    if [ -n "${id:-}" ]; then
        expect_key_exits "$row: Esc exits 0" "$id" "$started" Escape
    else
        kill -KILL "$started" 2>/dev/null
    fi
    expect_eq "$row: what standard error says" \
        "$(grep -o 'velkor: .* did not answer' "$work/program.log" | sed 's/^velkor: //')" "$said"
    for _ in $(seq 100); do [ -e "$work/opener-env" ] && break; sleep 0.05; done
    expect_eq "$row: the opener gets the addresses the program was given" "$(cat "$work/opener-env" 2>/dev/null)" "$given"
    if [ "$name" = no-session-bus ]; then
        # What libdbus's autolaunch starts inherits the program's environment, and this run's HOME.
        leftover=$(started_for_home)
        expect_eq "$row: no dbus-launch or dbus-daemon started" "$leftover" ""
        [ -n "$leftover" ] && kill -KILL $(cut -d' ' -f1 <<<"$leftover") 2>/dev/null
        expect_eq "$row: ~/.dbus not written" "$([ -e "$HOME/.dbus" ] && echo written)" ""
    fi
    if [ "$name" = autolaunched-bus ]; then
        leftover=$(started_for_home)
        [ -n "$leftover" ] && kill -KILL $(cut -d' ' -f1 <<<"$leftover") 2>/dev/null
        rm -rf "$HOME/.dbus"
    fi
    stop_row
    unset AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_QPA_PLATFORMTHEME
    [ -n "$saved_asan" ] && export ASAN_OPTIONS="$saved_asan"
done <<<"$rows"

# Buses that stop answering once the window is up and a reader has it: the
# window still takes Esc. (Before the toolkit's bridge has registered with the
# accessibility registry, which asks the session bus as it starts, the bridge's
# registration waits up to 25 s on the main thread; not the program's to mend.)
echo "# buses suspended after the window is up"
for which in session a11y-bus; do
    start_x 1024x768
    rm -rf "$work/row"; mkdir -p "$work/row"
    session_bus
    a11y_launcher
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program
    read -r shown id <<<"$(window_after "$started" "$(now_ms)")"
    if [ "$shown" = none ]; then
        fail "$which suspended later: no window on healthy buses"
        kill -KILL "$started" 2>/dev/null
    else
        reader=$(timeout 30 /usr/bin/python3 "$here/atspi_tree.py" tree velkor VelkorVIP版 10 2>&1 | head -n1)
        expect_eq "the $which suspended later: a reader has the window first" "$reader" "frame|VelkorVIP版||"
        case $which in
            session) kill -STOP "$session_pid" ;;
            a11y-bus) kill -STOP "$(pgrep -P "$launcher_pid" dbus-daemon | head -n1)" ;;
        esac
        t0=$(now_ms)
        expect_key_exits "the $which suspended after the window is up: Esc exits 0" "$id" "$started" Escape
        echo "  Esc to exit: $(($(now_ms) - t0)) ms"
    fi
    stop_row
done

# Accessibility turned on after the start, as by a screen reader started later.
echo "# a reader started after the window is up"
start_x 1024x768
rm -rf "$work/row"; mkdir -p "$work/row"
session_bus
start_program
read -r shown id <<<"$(window_after "$started" "$(now_ms)")"
if [ "$shown" = none ]; then
    fail "a reader started later: no window on a healthy session bus"
else
    a11y_launcher
    # The bridge comes up only now, through the launcher and the registry it
    # starts: on a loaded machine it was once not there within 10 s.
    reader=$(timeout 60 /usr/bin/python3 "$here/atspi_tree.py" tree velkor VelkorVIP版 30 2>&1 | head -n1)
    expect_eq "a reader started after the window is up has it" "$reader" "frame|VelkorVIP版||"
    if [ "$reader" != "frame|VelkorVIP版||" ]; then
        echo "  the program on the session bus: $(on_session_bus "$started" || true); it said: $(cat "$work/program.log")"
        echo "  the launcher said: $(cat "$work/row/launcher.log")"
    fi
    expect_key_exits "a reader started later: Esc exits 0" "$id" "$started" Escape
fi
kill -KILL "$started" 2>/dev/null
stop_row

# Over a real ssh -X with no session bus given, the real xdg-open and no browser
# to find: the opener starts no bus daemon, whose X11 channels would keep ssh
# from returning, and ssh returns once the window has gone. sshd runs as root
# on a port of its own, with a host key, a user key and a config of the test's.
ssh_row() {
    local what="over ssh -X, the real opener" dir=$work/ssh port ssh_pid sshd_pid id t0 took
    if [ "$(id -u)" -ne 0 ]; then
        echo "# $what: skipped, sshd runs here as root only"
        return
    fi
    require_tools /usr/sbin/sshd ssh ssh-keygen xauth xdg-open
    echo "# $what"
    mkdir -m 700 "$dir"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
    cp "$dir/user_key.pub" "$dir/authorized_keys"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # The forwarded display's cookie goes to a file of the test's, not root's home.
    cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding yes
X11UseLocalhost yes
XAuthLocation $(command -v xauth)
SetEnv XAUTHORITY=$dir/xauthority
PrintMotd no
PrintLastLog no
CONFIG
    # Its privilege separation folder, which Debian's package makes as it starts the service.
    mkdir -p -m 755 /run/sshd
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    sshd_pid=$!
    row_pids+=("$sshd_pid")
    for _ in $(seq 100); do ss -ltn "sport = :$port" | grep -q LISTEN && break; sleep 0.05; done
    start_x 1024x768
    rm -rf "$HOME/.dbus"
    # The sanitizers' settings go along: sshd gives the program none of the test's environment.
    local sanitizers= name
    for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        if [ -n "${!name:-}" ]; then sanitizers+=" $(printf '%q' "$name=${!name}")"; fi
    done
    # The forwarded display by its address: a minimal system may have no /etc/hosts to name localhost.
    ssh -F /dev/null -i "$dir/user_key" -p "$port" -o BatchMode=yes -o StrictHostKeyChecking=no \
        -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ForwardX11=yes -o ForwardX11Trusted=yes \
        root@127.0.0.1 "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR HOME='$HOME' PATH=/usr/bin:/bin \
        DISPLAY=127.0.0.1:\${DISPLAY#*:}$sanitizers '$program'" \
        </dev/null >>"$work/program.log" 2>&1 &
    ssh_pid=$!
    row_pids+=("$ssh_pid")
    id=
    for _ in $(seq 200); do
        # Over a bare ssh the locale is C, under which the title's WM_NAME is not UTF-8.
        id=$(xdotool search --all --onlyvisible --name '^VelkorVIP' 2>/dev/null | head -n1)
        [ -n "$id" ] && break
        kill -0 "$ssh_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$id" ]; then
        fail "$what: no window within 10 s: $(tail -n3 "$work/program.log" "$dir/sshd.log" | tr '\n' ' ')"
    else
        # The opener has had its turn: it was asked before the window was mapped.
        for _ in $(seq 100); do pgrep -f 'xdg-open http://www.velkor.example/' >/dev/null || break; sleep 0.05; done
        kill -0 "$ssh_pid" 2>/dev/null || fail "$what: ssh ended before Esc"
        xdotool windowfocus --sync "$id"
        xdotool key Escape
        t0=$(now_ms)
        while kill -0 "$ssh_pid" 2>/dev/null && [ $(($(now_ms) - t0)) -lt 5000 ]; do sleep 0.02; done
        took=$(($(now_ms) - t0))
        echo "  ssh returned after Esc: $took ms"
        if kill -0 "$ssh_pid" 2>/dev/null; then
            fail "$what: ssh has not returned 5 s after Esc"
        else
            wait "$ssh_pid"
            expect_eq "$what: ssh returns the program's exit code" "$?" 0
            [ "$took" -lt 1000 ] && pass "$what: ssh returns within a second of Esc" \
                || fail "$what: ssh returned $took ms after Esc"
        fi
    fi
    leftover=$(started_for_home)
    expect_eq "$what: no dbus-launch or dbus-daemon started" "$leftover" ""
    [ -n "$leftover" ] && kill -KILL $(cut -d' ' -f1 <<<"$leftover") 2>/dev/null
    expect_eq "$what: ~/.dbus not written" "$([ -e "$HOME/.dbus" ] && echo written)" ""
    stop_row
}
ssh_row

# The toolkit on its own still never shows a window under a silent bus; once
# it does, the program's own check is no longer needed.
if [ -n "$baseline" ]; then
    for theme in own gtk3; do
        what="a plain Qt window under a silent session bus never shows"
        [ "$theme" = gtk3 ] && what="$what, GTK theme"
        [ "$theme" = gtk3 ] && [ ! -e "$gtk_theme" ] && continue
        echo "# $what"
        start_x 1024x768
        rm -rf "$work/row"; mkdir -p "$work/row"
        silent_socket silent "$work/row/silent"
        (
            [ "$theme" = gtk3 ] && export QT_QPA_PLATFORMTHEME=gtk3
    # GTK keeps allocations to the end with no function of its own in the
    # sanitizer's short stacks to name (its bridge's, with no bus): as in the
    # dark-desktop test, under GTK the leak check is off.
    saved_asan=${ASAN_OPTIONS-}
    [ "$theme" = gtk3 ] && [ -n "$saved_asan" ] && export ASAN_OPTIONS="$saved_asan:detect_leaks=0"
            DBUS_SESSION_BUS_ADDRESS="unix:path=$work/row/silent" exec "$baseline"
        ) >>"$work/program.log" 2>&1 &
        plain=$!
        pids+=("$plain")
        read -r shown _ <<<"$(window_after "$plain" "$(now_ms)")"
        expect_eq "$what" "$shown" none
        kill -KILL "$plain" 2>/dev/null
        stop_row
    done
fi
finish
