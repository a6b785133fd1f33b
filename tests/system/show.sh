#!/usr/bin/env bash
# The real executable, run as a user runs it, on a private Xvfb server.
# Usage: show.sh CASE VELORIN SEND_CLOSE SOURCE_DIR
# Each case starts its own server with the screen size it needs and checks what a
# user would see: the window, its title and size, what it shows, the exit status.
# Screenshots are looked at with ImageMagick; VELORIN_SHOTS names a folder to keep them in.
set -uo pipefail

case_name=$1 velorin=$2 send_close=$3 source_dir=$4
work=$(mktemp -d)
shots=${VELORIN_SHOTS:-$work}
pids=()
cleanup() {
  # Whatever a failed case left running ends with it.
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL ($case_name): $*"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

# A working folder like data/, with the given config.ini.
make_folder() {
  cp -r "$source_dir/data" "$work/data"
  printf '%b' "$1" > "$work/data/config.ini"
}

start_show() {
  (cd "$work/data" && exec "$velorin") >"$work/out.txt" 2>&1 &
  show=$!
  pids+=($show)
}

# Finds a shown top-level window whose title contains NAME (as fixed text). Message
# boxes are found this way too; xdotool's name search misses them.
find_window() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"" | grep -F -- "$1" | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$id"; return 0; }
  done
  return 1
}

wait_window() { # NAME [SECONDS]
  local id=""
  for _ in $(seq $((${2:-20} * 10))); do
    id=$(find_window "$1") && { echo "$id"; return 0; }
    kill -0 "$show" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_exit() { # SECONDS -> sets status
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$show" 2>/dev/null; then wait "$show"; status=$?; return 0; fi
    sleep 0.1
  done
  fail "the show did not end within $1 s"
}


# Answers a message box with its default button, as a person would with the Return key
# once the box has the keyboard (without a window manager nobody gives it the focus).
answer() {
  xdotool windowfocus "$1" 2>/dev/null
  sleep 0.2
  press Return
}

# shot NAME [WINDOW]: a screenshot of the window (default the whole screen) into $file.
shot() {
  file="$shots/$case_name-$1.png"
  import -window "${2:-root}" "$file" 2>/dev/null || fail "no screenshot '$1'"
}

# Measures of a region WxH+X+Y of a screenshot, from 0 to 1: its mean grey level, how
# much that level varies, and the share of its pixels for which an fx condition holds.
brightness() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }
spread() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:standard_deviation]' info:; }
share() { convert "$1" -crop "$2" +repage -fx "$3" -format '%[fx:mean]' info:; }

# holds VALUE OP LIMIT, with OP one of > <: whether a measure is on the right side.
holds() { [[ $1 =~ ^[0-9.e+-]+$ ]] && awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { exit !(op == ">" ? v > l : v < l) }'; }

# expect WHAT VALUE OP LIMIT: fails the case when the measure is not.
expect() {
  [[ $2 =~ ^[0-9.e+-]+$ ]] || fail "$1: could not be measured"
  holds "$2" "$3" "$4" || fail "$1: $2, not $3 $4"
}

# shot_when NAME WINDOW SECONDS TEST...: screenshots, a fifth of a second apart, until
# the command TEST holds for $file or SECONDS have passed. Loading the pictures takes
# longer on a busy machine and a window is painted a moment after it shows, so a case
# waits for what it looks for, then checks that shot.
shot_when() {
  local name=$1 window=$2 until=$(($(date +%s) + $3))
  shift 3
  while :; do
    shot "$name" "$window"
    "$@" && return 0
    (($(date +%s) >= until)) && return 0
    sleep 0.2
  done
}

# The static noise lights the middle of the frame from the start of the main sequence:
# bright, and uneven above the caption (the trail alone is an even grey there).
noise_lit() { # REGION
  holds "$(brightness "$file" "$1")" '>' 0.2 && holds "$(spread "$file" "$1")" '>' 0.04
}
middle_lit() { noise_lit 40x150+300+0; }
expect_noise() { # WHAT REGION
  expect "brightness of $1" "$(brightness "$file" "$2")" '>' 0.2
  expect "unevenness (static noise) of $1" "$(spread "$file" "$2")" '>' 0.04
}

# The show's red scroller crosses the middle band of the frame (rows 170 to 300 of 480);
# its letters are red of the music's loudness added to the frame, so they are the only
# pixels there far redder than green and blue. The music is loud and quiet by turns, so
# a case waits a few seconds for a loud moment.
scroller_red() { share "$file" 640x130+0+170 'r - max(g, b) > 0.2'; }
scroller_shows() { holds "$(scroller_red)" '>' 0.001; }

# The closing's background: an even light grey.
closing_lit() { holds "$(brightness "$file" 40x40+0+0)" '>' 0.4 && holds "$(spread "$file" 40x40+0+0)" '<' 0.03; }

# A message box is grey with light text, once it is painted.
box_painted() { holds "$(share "$file" "$(identify -format '%wx%h+0+0' "$file")" 'intensity > 0.6')" '>' 0.01; }

# sleep_until SECONDS: until that many seconds after $shown (a date +%s.%N).
sleep_until() {
  sleep "$(awk -v t0="$shown" -v s="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t0 + s - now; print (d > 0 ? d : 0) }')"
}

