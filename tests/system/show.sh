#!/usr/bin/env bash
# The real executable, run as a user runs it, on a private Xvfb server.
# Usage: show.sh CASE VELORIN SEND_CLOSE SOURCE_DIR
# Each case starts its own server with the screen size it needs and checks what a
# user would see: the window, its title and size, what it shows, the exit status.
# Screenshots are looked at with ImageMagick; VELORIN_SHOTS names a folder to keep them in.
set -uo pipefail

case_name=$1 velorin=$2 send_close=$3 source_dir=$4
source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"
shots=${VELORIN_SHOTS:-$work}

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

wait_exit() { # -> sets status
  wait_for "$limit" ended ||
    fail "the show did not end within $limit s; windows: $(xwininfo -root -children | grep -F '"'); said: $(cat "$work/out.txt")"
  wait "$show"
  status=$?
}

# Ends the show with Escape, tapped until the show has gone.
escape() {
  tap_until "$1" Escape ended || fail "the show did not end at Escape within $limit s"
  wait_exit
}

# switch: taps F1 until the window $id has gone, the display closed for the switch,
# then sets id to the window that takes its place. A tap that would switch back is
# never sent: the window goes as soon as the show acts on the key. The show, drawing
# and with the focus, must act on the first tap, however short.
switch() {
  tap_until "$id" F1 gone "$id" || fail "no switch at F1 within $limit s"
  ((taps == 1)) || fail "F1 was tapped $taps times before the show switched: a tap was lost"
  id=$(wait_window "$title") || fail "no window after F1: $(cat "$work/out.txt")"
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

# shot_when NAME WINDOW SECONDS TEST...: screenshots, $pause seconds apart (a fifth by
# default), until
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
    sleep "${pause:-0.2}"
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

# The panels open (from about second 6 to 77): the static noise reaches both sides.
sides_lit() { noise_lit 40x150+300+0 && noise_lit 20x480+0+0 && noise_lit 20x480+620+0; }

title="the velorin demo by brask^zarv for solvenda '05"

# The window a message box is transient for (its WM_TRANSIENT_FOR), as a number; empty
# for a box of its own.
owner_of() {
  local id
  id=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [[ -n $id ]] && echo $((id))
}

case $case_name in
escape)
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window titled '$title'"
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [[ $geometry == 640x480 ]] || fail "client size $geometry, not 640x480"
  # The main sequence starts: the static noise lights the middle, and the black panels,
  # sliding apart, still hide both sides (until about second 6; a machine too busy to
  # see that moment sees it again as they close, from about second 77).
  panels_closed() { middle_lit && holds "$(brightness "$file" 20x480+0+0)" '<' 0.02 && holds "$(brightness "$file" 20x480+620+0)" '<' 0.02; }
  shot_when main "$id" "$limit" panels_closed
  expect_noise "the middle" 40x150+300+0
  expect "brightness of the left panel" "$(brightness "$file" 20x480+0+0)" '<' 0.02
  expect "brightness of the right panel" "$(brightness "$file" 20x480+620+0)" '<' 0.02
  escape "$id"
  [[ $status == 1 ]] || fail "exit status $status after Escape, not 1"
  # Drawing and with the focus, the show must act on the first tap, however short.
  ((taps == 1)) || fail "Escape was tapped $taps times before the show ended: a tap was lost"
  ;;
close)
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window"
  "$send_close" "$id"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status after the close box, not 1"
  ;;
fullscreen)
  # The screen offers 640 x 480 (at 24 bits, which a request for 32 matches).
  start_x 640x480
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window"
  switch
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  [[ "$x $y $w $h" == "0 0 640 480" ]] || fail "full-screen window at $x,$y size ${w}x$h"
  # The show fills the screen, top to bottom, in its middle columns.
  shot_when fullscreen root "$limit" middle_lit
  expect_noise "the middle" 40x150+300+0
  expect "brightness of the top rows" "$(brightness "$file" 40x20+300+0)" '>' 0.1
  expect "brightness of the bottom rows" "$(brightness "$file" 40x20+300+460)" '>' 0.1
  switch
  escape "$id"
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
question)
  # 800 x 600 in full screen is not a mode of a 1024 x 768 screen: the real question box.
  start_x 1024x768
  make_folder 'alto 600\nancho 800\nbits 32\npantalla 1\n'
  start_show
  box=$(wait_box "vornel 3.0") || fail "no question box: $(cat "$work/out.txt")"
  # A grey box with light text in it.
  shot_when question "$box" "$limit" box_painted
  whole=$(identify -format '%wx%h+0+0' "$file")
  level=$(brightness "$file" "$whole")
  expect "brightness of the box" "$level" '>' 0.1
  expect "brightness of the box" "$level" '<' 0.6
  expect "share of text pixels in the box" "$(share "$file" "$whole" 'intensity > 0.6')" '>' 0.01
  answer "$box"   # Yes, the default button
  id=$(wait_window "$title") || fail "no window after answering Yes"
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [[ $geometry == 800x600 ]] || fail "window of $geometry after Yes"
  escape "$id"
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
missing-config)
  start_x 1024x768
  make_folder ''
  rm "$work/data/config.ini"
  start_show
  box=$(wait_box "ERROR") || fail "no box for a window of 0 x 0"
  [[ -z $(owner_of "$box") ]] || fail "the box of a window that could not be made has an owner: $(owner_of "$box")"
  answer "$box"
  # At exit the class is found already removed, which is reported too.
  box=$(wait_box "vornel 3.0") && answer "$box"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status"
  [[ -f "$work/data/config.ini" && ! -s "$work/data/config.ini" ]] || fail "config.ini not created empty"
  ;;
