#!/usr/bin/env bash
# Makes every image of the program icon from the one drawing, velkor.svg:
#   icons/velkor-16.png, -32.png   the window's small and large icon
#   icons/hicolor/NxN/apps/velkor.png   the desktop's icon theme set
# Needs Debian's librsvg2-bin.
set -euo pipefail
cd "$(dirname "$0")"
out=icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 32 48 128 256; do
    rsvg-convert -w "$size" -h "$size" velkor.svg -o "$work/$size.png"
done
cp "$work/16.png" "$out/velkor-16.png"
cp "$work/32.png" "$out/velkor-32.png"
for size in 16 32 48 128 256; do
    mkdir -p "$out/hicolor/${size}x${size}/apps"
    cp "$work/$size.png" "$out/hicolor/${size}x${size}/apps/velkor.png"
done
