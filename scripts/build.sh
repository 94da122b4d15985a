#!/usr/bin/env bash
# Configures and builds, tests and benchmark included: into build/, or into the
# folder given first, with any further CMake options after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVELKOR_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
