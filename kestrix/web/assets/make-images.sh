#!/usr/bin/env bash
# Draws the page's own small pictures under www/img/ with ImageMagick
# (apt-get install imagemagick). The output is committed; run this only to
# change them.
#
#   kestrix/web/assets/make-images.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
img="$here/www/img"
im=/usr/bin/convert
[ -x "$im" ] || { echo "make-images.sh: ImageMagick is needed (apt-get install imagemagick)" >&2; exit 1; }
# No time stamps or other run-dependent chunks in the files.
strip=(-depth 8 -strip -define png:exclude-chunks=date,time)

# A falcon seen from below, wings spread, as a polygon in a 64x64 box.
bird="32,14 36,24 60,20 40,32 36,34 38,50 32,46 26,50 28,34 24,32 4,20 28,24"

# Logo: the falcon on a kestrel-brown disc.
"$im" -size 256x256 xc:none \
  -fill '#b5562a' -draw 'circle 128,128 128,6' \
  -fill '#f3e3c3' -draw "scale 4,4 polygon $bird" \
  -resize 64x64 "${strip[@]}" "$img/kestrix-logo.png"

# Icon: the same at 16x16, in the ICO container.
"$im" "$img/kestrix-logo.png" -resize 16x16 -define icon:auto-resize=16 "$img/favicon.ico"

# Activity lights: recent (green), within the hour (amber), older (grey).
light() {
  "$im" -size 56x56 xc:none \
    -fill "$2" -stroke "$3" -strokewidth 4 -draw 'circle 28,28 28,5' \
    -fill 'rgba(255,255,255,0.55)' -stroke none -draw 'ellipse 22,20 8,5 0,360' \
    -resize 14x14 "${strip[@]}" "$img/$1"
}
light ind-active.png '#34b35a' '#1f7a3a'
light ind-idle.png '#f0b429' '#b07d12'
light ind-inactive.png '#b8c0c8' '#7d8790'

# Paper clip, drawn at 4x and scaled down.
"$im" -size 64x64 xc:none -fill none -stroke '#5b6b7b' -strokewidth 5 \
  -draw 'stroke-linecap round path "M 40,18 L 40,46 A 8,8 0 0 1 24,46 L 24,12 A 12,12 0 0 1 48,12 L 48,44"' \
  -draw 'stroke-linecap round path "M 32,20 L 32,44"' \
  -rotate 30 -gravity center -extent 64x64 -resize 16x16 "${strip[@]}" "$img/paperclip.png"

# Route: two airports joined by a dashed arc.
"$im" -size 64x64 xc:none \
  -fill none -stroke '#2a6fdb' -strokewidth 5 -draw 'stroke-dasharray 8 6' \
  -draw 'path "M 10,50 Q 32,0 54,50"' \
  -stroke none -fill '#2a6fdb' -draw 'circle 10,50 10,42' -draw 'circle 54,50 54,42' \
  -resize 16x16 "${strip[@]}" "$img/route.png"

# Ground station (a message without registration): a lattice mast sending.
"$im" -size 200x133 gradient:'#e9eef3-#c9d3dd' \
  -fill '#9aa8b6' -draw 'rectangle 0,118 200,133' \
  -fill none -stroke '#4a5866' -strokewidth 3 \
  -draw 'line 100,30 78,118' -draw 'line 100,30 122,118' \
  -draw 'line 92,62 108,62' -draw 'line 86,90 114,90' \
  -draw 'line 92,62 114,90' -draw 'line 108,62 86,90' -draw 'line 86,90 122,118' -draw 'line 114,90 78,118' \
  -fill '#e0523a' -stroke none -draw 'circle 100,28 100,22' \
  -fill none -stroke '#e0523a' -strokewidth 3 \
  -draw 'arc 82,10 118,46 200,340' -draw 'arc 70,-2 130,58 205,335' -draw 'arc 58,-14 142,70 210,330' \
  "${strip[@]}" "$img/stantion.png"

# Photo placeholder: a pale aircraft outline on a grey card.
"$im" -size 200x133 gradient:'#f1f3f5-#d9dee3' \
  -fill '#c3cbd3' -stroke none \
  -draw 'roundrectangle 40,60 170,74 7,7' \
  -draw 'polygon 92,62 120,62 84,24 74,24' \
  -draw 'polygon 92,72 120,72 84,110 74,110' \
  -draw 'polygon 150,62 168,62 172,40 162,40' \
  -draw 'polygon 150,72 168,72 172,94 162,94' \
  -quality 85 -sampling-factor 4:2:0 -strip "$img/empty.jpg"

echo "make-images.sh: pictures written to $img"
