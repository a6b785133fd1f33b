#!/usr/bin/env bash
# Makes the menu icon, packaging/velorin.png, from the show's own kiwi picture: the
# slice in its middle, cut round on a transparent ground, 256 x 256. Needs ImageMagick.
# Its output is committed; run this only to make it again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The slice in the middle of kiwi.jpg spans about x, y = 51 to 205 of its 256 x 256.
convert "$here/data/imagenes/kiwi.jpg" -crop 160x160+48+48 +repage -resize 256x256 \
  \( -size 256x256 xc:none -fill white -draw "circle 127.5,127.5 127.5,2" \) \
  -alpha off -compose CopyOpacity -composite \
  -strip -define png:exclude-chunks=date,time "$here/packaging/velorin.png"

# The same icon for the Windows build (packaging/windows/velorin.rc.in): an .ico of the
# sizes Explorer and the taskbar ask for, each a PNG scaled from the 256 x 256, which
# Windows reads in an icon from Vista on.
ico="$here/packaging/windows/velorin.ico"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(256 48 32 16)
le() { # VALUE BYTES: VALUE as that many little-endian bytes
  local i
  for ((i = 0; i < $2; i++)); do printf "\\$(printf %03o $(($1 >> (8 * i) & 255)))"; done
}
offset=$((6 + 16 * ${#sizes[@]}))
{
  le 0 2; le 1 2; le ${#sizes[@]} 2
  for size in "${sizes[@]}"; do
    convert "$here/packaging/velorin.png" -resize "${size}x$size" -strip -define png:exclude-chunks=date,time \
      "PNG32:$tmp/$size.png"
    bytes=$(stat -c %s "$tmp/$size.png")
    le $((size & 255)) 1; le $((size & 255)) 1; le 0 1; le 0 1; le 1 2; le 32 2; le "$bytes" 4; le "$offset" 4
    offset=$((offset + bytes))
  done
  for size in "${sizes[@]}"; do cat "$tmp/$size.png"; done
} >"$ico"
