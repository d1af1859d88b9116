#!/usr/bin/env bash
# Draws the list's expand buttons (32 x 32, transparent): a chevron in a ring of the icon's deep
# teal; the hover forms fill the ring. Up is shown on an expanded device, down on a collapsed one.
# Writes the PNG sources and the WebP files the program carries (resources 205 to 208).
set -euo pipefail
cd "$(dirname "$0")"
TEAL='#14505c'
MIST='#e8f1f2'
# Drawn at 256 pixels and scaled down, for smooth edges.
draw() { # name ring-fill chevron-colour chevron-points
  /usr/bin/convert -size 256x256 xc:none \
    -fill "$2" -stroke "$TEAL" -strokewidth 14 -draw 'circle 128,128 128,18' \
    -fill none -stroke "$3" -strokewidth 26 \
    -draw "stroke-linecap round stroke-linejoin round polyline $4" \
    -resize 32x32 "png32:$1.png"
  cwebp -quiet -lossless -exact -z 9 "$1.png" -o "$1.webp"
}
UP='78,150 128,100 178,150'
DOWN='78,106 128,156 178,106'
draw expand_up "$MIST" "$TEAL" "$UP"
draw expand_down "$MIST" "$TEAL" "$DOWN"
draw expand_up_hover "$TEAL" "$MIST" "$UP"
draw expand_down_hover "$TEAL" "$MIST" "$DOWN"
