#!/usr/bin/env bash
# Builds the program and runs every test: in-process ones on the offscreen
# platform, end-to-end ones against the real binary under private X servers,
# then the whole suite again built with AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test

# Both halves run whatever the first one finds; the suite fails if either failed.
failed=()
echo "== release build"
("$root/scripts/build.sh" "$root/build" && cd "$root/build" && ctest --output-on-failure -j"$(nproc)") || failed+=(release)

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
("$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_SANITIZE=ON \
    && cd "$root/build-sanitize" && ctest --output-on-failure -j"$(nproc)") || failed+=(sanitizer)

[ ${#failed[@]} -eq 0 ] || { echo "== failed: ${failed[*]}" >&2; exit 1; }
