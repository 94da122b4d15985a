#!/usr/bin/env bash
# scripts/screenshot.sh, as scripts/run.sh uses it where there is no display: in a
# UTF-8 locale and in the C locale, where the toolkit garbles the legacy title.
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
require_tools convert

for locale in C.UTF-8 C; do
    echo "# LC_ALL=$locale"
    setsid env LC_ALL=$locale LANG=$locale "$here/../../scripts/screenshot.sh" "$program" "$work/$locale.png" \
        >"$work/$locale.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -- -"$pid"; wait "$pid"
        fail "$locale: screenshot.sh still waits for the window after 30 s"
        continue
    fi
    wait "$pid"
    expect_eq "$locale: exit code" "$?" 0
    expect_eq "$locale: picture of the window" "$(identify -format %wx%h "$work/$locale.png" 2>/dev/null)" 261x198
done

finish
