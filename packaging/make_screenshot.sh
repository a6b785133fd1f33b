#!/usr/bin/env bash
# Makes the software centres' screenshot, packaging/screenshot.jpg, with velorin-capture:
# the frame at 20 s (the cube turning over the static), 960 x 720, with fixed particles.
# Needs a built velorin-capture (given as the only argument; by default build/'s), ffmpeg
# and ImageMagick. Its output is committed; run this only to make it again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
capture="$(realpath "${1:-$here/build/velorin-capture}")"
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT

# The capture renders without a window system when neither display variable is set.
(cd "$here/data" && env -u DISPLAY -u WAYLAND_DISPLAY "$capture" --format png --size 960x720 \
  --fps 1 --seed 5 --start 20 --duration 1 -o "$frames/out")
convert "$frames/out/frame-000020.png" -strip -quality 88 -sampling-factor 4:2:0 \
  "$here/packaging/screenshot.jpg"
