#!/usr/bin/env bash
# Builds the program and starts it. With no display to show it on, it runs under a
# private virtual one instead, saves a screenshot of its window, and closes it.
# build/ is then ready to install from and to pack, with no tests or benchmark in
# it to build first (scripts/build.sh turns them back on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELKOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$root/build/velkor"
fi

shot="$root/build/velkor-window.png"
"$root/scripts/screenshot.sh" "$root/build/velkor" "$shot"
echo "No display here: ran the program under a virtual one; its window is in $shot"
