#!/usr/bin/env bash
# Draws the application icon: a chip on a deep-teal tile with a check mark, at 16 to 256 pixels.
set -euo pipefail
cd "$(dirname "$0")"
draw() { # size
  local s=$1
  /usr/bin/convert -size 256x256 xc:none \
    -fill '#14505c' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#e8f1f2' -draw 'roundrectangle 60,60 195,195 14,14' \
    -stroke '#e8f1f2' -strokewidth 14 \
    -draw 'line 88,28 88,60' -draw 'line 128,28 128,60' -draw 'line 168,28 168,60' \
    -draw 'line 88,195 88,227' -draw 'line 128,195 128,227' -draw 'line 168,195 168,227' \
    -draw 'line 28,88 60,88' -draw 'line 28,128 60,128' -draw 'line 28,168 60,168' \
    -draw 'line 195,88 227,88' -draw 'line 195,128 227,128' -draw 'line 195,168 227,168' \
    -stroke '#1f9d6b' -strokewidth 22 -fill none -draw 'stroke-linecap round stroke-linejoin round polyline 90,130 118,158 168,100' \
    -resize "${s}x${s}" "png32:icon_$s.png"
}
for s in 16 24 32 48 64 256; do draw $s; done
/usr/bin/convert icon_16.png icon_24.png icon_32.png icon_48.png icon_64.png icon_256.png corvane.ico
rm -f icon_*.png
