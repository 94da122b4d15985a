#!/usr/bin/env bash
# Instructions from exec to exit, under callgrind: a steadier figure than times.
# Each command is started on a private X server, left half a second after its first
# paint (the watcher's settling time, with no idle phase), and ended
# with Esc, with the bench's fake launcher first on PATH.
#
#   bench/instructions.sh [-n RUNS] [--build DIR]
#
# Prints one line a run: the command, then its instruction count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=2 build="$root/build"
while [ $# -gt 0 ]; do
    case $1 in
        -n) runs=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "usage: $0 [-n RUNS] [--build DIR]" >&2; exit 2 ;;
    esac
done
[ -x "$build/bench/velkor-xwatch" ] || "$root/scripts/build.sh" "$build" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export PATH="$build/bench/launcher:$PATH"
for r in $(seq "$runs"); do
    for program in "$build/velkor" "$build/bench/velkor-baseline"; do
        "$root/tests/e2e/with_xvfb.sh" "$build/bench/velkor-xwatch" --idle 0 -- \
            valgrind --tool=callgrind --callgrind-out-file="$out/run" "$program" >/dev/null 2>&1
        echo "$program $(callgrind_annotate "$out/run" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p')"
    done
done
