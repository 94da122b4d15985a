#!/usr/bin/env bash
# Makes every image of the program icon from the one drawing, velkor.svg:
#   icons/velkor.ico          the icon group: 48, 32, 16 px at 16 and at 256 colours,
#                             and 128, 48, 32, 16 px with 32-bit colour
#   icons/velkor-16.png, -32.png   the window's small and large icon
#   icons/hicolor/NxN/apps/velkor.png   the desktop's icon theme set
# Needs Debian's librsvg2-bin, imagemagick and icoutils.
set -euo pipefail
cd "$(dirname "$0")"
out=icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 32 48 128 256; do
    rsvg-convert -w "$size" -h "$size" velkor.svg -o "$work/$size.png"
done
# Palette images keep only on/off transparency, as the icon format does.
for size in 16 32 48; do
    convert "$work/$size.png" -channel A -threshold 50% +channel -colors 15 PNG8:"$work/$size-16c.png"
    convert "$work/$size.png" -channel A -threshold 50% +channel -colors 255 PNG8:"$work/$size-256c.png"
done

icotool -c -o "$out/velkor.ico" \
    "$work"/48-16c.png "$work"/32-16c.png "$work"/16-16c.png \
    "$work"/48-256c.png "$work"/32-256c.png "$work"/16-256c.png \
    "$work"/128.png "$work"/48.png "$work"/32.png "$work"/16.png
cp "$work/16.png" "$out/velkor-16.png"
cp "$work/32.png" "$out/velkor-32.png"
for size in 16 32 48 128 256; do
    mkdir -p "$out/hicolor/${size}x${size}/apps"
    cp "$work/$size.png" "$out/hicolor/${size}x${size}/apps/velkor.png"
done
icotool -l "$out/velkor.ico"
