#!/usr/bin/env bash
# Builds the program and runs every test: in-process ones on the offscreen
# platform, end-to-end ones against the real binary under private X servers,
# then the whole suite again built with AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
# Every tool a test needs is installed now: a test that finds one missing fails
# instead of reporting itself skipped.
export VELKOR_REQUIRE_ALL=1

# Both halves run whatever the first one finds; the suite fails if either failed.
failed=()
echo "== release build"
("$root/scripts/build.sh" "$root/build" && cd "$root/build" && ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}") || failed+=(release)

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
("$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_SANITIZE=ON \
    && cd "$root/build-sanitize" && ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}") || failed+=(sanitizer)

[ ${#failed[@]} -eq 0 ] || { echo "== failed: ${failed[*]}" >&2; exit 1; }