huge-config)
  # A settings file of 2 GiB (sparse: it costs nothing here) is refused unread with a line
  # naming it, and the show goes on as without settings, as missing-config does.
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  truncate -s 2G "$work/data/config.ini"
  start_show
  box=$(wait_box "ERROR") || fail "no box for a window of 0 x 0: $(cat "$work/out.txt")"
  grep -qF "velorin: config.ini: 2147483648 bytes, more than any settings file holds (1 MiB at most); no settings are read from it" \
    "$work/out.txt" || fail "the refusal is not said: $(cat "$work/out.txt")"
  answer "$box"
  box=$(wait_box "vornel 3.0") && answer "$box"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status"
  [[ $(stat -c %s "$work/data/config.ini") == 2147483648 ]] || fail "config.ini was changed"
  ;;
missing-picture)
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  rm "$work/data/imagenes/estatica.jpg"
  start_show
  box=$(wait_box "ERROR") || fail "no box for the missing picture"
  # The box belongs to the show's window, in which the scene was being set up.
  id=$(find_window "$title") || fail "no show window beside the box"
  [[ $(owner_of "$box") == $((id)) ]] || fail "the box's owner is \"$(owner_of "$box")\", not the show's window $((id))"
  answer "$box"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status after a missing picture, not 1"
  ;;
whole-show)
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  started=$SECONDS
  start_show
  id=$(wait_window "$title") || fail "no window"
  # The production title comes with the scene, whose clock starts then.
  shown=$SECONDS
  echo "window after $((SECONDS - started)) s"
  # Panels open: the static noise reaches both sides; the scroller is there.
  shot_when panels-open "$id" "$limit" sides_lit
  expect_noise "the middle" 40x150+300+0
  expect_noise "the left side" 20x480+0+0
  expect_noise "the right side" 20x480+620+0
  shot_when scroller "$id" "$limit" scroller_shows
  expect "share of red scroller pixels in the middle band" "$(scroller_red)" '>' 0.001
  # The closing (from second 80) fades the background in from black to white: an
  # even light grey around the end picture, where the main sequence had noise.
  # It is a minute away: a screenshot a second is enough, and spares the machine.
  echo "panels open and scroller seen $((SECONDS - shown)) s after the window"
  pause=1 shot_when closing "$id" "$limit" closing_lit
  echo "closing seen $((SECONDS - shown)) s after the window"
  expect "brightness of the closing's background" "$(brightness "$file" 40x40+0+0)" '>' 0.4
  expect "evenness of the closing's background" "$(spread "$file" 40x40+0+0)" '<' 0.03
  wait_exit
  [[ $status == 0 ]] || fail "exit status $status at the end of the show, not 0"
  # It ends by itself after its 97 seconds; the last frames may come late on a busy
  # machine, never early.
  (( SECONDS - started >= 95 && SECONDS - shown <= 97 + 30 )) ||
    fail "the show ended $((SECONDS - shown)) s after its window showed, not after about 97"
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
  # dialog among them.
  box=$(wait_box "vornel 3.0") || fail "no box: $(cat "$work/out.txt")"
  answer "$box"
  # At exit the class is found already removed, which is reported too.
  box=$(wait_box "vornel 3.0") && answer "$box"
  wait_exit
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
  wait_exit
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
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status, not 1: $(cat "$work/out.txt")"
  grep -qF "imagenes/kiwi.jpg: ${says[$case_name]}" "$work/out.txt" || fail "no such line: $(cat "$work/out.txt")"
  ;;
signal-in-box)
  # A question box waits for an answer; a user's kill must not.
  start_x 1024x768
  make_folder 'alto 600\nancho 800\nbits 32\npantalla 1\n'
  start_show
  box=$(wait_box "vornel 3.0") || fail "no question box: $(cat "$work/out.txt")"
  children=$(pgrep -P "$show")
  kill -TERM "$show"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status after SIGTERM in a box, not 1"
  wait_for "$limit" gone "$box" || fail "the box is still on the screen"
  for child in $children; do kill -0 "$child" 2>/dev/null && fail "process $child is still running"; done
  ;;
signals)
  # SIGINT (Ctrl-C) and SIGHUP (a closed terminal or session) in the middle of the show.
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  for signal in INT HUP; do
    start_show
    # The production title is set once the scene is set up: the show is drawing frames.
    wait_window "$title" >/dev/null || fail "no window"
    kill -"$signal" "$show"
    wait_exit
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
  find_box "vornel 3.0" >/dev/null && fail "the question box was asked"
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  [[ "$x $y $w $h" == "0 0 640 480" ]] || fail "full-screen window at $x,$y size ${w}x$h"
  escape "$id"
  [[ $status == 1 ]] || fail "exit status $status"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS ($case_name)"