title="the velorin demo by brask^zarv for solvenda '05"

case $case_name in
escape)
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window titled '$title'"
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [[ $geometry == 640x480 ]] || fail "client size $geometry, not 640x480"
  # The main sequence starts: the static noise lights the middle, and the black panels,
  # sliding apart, still hide both sides (until about second 6).
  shot_when main "$id" 30 middle_lit
  expect_noise "the middle" 40x150+300+0
  expect "brightness of the left panel" "$(brightness "$file" 20x480+0+0)" '<' 0.02
  expect "brightness of the right panel" "$(brightness "$file" 20x480+620+0)" '<' 0.02
  press Escape
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status after Escape, not 1"
  ;;
close)
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window"
  "$send_close" "$id"
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status after the close box, not 1"
  ;;
fullscreen)
  # The screen offers 640 x 480 (at 24 bits, which a request for 32 matches).
  start_x 640x480
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window"
  sleep 3
  press F1
  sleep 3
  kill -0 "$show" || fail "the show ended at F1: $(cat "$work/out.txt")"
  id=$(wait_window "$title") || fail "no window after F1"
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  [[ "$x $y $w $h" == "0 0 640 480" ]] || fail "full-screen window at $x,$y size ${w}x$h"
  # The show fills the screen, top to bottom, in its middle columns.
  shot_when fullscreen root 30 middle_lit
  expect_noise "the middle" 40x150+300+0
  expect "brightness of the top rows" "$(brightness "$file" 40x20+300+0)" '>' 0.1
  expect "brightness of the bottom rows" "$(brightness "$file" 40x20+300+460)" '>' 0.1
  press F1
  sleep 3
  kill -0 "$show" || fail "the show ended at the second F1"
  wait_window "$title" >/dev/null || fail "no window after the second F1"
  press Escape
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
question)
  # 800 x 600 in full screen is not a mode of a 1024 x 768 screen: the real question box.
  start_x 1024x768
  make_folder 'alto 600\nancho 800\nbits 32\npantalla 1\n'
  start_show
  box=$(wait_window "vornel 3.0") || fail "no question box: $(cat "$work/out.txt")"
  # A grey box with light text in it.
  shot_when question "$box" 10 box_painted
  whole=$(identify -format '%wx%h+0+0' "$file")
  level=$(brightness "$file" "$whole")
  expect "brightness of the box" "$level" '>' 0.1
  expect "brightness of the box" "$level" '<' 0.6
  expect "share of text pixels in the box" "$(share "$file" "$whole" 'intensity > 0.6')" '>' 0.01
  answer "$box"   # Yes, the default button
  id=$(wait_window "$title") || fail "no window after answering Yes"
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [[ $geometry == 800x600 ]] || fail "window of $geometry after Yes"
  press Escape
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
missing-config)
  start_x 1024x768
  make_folder ''
  rm "$work/data/config.ini"
  start_show
  box=$(wait_window "ERROR") || fail "no box for a window of 0 x 0"
  answer "$box"
  # At exit the class is found already removed, which is reported too.
  box=$(wait_window "vornel 3.0" 5) && answer "$box"
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status"
  [[ -f "$work/data/config.ini" && ! -s "$work/data/config.ini" ]] || fail "config.ini not created empty"
  ;;
missing-picture)
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  rm "$work/data/imagenes/estatica.jpg"
  start_show
  box=$(wait_window "ERROR") || fail "no box for the missing picture"
  answer "$box"
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status after a missing picture, not 1"
  ;;
whole-show)
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  started=$(date +%s)
  start_show
  id=$(wait_window "$title") || fail "no window"
  shown=$(date +%s.%N)
  sleep_until 40
  # Panels open: the static noise reaches both sides; the scroller is there.
  shot second-40 "$id"
  expect_noise "the middle" 40x150+300+0
  expect_noise "the left side" 20x480+0+0
  expect_noise "the right side" 20x480+620+0
  shot_when scroller "$id" 5 scroller_shows
  expect "share of red scroller pixels in the middle band" "$(scroller_red)" '>' 0.001
  # The closing (from second 80) fades the background in from black to white: an
  # even light grey around the end picture, where the main sequence had noise.
  sleep_until 85
  shot_when closing "$id" 5 closing_lit
  expect "brightness of the closing's background" "$(brightness "$file" 40x40+0+0)" '>' 0.4
  expect "evenness of the closing's background" "$(spread "$file" 40x40+0+0)" '<' 0.03
  wait_exit 90
  elapsed=$(($(date +%s) - started))
  [[ $status == 0 ]] || fail "exit status $status at the end of the show, not 0"
  (( elapsed >= 95 && elapsed <= 110 )) || fail "the show ended after $elapsed s, not about 97"
  ;;
