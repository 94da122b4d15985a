#!/usr/bin/env bash
# The real program as a screen reader meets it through AT-SPI, on a session bus
# and an accessibility bus of the test's own under a private X server.
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
python=/usr/bin/python3  # Debian's own, which has the AT-SPI bindings
require_tools dbus-daemon "$python" /usr/libexec/at-spi-bus-launcher
"$python" -c "import pyatspi" 2>/dev/null || require_tools python3-pyatspi

start_x 1024x768
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Each in a session of its own: the launcher's process group holds the bus and
# registry it starts, and all end with the test (lib.sh).
session_bus
a11y_launcher

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program
id=$(wait_for_window "$started") || fail "no window appeared"
tree=$(timeout 30 "$python" "$here/atspi_tree.py" tree velkor VelkorVIP版 10 2>&1)
# role | name | labelled by | states, for the window and each of its controls in order
expected="frame|VelkorVIP版||
label|查找进程：||
combo box|查找进程：|查找进程：|editable,expandable,collapsed
slider|CPU：|CPU：|
label|CPU：||
label|频率：||
label|卡顿：||
slider|频率：|频率：|
slider|卡顿：|卡顿：|
label|||
label|||
push button|开启加速||
push button|高级设置||"
expect_eq "what a screen reader is told" "$tree" "$expected"

if [ -n "${id:-}" ]; then
    expect_key_exits "Esc exits 0 with the accessibility bridge on" "$id" "$started" Escape
fi

echo "# a window manager activates the window, and a reader hears of a window"
start_wm
timeout 30 "$python" "$here/atspi_tree.py" activation 10 >"$work/activation" 2>&1 &
listener=$!
for _ in $(seq 100); do
    grep -q '^listening$' "$work/activation" && break
    sleep 0.05
done
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program
wait "$listener"
expect_eq "the activated window" "$(sed -n 2p "$work/activation")" "frame|VelkorVIP版"
id=$(wait_for_window "$started") && expect_key_exits "Esc exits 0 under the manager" "$id" "$started" Escape
finish
