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
