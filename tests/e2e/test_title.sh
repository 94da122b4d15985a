#!/usr/bin/env bash
# The window's title as a window manager reads it, under the locales a user
# meets: WM_NAME, all that a manager of the older kind reads, holds the title's
# own characters (as compound text: the title is not Latin-1), and _NET_WM_NAME
# its UTF-8. The plain Qt program shows whether the toolkit still needs the
# program's own WM_NAME.
program=$1
baseline=${2:-}  # the plain Qt program of the benchmark, where it is built
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

start_x 1024x768
unset LANG LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES
# In a UTF-8 locale, xprop prints compound text decoded.
property() {  # window name
    LC_ALL=C.UTF-8 xprop -id "$1" "$2"
}

# Each window is found by the start of its name: xdotool matches WM_NAME, whose
# rest is what is checked.
# row | the locale's settings, none for none at all
while IFS='|' read -r row settings; do
    echo "# the program under $row"
    env $settings "$program" >>"$work/program.log" 2>&1 &
    started=$!
    pids+=("$started")
    if id=$(wait_for_window "$started" 'VelkorVIP.*'); then
        expect_eq "WM_NAME keeps the title, $row" "$(property "$id" WM_NAME)" 'WM_NAME(COMPOUND_TEXT) = "VelkorVIP版"'
        expect_eq "_NET_WM_NAME is the title, $row" "$(property "$id" _NET_WM_NAME)" \
            '_NET_WM_NAME(UTF8_STRING) = "VelkorVIP版"'
        expect_key_exits "Esc exits 0, $row" "$id" "$started" Escape
    else
        fail "no window under $row"
    fi
done <<'ROWS'
LC_ALL=C|LC_ALL=C
no locale set, as over a bare remote login|
LANG=C.UTF-8|LANG=C.UTF-8
ROWS

if [ -n "$baseline" ]; then
    echo "# the toolkit alone under LC_ALL=C"
    LC_ALL=C "$baseline" >>"$work/program.log" 2>&1 &
    plain=$!
    pids+=("$plain")
    if id=$(wait_for_window "$plain" 'VelkorVIP.*'); then
        # The title's UTF-8 bytes as a STRING, which is Latin-1: 版 read as three characters.
        utf8=$(printf '%s' 'VelkorVIP版' | od -An -v -tx1 | xargs printf '0x%s, ')
        written="$(xprop -id "$id" WM_NAME | sed 's/ = .*//') $(xprop -id "$id" -notype -f WM_NAME 8x ' $0+' WM_NAME)"
        if [ "$written" = "WM_NAME(STRING) WM_NAME ${utf8%, }" ]; then
            pass "the toolkit alone still writes WM_NAME as the title's UTF-8 typed STRING"
        elif [ "$(LC_ALL=C.UTF-8 xprop -id "$id" WM_NAME)" = 'WM_NAME(COMPOUND_TEXT) = "VelkorVIP版"' ] \
            && dpkg --compare-versions "${VELKOR_QT_VERSION:-0}" ge 6.8; then
            # Qt 6.8 switches the C locale to C.UTF-8 as it starts, and writes the name right.
            pass "the toolkit alone writes WM_NAME right from Qt 6.8 (here ${VELKOR_QT_VERSION}): the program's own is needed while the build takes an older Qt"
        else
            fail "the toolkit alone now writes WM_NAME otherwise, $written: the program's own WM_NAME may go"
        fi
    else
        fail "no window of the toolkit alone"
    fi
    kill "$plain"
    wait "$plain" 2>/dev/null
fi

finish
