#!/usr/bin/env bash
# What the Windows build draws, against the recording tool's frames, on an X server of
# its own.
#
# The measure is the web test's, the mean absolute difference of the two pictures' RGB
# values from 0 to 255.
#
# seeded: the Windows build's frames at seconds 12 (the cube), 19.6 (the red scroller at
# a loud moment, in the system font's glyphs), 45 (the coil) and 88 (the closing
# picture), drawn under Wine by tests/windows/show_frames.exe through the program's own
# display and back ends (the window, WGL and its font, the ACM's music for the level,
# WIC's pictures) on the virtual clock from seed 1, 15 frames a second, against
# velorin-capture's frames of the same moments, seed and rate. Both draw with Mesa's
# llvmpipe and the same random numbers, so only the renderers' rounding is left, on the
# full pictures. Measured here: 0 at second 12; 0.000088 at 19.6 (20 pixels of the
# corner picture, whose brightness follows the music's level, by up to 40 of 255: the
# ACM's samples against libmpg123's); 0.000001 at 45 and 88 (one colour value of one
# pixel off by one). The tolerance, 0.01, is far below what any change of the picture
# makes: the particles from seed 2 make 4.63 at second 12 (checked in the case itself),
# the next frame 34.2 at second 12, 32.6 at 45 and 0.76 at 88.
#
# The other cases: the frame a real show puts in its 640 x 480 window at about second
# 12 (the static noise, the particles, the cube, the red scroller, the captions), taken
# with ImageMagick, against velorin-capture's frames of the same moment (same size, 30
# a second, a fixed seed), both pictures scaled down to 40 x 30 (each value the mean of
# a 16 x 16 block), so that the static's grain, which no two runs line up, averages
# out. A real show runs on the wall clock at whatever frame rate the machine gives it,
# so it cannot draw the capture's frame exactly: the cube turns and the static layer
# flips a fixed step a frame, the particles start from the time of day and flare with
# the music's level, which changes within a tenth of a second. Its screenshot is dated to within about half a
# second, so it is held against the nearest of the capture's frames from second 11.5
# to 12.7. Measured here: 19 to 26 (the Linux build) and 12 to 21 (Wine) against each
# single frame of that range, the capture's own neighbouring seconds 6 to 9 from its
# second 12, its black second 1 at 133 and its closing picture (second 85) at 88. The
# tolerance, 30, lets every real run of the main sequence through and stops a black,
# missing or closing picture, or a frame whose static or colours went wrong; it cannot
# see a missing caption or cube, which the screenshot cases, the frame checksums and
# the seeded case look at.
#
# Cases, one a run:
#   seeded      the Windows build's frames on the virtual clock, as above
#   wine        velorin.exe from the zip under Wine
#   linux       the Linux build's velorin the same way: the same tolerance holds for the
#               program the capture shares its drawing with
#   wine-gl11   velorin.exe on the full driver, then with Mesa limited to OpenGL 1.1 (a
#               version override and no extension newer than 1997): both frames within
#               the tolerance of the capture's and of each other, and no GL error on
#               either (Mesa's own report of each error, MESA_DEBUG, into a log). First
#               tests/windows/gl_probe.exe shows, under Wine, that the limit gives a 1.1
#               context and that the log catches a GL error made on purpose.
#   linux-gl11  the same for the Linux build (the frame checksums under the same limit
#               check its every frame exactly: FrameChecksums.gl11 in tests/CMakeLists.txt)
# Usage: frames_windows.sh <case> <zip> <velorin> <velorin-capture> <source dir> [<Windows test tools folder>]
set -uo pipefail
case_name=$1 zip=$(realpath "$2") velorin=$(realpath "$3") capture=$(realpath "$4") source_dir=$(realpath "$5")
tools=${6:+$(realpath "$6")}
probe=${tools:+$tools/gl_probe.exe}
source "$(dirname "${BASH_SOURCE[0]}")/../system/case_work.sh"
shots=${VELORIN_SHOTS:-$work}

