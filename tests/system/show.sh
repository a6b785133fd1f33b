#!/usr/bin/env bash
# The real executable, run as a user runs it, on a private Xvfb server.
# Usage: show.sh CASE VELORIN SEND_CLOSE SOURCE_DIR
# Each case starts its own server with the screen size it needs and checks what a
# user would see: the window, its title and size, the exit status.
set -uo pipefail

case_name=$1 velorin=$2 send_close=$3 source_dir=$4
work=$(mktemp -d)
shots=${VELORIN_SHOTS:-$work}
pids=()
cleanup() {
  # A show waiting in a message box does not end on SIGTERM: make sure.
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL ($case_name): $*"; exit 1; }

start_x() { # WIDTHxHEIGHT
  # The server picks a free display itself, so that cases running side by side never meet.
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  local n
  read -r -t 20 n <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "Xvfb did not answer"
}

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

# A key held for a moment as a person presses it: the show reads keys between frames,
# so a press and release that arrive together would go unseen, as on any platform.
press() {
  xdotool keydown "$1"
  sleep 0.15
  xdotool keyup "$1"
}

# Answers a message box with its default button, as a person would with the Return key
# once the box has the keyboard (without a window manager nobody gives it the focus).
answer() {
  xdotool windowfocus "$1" 2>/dev/null
  sleep 0.2
  press Return
}

shot() { import -window root "$shots/$case_name-$1.png" 2>/dev/null; }

title="the velorin demo by brask^zarv for solvenda '05"

case $case_name in
escape)
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  start_show
  id=$(wait_window "$title") || fail "no window titled '$title'"
  geometry=$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [[ $geometry == 640x480 ]] || fail "client size $geometry, not 640x480"
  sleep 4
  shot main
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
  shot fullscreen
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
  shot question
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
  wait_window "$title" >/dev/null || fail "no window"
  sleep 40
  shot second-40
  wait_exit 90
  elapsed=$(($(date +%s) - started))
  [[ $status == 0 ]] || fail "exit status $status at the end of the show, not 0"
  (( elapsed >= 95 && elapsed <= 110 )) || fail "the show ended after $elapsed s, not about 97"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS ($case_name)"
