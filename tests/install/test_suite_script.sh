#!/usr/bin/env bash
# scripts/test.sh with a build and a ctest that only note what they were asked
# and fail where told: both halves always run, and the suite fails if either did.
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin"
cp "$here/../../scripts/test.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$tree/scripts/build.sh"
# ctest fails in the build folders named in $work/failing.
printf '#!/bin/sh\necho "ctest in ${PWD##*/}" >>"%s/calls"\n! grep -qx "${PWD##*/}" "%s/failing"\n' "$work" "$work" >"$work/bin/ctest"
chmod 755 "$tree/scripts/"*.sh "$work/bin/ctest"

run_suite() {  # failing build folders...
    printf '%s\n' "$@" >"$work/failing"
    : >"$work/calls"
    PATH="$work/bin:$PATH" bash "$tree/scripts/test.sh" >"$work/out" 2>&1
    rc=$?
    calls=$(tr '\n' ' ' <"$work/calls")
}

for failing in "" build build-sanitize "build build-sanitize"; do
    # shellcheck disable=SC2086
    run_suite $failing
    expected=0
    [ -n "$failing" ] && expected=1
    expect_eq "exit code with '${failing:-none}' failing" "$rc" "$expected"
    expect_eq "both halves run with '${failing:-none}' failing" "$calls" "ctest in build ctest in build-sanitize "
done

finish
