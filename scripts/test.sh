#!/usr/bin/env bash
# Builds the program and runs every test: in-process ones on the offscreen
# platform, end-to-end ones against the real binary under private X servers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
