#!/usr/bin/env bash
# Full screen that really changes the display mode, on a private Xorg server with the
# dummy video driver (tests/system/xorg_session.sh: a 1280 x 1024 desktop that can switch
# to 800 x 600, 640 x 480 and the usual VESA sizes), for the Linux build and for the
# Windows build's release zip under Wine. xrandr tells the mode the screen shows.
#   start     "pantalla 1" at 640 x 480: the screen switches to 640 x 480 and the window
#             covers it; after Escape (status 1) the screen is back at the desktop's mode
#   f1        a 800 x 600 window; F1 switches the screen to 800 x 600, F1 again back to
#             the desktop's mode with a 800 x 600 window; Escape gives 1
#   question  "pantalla 1" at 700 x 500, a mode the server lacks: the question box, and
#             the mode untouched; Yes gives a 700 x 500 window; Escape gives 1
# Usage: display_modes.sh linux CASE VELORIN SOURCE_DIR
#        display_modes.sh windows CASE ZIP SOURCE_DIR
# Skipped (status 77; in CI a failure) when Xorg cannot be run here (not root, or not
# installed).
set -uo pipefail

build=$1 case_name=$2 program=$3 source_dir=$4
source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"

fail() {
  echo "FAIL ($build $case_name): $*"
  [[ -f $work/out.txt ]] && { echo "the show said:"; cat "$work/out.txt"; }
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"
skip() { cannot_run "($build $case_name) $*"; }

here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/x_session.sh"
source "$here/xorg_session.sh"

title="the velorin demo by brask^zarv for solvenda '05"

# The show's folder with the given settings; $folder is where it runs from.
make_folder() { # WIDTH HEIGHT PANTALLA
  if [[ $build == windows ]]; then
    unzip -q "$program" -d "$work" || fail "cannot unpack $program"
    folder=$(echo "$work"/velorin-*)
    printf 'alto %s\r\nancho %s\r\nbits 32\r\npantalla %s\r\n' "$2" "$1" "$3" >"$folder/config.ini"
  else
    cp -r "$source_dir/data" "$work/data"
    folder=$work/data
    printf 'alto %s\nancho %s\nbits 32\npantalla %s\n' "$2" "$1" "$3" >"$folder/config.ini"
  fi
}

start_show() {
  if [[ $build == windows ]]; then
    # A wineserver left from an earlier case would still speak to that case's X server.
    WINEPREFIX="${VELORIN_WINEPREFIX:-$source_dir/build-win/wine}" wineserver -w 2>/dev/null
    (cd "$folder" && VELORIN_AUDIO=none exec "$source_dir/tests/windows/wine_run" velorin.exe) >"$work/out.txt" 2>&1 &
  else
    (cd "$folder" && exec "$program") >"$work/out.txt" 2>&1 &
  fi
  show=$!
  pids+=("$show")
}

wait_exit() { # -> status
  wait_for "$limit" ended || fail "the show did not end within $limit s"
  wait "$show"
  status=$?
}

escape() { # WINDOW
  tap_until "$1" Escape ended || fail "the show did not end at Escape within $limit s"
  wait_exit
  [[ $status == 1 ]] || fail "exit status $status after Escape, not 1"
}

# F1, tapped until the window $id has gone; id is then the window that takes its place.
switch() {
  tap_until "$id" F1 gone "$id" || fail "no switch at F1 within $limit s (the screen in $(current_mode))"
  id=$(wait_window "$title") || fail "no window after F1"
}

placed() { # WINDOW -> "X Y WIDTH HEIGHT" of its client area
  local window=$1 child
  # Under Wine the GL client area is the window's one X child.
  if [[ $build == windows ]]; then
    child=$(xwininfo -id "$window" -children | awk '/^ +0x/{print $1; exit}')
    [[ -n $child ]] && window=$child
  fi
  xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

start_xorg

case $case_name in
start)
  make_folder 640 480 1
  start_show
  id=$(wait_window "$title") || fail "no window"
  wait_for "$limit" mode_is 640x480 || fail "the screen is in $(current_mode), not 640x480"
  [[ $(placed "$id") == "0 0 640 480" ]] || fail "full-screen window at $(placed "$id")"
  escape "$id"
  wait_for "$limit" mode_is "$desktop_mode" || fail "the screen stayed in $(current_mode) after the show"
  ;;
f1)
  make_folder 800 600 0
  start_show
  id=$(wait_window "$title") || fail "no window"
  mode_is "$desktop_mode" || fail "a window changed the screen to $(current_mode)"
  switch
  wait_for "$limit" mode_is 800x600 || fail "F1 left the screen in $(current_mode), not 800x600"
  [[ $(placed "$id") == "0 0 800 600" ]] || fail "full-screen window at $(placed "$id")"
  switch
  wait_for "$limit" mode_is "$desktop_mode" || fail "F1 back left the screen in $(current_mode)"
  read -r _ _ w h < <(placed "$id")
  [[ "${w}x$h" == 800x600 ]] || fail "the window after F1 back is ${w}x$h, not 800x600"
  escape "$id"
  mode_is "$desktop_mode" || fail "the screen is in $(current_mode) after the show"
  ;;
question)
  make_folder 700 500 1
  start_show
  box=$(wait_window "vornel 3.0") || fail "no question box"
  # The show's own window bears that caption too until the scene is set up: a box is
  # far smaller.
  read -r _ _ w h < <(xwininfo -id "$box" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print 0, 0, w, h}')
  ((w < 700 && h < 500)) || fail "a window of ${w}x$h instead of the question box"
  mode_is "$desktop_mode" || fail "the screen changed to $(current_mode) for a mode it lacks"
  answer "$box"   # Yes, the default button
  id=$(wait_window "$title") || fail "no window after answering Yes"
  read -r _ _ w h < <(placed "$id")
  [[ "${w}x$h" == 700x500 ]] || fail "window of ${w}x$h after Yes, not 700x500"
  mode_is "$desktop_mode" || fail "the screen changed to $(current_mode) after Yes"
  escape "$id"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS ($build $case_name)"