no-font)
  # No font at all for the raster text: the scene cannot be set up, which the opening
  # reports ("Error al inicializar") before the show ends with status 1.
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n' "$work/fc" >"$work/fonts.conf"
  export FONTCONFIG_FILE="$work/fonts.conf"
  start_show
  # The show's window bears the same caption until the scene is set up: the box is the
  # one of another size.
  box=""
  for _ in $(seq 200); do
    id=$(find_window "vornel 3.0") &&
      [[ $(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}') != 320x240 ]] &&
      { box=$id; break; }
    sleep 0.1
  done
  [[ -n $box ]] || fail "no box: $(cat "$work/out.txt")"
  answer "$box"
  # At exit the class is found already removed, which is reported too.
  box=$(wait_window "vornel 3.0" 5) && answer "$box"
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  grep -q "Error al inicializar" "$work/out.txt" && fail "the box went to standard error instead"
  ;;
no-display | dummy-driver)
  # Nowhere to show a window: one line says so, and the show ends at once.
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  if [[ $case_name == no-display ]]; then
    (cd "$work/data" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$velorin") >"$work/out.txt" 2>&1 &
  else
    start_x 1024x768
    (cd "$work/data" && SDL_VIDEODRIVER=dummy exec "$velorin") >"$work/out.txt" 2>&1 &
  fi
  show=$!
  pids+=($show)
  wait_exit 5
  [[ $status == 1 ]] || fail "exit status $status without a display, not 1"
  grep -q "no display to open a window on" "$work/out.txt" || fail "nothing said: $(cat "$work/out.txt")"
  [[ $(grep -c '^velorin:' "$work/out.txt") == 1 ]] || fail "not one line: $(cat "$work/out.txt")"
  ;;
huge-picture | huger-picture | many-scans)
  # Pictures of a few hundred bytes that claim 30000 or 65500 pixels a side, and one
  # with 3000 scans (tests/data/hostile: a 16 x 16 picture with its frame header
  # rewritten, or its last scan repeated). Each ends the show with status 1 and a line
  # naming the file and what is wrong with it, at once and without a crash.
  declare -A picture=([huge-picture]=claims_30000.jpg [huger-picture]=claims_65500.jpg [many-scans]=cmyk_scans.jpg)
  declare -A says=([huge-picture]="30000 x 30000 pixels is larger than a texture can hold"
                   [huger-picture]="65500 x 65500 pixels is larger than a texture can hold"
                   [many-scans]="Picture has more than 500 scans")
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  cp "$source_dir/tests/data/hostile/${picture[$case_name]}" "$work/data/imagenes/kiwi.jpg"
  start_show
  wait_exit 20
  [[ $status == 1 ]] || fail "exit status $status, not 1: $(cat "$work/out.txt")"
  grep -qF "imagenes/kiwi.jpg: ${says[$case_name]}" "$work/out.txt" || fail "no such line: $(cat "$work/out.txt")"
  ;;
signal-in-box)
  # A question box waits for an answer; a user's kill must not.
  start_x 1024x768
  make_folder 'alto 600\nancho 800\nbits 32\npantalla 1\n'
  start_show
  box=$(wait_window "vornel 3.0") || fail "no question box: $(cat "$work/out.txt")"
  children=$(pgrep -P "$show")
  kill -TERM "$show"
  wait_exit 3
  [[ $status == 1 ]] || fail "exit status $status after SIGTERM in a box, not 1"
  sleep 0.3
  find_window "vornel 3.0" >/dev/null && fail "the box is still on the screen"
  for child in $children; do kill -0 "$child" 2>/dev/null && fail "process $child is still running"; done
  ;;
signals)
  # SIGINT (Ctrl-C) and SIGHUP (a closed terminal or session) in the middle of the show.
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  for signal in INT HUP; do
    start_show
    wait_window "$title" >/dev/null || fail "no window"
    sleep 2
    kill -"$signal" "$show"
    wait_exit 5
    [[ $status == 1 ]] || fail "exit status $status after SIG$signal, not 1"
  done
  ;;
depth-24)
  # A 24-bit screen offers 640 x 480 at 8 bits a channel, which "bits 24" asks for as
  # much as "bits 32" does: full screen at once, no question.
  start_x 640x480
  make_folder 'alto 480\nancho 640\nbits 24\npantalla 1\n'
  start_show
  id=$(wait_window "$title") || fail "no window: $(cat "$work/out.txt")"
  find_window "vornel 3.0" >/dev/null && fail "the question box was asked"
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  [[ "$x $y $w $h" == "0 0 640 480" ]] || fail "full-screen window at $x,$y size ${w}x$h"
  press Escape
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS ($case_name)"