fail() { echo "FAIL ($case_name): $*"; exit 1; }
source "$source_dir/tests/system/x_session.sh"
# The shows run on an X server of their own. On one shared with other programs, a window
# of theirs takes the keyboard focus whenever it is shown (no window manager gives it
# back): the Escape meant for the show never reaches it, and the show plays on to its
# end (status 0). Seen with two frame-checksum runs on the same server.
start_x 1024x768
# A Wine session left from an earlier case would still speak to that case's X server.
export WINEPREFIX="${VELORIN_WINEPREFIX:-$source_dir/build-win/wine}"
[[ $case_name == wine* || $case_name == seeded ]] && wineserver -w 2>/dev/null
# holds VALUE OP LIMIT, with OP one of > <: whether a measure is on the right side.
holds() { [[ $1 =~ ^[0-9.e+-]+$ ]] && awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { exit !(op == ">" ? v > l : v < l) }'; }

# Mean absolute difference of two pictures' RGB values, 0 to 255, on the full pictures.
full_difference() {
  compare -metric MAE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | awk '{printf "%.6f", $1 * 255}'
}

# The same on both pictures scaled down to 40 x 30.
difference() {
  convert "$1" -alpha off -filter box -resize 40x30! "$work/a.png" &&
    convert "$2" -alpha off -filter box -resize 40x30! "$work/b.png" &&
    compare -metric MAE "$work/a.png" "$work/b.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | awk '{printf "%.2f", $1 * 255}'
}

# The tolerances (see above for how they were chosen): for the frame of a real show at
# about second 12, and for the frames the Windows build draws on the virtual clock.
tolerance=30
seeded_tolerance=0.01

# nearest PICTURE: the least difference of PICTURE from the capture's frames of about
# second 12 ($work/capture-11.5/).
nearest() {
  local f best=""
  for f in "$work"/capture-11.5/*.png; do
    best=$(awk -v a="$(difference "$1" "$f")" -v b="$best" 'BEGIN{print (b == "" || a < b) ? a : b}')
  done
  echo "$best"
}

# The capture's frames from second $1 on for $2 seconds (one frame when not given), 30 a
# second (or $fps) from seed 1 (or $seed): the first into $work/capture-$1.png, all of
# them in $work/capture-$1/.
capture_frame() {
  local folder="$work/capture-$1"
  "$capture" --format png --size 640x480 --fps "${fps:-30}" --seed "${seed:-1}" --start "$1" \
    --duration "${2:-0.02}" \
    --data "$source_dir/data" -o "$folder" >/dev/null 2>"$work/capture-$1.txt" ||
    fail "velorin-capture failed for second $1: $(tail -3 "$work/capture-$1.txt")"
  local first
  first=$(ls "$folder"/*.png 2>/dev/null | head -1)
  [[ -n $first ]] || fail "velorin-capture wrote no frame for second $1"
  cp "$first" "$work/capture-$1.png"
}

# Mean grey level of a picture, 0 to 1.
level() { convert "$1" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null; }

# shot_at_12 WINDOW NAME: the window's picture at about second 12 of the show into
# $shots/NAME.png. The show is black until its main sequence starts at second 2; the
# first lit screenshot dates that start to within one screenshot's time, and the shot is
# taken ten seconds after it.
shot_at_12() {
  local window=$1 name=$2 until=$((SECONDS + limit)) before after last=""
  while :; do
    before=$(date +%s.%N)
    timeout 60 import -window "$window" "$work/probe.png" 2>/dev/null || fail "no screenshot of the window"
    after=$(date +%s.%N)
    holds "$(level "$work/probe.png")" '>' 0.02 && break
    if ! running; then
      wait "$show"
      local status=$? how
      how="status $status"
      ((status > 128)) && how+=" (signal $(kill -l $((status - 128)) 2>/dev/null))"
      fail "the show ended with $how $((SECONDS - until + limit)) s after its window, before its main sequence: $(cat "$work/out.txt")"
    fi
    ((SECONDS >= until)) && fail "the show stayed black for $limit s"
    last=$after
  done
  # The start lies between the end of the last black shot and the end of the first lit one.
  local start
  start=$(awk -v a="${last:-$before}" -v b="$after" 'BEGIN{printf "%.3f", (a + b) / 2}')
  sleep "$(awk -v s="$start" -v now="$(date +%s.%N)" 'BEGIN{d = s + 10 - now; printf "%.3f", (d > 0 ? d : 0)}')"
  timeout 60 import -window "$window" "$shots/$name.png" 2>/dev/null || fail "no screenshot at second 12"
}

# Starts the show named by $1 (wine or linux) in a 640 x 480 window, with the environment
# given after it; sets $show, $window to its top-level X window and $client to the X
# window that holds its frame.
start_show() {
  local kind=$1
  shift
  local folder="$work/$kind"
  rm -rf "$folder"
  if [[ $kind == wine ]]; then
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder"
    folder=$(echo "$folder"/velorin-*)
    (cd "$folder" && exec env VELORIN_AUDIO=none "$@" "$source_dir/tests/windows/wine_run" velorin.exe) \
      >"$work/out.txt" 2>&1 &
  else
    cp -r "$source_dir/data" "$folder"
    printf 'alto 480\nancho 640\nbits 32\npantalla 0\n' >"$folder/config.ini"
    (cd "$folder" && exec env VELORIN_AUDIO=none "$@" "$velorin") >"$work/out.txt" 2>&1 &
  fi
  show=$!
  pids+=("$show")
  window=$(wait_window "the velorin demo by brask") || fail "no window: $(cat "$work/out.txt")"
  client=$window
  # Under Wine the frame is drawn in the window's one X child (the client area).
  if [[ $kind == wine ]]; then
    client=$(xwininfo -id "$window" -children | awk '/^ +0x/{print $1; exit}')
    [[ -n $client ]] || fail "the window has no client area"
  fi
}

# Ends the show that start_show started, with Escape, and checks it ended with 1.
end_show() {
  tap_until "$window" Escape ended || fail "the show did not end at Escape within $limit s"
  wait "$show"
  local status=$?
  [[ $status == 1 ]] || fail "the show ended with $status at Escape, not 1"
}

# frame_case KIND NAME [ENV...]: the show's frame at about second 12 against the capture's.
frame_case() {
  local kind=$1 name=$2
  shift 2
  start_show "$kind" "$@"
  shot_at_12 "$client" "$name"
  end_show
  local d
  d=$(nearest "$shots/$name.png")
  echo "$name at about second 12: mean difference $d from the nearest of the capture's frames (tolerance $tolerance)"
  holds "$d" '<' "$tolerance" || fail "$name's frame is $d from the capture's second 12, over $tolerance"
}

case "$case_name" in
seeded)
  [[ -n $tools ]] || fail "usage: frames_windows.sh seeded ... <Windows test tools folder>"
  fps=15
  seconds=(12 19.6 45 88)
  mkdir -p "$work/wine-frames"
  (cd "$source_dir/data" &&
    exec "$source_dir/tests/windows/wine_run" "$tools/show_frames.exe" 1 "$fps" 640x480 "Z:$work/wine-frames" \
      "${seconds[@]}") >"$work/out.txt" 2>&1 &
  drawing=$!
  pids+=("$drawing")
  seed=2 capture_frame 12
  mv "$work/capture-12.png" "$work/capture-12-seed-2.png" && rm -r "$work/capture-12"
  for s in "${seconds[@]}"; do capture_frame "$s"; done
  wait "$drawing" || fail "show_frames.exe failed: $(tr -d '\r' <"$work/out.txt" | tail -5)"
  for s in "${seconds[@]}"; do
    [[ -s $work/wine-frames/second-$s.ppm ]] || fail "show_frames.exe wrote no frame for second $s"
    convert "$work/wine-frames/second-$s.ppm" "$shots/seeded-wine-$s.png"
    cp "$work/capture-$s.png" "$shots/seeded-capture-$s.png"
    d=$(full_difference "$shots/seeded-wine-$s.png" "$work/capture-$s.png")
    echo "second $s: mean difference $d from the capture's frame (tolerance $seeded_tolerance)"
    holds "$d" '<' "$seeded_tolerance" || fail "the Windows build's second $s is $d from the capture's, over $seeded_tolerance"
  done
  # What the tolerance must stop: the particles from another seed.
  d=$(full_difference "$shots/seeded-wine-12.png" "$work/capture-12-seed-2.png")
  echo "second 12 against the capture's from seed 2: mean difference $d"
  holds "$d" '>' "$seeded_tolerance" || fail "another seed's particles are only $d away: the tolerance tells nothing"
  ;;
wine)
  capture_frame 11.5 1.2
  frame_case wine wine-12s
  ;;
wine-gl11 | linux-gl11)
  capture_frame 11.5 1.2
  kind=${case_name%-gl11}
  gl11=(MESA_GL_VERSION_OVERRIDE=1.1 MESA_EXTENSION_MAX_YEAR=1997)
  if [[ $kind == wine ]]; then
    version=$(env "${gl11[@]}" "$source_dir/tests/windows/wine_run" "$probe" | sed -n 's/^version //p')
    [[ $version == "1.1 "* ]] || fail "the limited driver gives OpenGL \"$version\" under Wine, not 1.1"
    env MESA_DEBUG=1 MESA_LOG_FILE="$work/probe-errors.txt" "$source_dir/tests/windows/wine_run" "$probe" --error \
      >/dev/null || fail "gl_probe made no GL context"
    grep -q 'GL_INVALID_ENUM' "$work/probe-errors.txt" ||
      fail "a GL error made on purpose was not in Mesa's log: the check below would see nothing"
  fi
  for driver in full gl11; do
    limit_env=()
    [[ $driver == gl11 ]] && limit_env=("${gl11[@]}")
    frame_case "$kind" "$case_name-$driver" MESA_DEBUG=1 MESA_LOG_FILE="$work/errors-$driver.txt" "${limit_env[@]}"
    # Mesa makes the log at its first report only. One error is expected under Wine, made
    # inside Wine's wglUseFontBitmaps, which compiles an inkless glyph as a glBitmap of
    # no bitmap; the font back end clears it and builds such glyphs itself.
    touch "$work/errors-$driver.txt"
    errors=$(grep -v 'GL_OUT_OF_MEMORY in glNewList -> glBitmap' "$work/errors-$driver.txt")
    [[ -z $errors ]] || fail "GL errors on the $driver driver: $(sort <<<"$errors" | uniq -c | head -5)"
  done
  d=$(difference "$shots/$case_name-gl11.png" "$shots/$case_name-full.png")
  echo "OpenGL 1.1 against the full driver at about second 12: mean difference $d"
  holds "$d" '<' "$tolerance" || fail "the frame on OpenGL 1.1 is $d from the full driver's, over $tolerance"
  ;;
linux)
  capture_frame 11.5 1.2
  # What the tolerance must stop: the capture's own black start and closing picture.
  for s in 1 85; do
    capture_frame "$s"
    d=$(nearest "$work/capture-$s.png")
    holds "$d" '>' "$tolerance" || fail "the capture's second $s is only $d from its second 12: the tolerance tells nothing"
    echo "the capture's second $s: mean difference $d from its frames of second 12"
  done
  frame_case linux linux-12s
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
