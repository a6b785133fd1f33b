#!/usr/bin/env bash
# The Windows build's release zip, unpacked and run under Wine as a user runs it, on the
# X server in $DISPLAY. One case per run:
#   escape           the window's title and 640 x 480 client area; Escape ends it with 1
#   alt-f4           Alt+F4 (the system's close) ends it with 1
#   missing-picture  without imagenes/kiwi.jpg: the box "Error cargando texturas.", owned
#                    by the show's window, and 1 once it is answered
#   close-box        a click on the close box Wine draws in the window's caption gives 1
#   end-session      a log-off's WM_QUERYENDSESSION (answered yes), then WM_ENDSESSION,
#                    end it with 1 (tests/windows/end_show.exe sends them)
#   ctrl-c           the console's Ctrl+C ends it with 1 (end_show.exe starts the show on
#                    a console of its own and sends the event)
# Usage: show_windows.sh <case> <zip> <source dir>
set -euo pipefail
case_name="$1" zip="$2" source="$3"
run="$source/tests/windows/wine_run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder="$(echo "$work"/velorin-*)"
title="the velorin demo by brask^zarv for solvenda '05"

fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $2 seconds (of a loaded machine) for a top-level window named $1; prints its id.
wait_window() {
  for _ in $(seq $(($2 * 5))); do
    id="$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true)"
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}
# Holds a key long enough for a slow frame to see it down.
hold_key() { xdotool keydown "$1"; sleep 0.5; xdotool keyup "$1"; }
# Whether the keyboard goes to WINDOW (or to its client area, Wine's X child of it).
has_focus() {
  local focus parent
  focus="$(xdotool getwindowfocus 2>/dev/null)" || return 1
  ((focus == $1)) && return 0
  parent="$(xwininfo -id "$focus" -tree 2>/dev/null | awk '/Parent window id:/{print $4}')"
  [[ -n $parent ]] && ((parent == $1))
}
# press_until_end WINDOW KEY [MODIFIER]: holds KEY (with MODIFIER held) once WINDOW has
# the keyboard, and again every ten seconds, until the show has ended (its status in
# $status); fails after two minutes. A key reaches only the window with the focus, which
# the show's window gets a moment after it is shown, later still on a busy machine.
press_until_end() {
  local window=$1 key=$2 modifier=${3:-} until=$((SECONDS + 120))
  while ((SECONDS < until)); do
    if has_focus "$window"; then
      [[ -n $modifier ]] && xdotool keydown "$modifier"
      hold_key "$key"
      [[ -n $modifier ]] && xdotool keyup "$modifier"
      wait_end 10 && return 0
    elif ! kill -0 "$pid" 2>/dev/null; then
      wait_end 1
      return 0
    else
      sleep 0.2
    fi
  done
  return 1
}
# Waits up to $1 seconds for the program to end; its status is in $status.
wait_end() {
  for _ in $(seq $(($1 * 5))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && status=0 || status=$?
      return 0
    fi
    sleep 0.2
  done
  return 1
}

cd "$folder"

# --- The endings Windows itself makes: the close box, a log-off, the console's Ctrl+C.
helper="$source/build-win/tests/windows/end_show.exe"
# Clicks the close box: the rightmost of the caption's buttons, which Wine draws itself
# with its windows unmanaged. The caption lies between the frame's border (the client
# area's left offset) and the client area's top; the box is square, as high as the
# caption, with a two-pixel margin on the right.
click_close_box() {
  local window=$1 width client_x client_y
  width="$(xwininfo -id "$window" | awk '/Width:/{print $2}')"
  read -r client_x client_y < <(xwininfo -id "$window" -children |
    awk '/^ +0x/{split($NF, p, "+"); print p[2], p[3]; exit}')
  [[ -n "$width" && -n "$client_y" ]] || fail "no geometry for window $window"
  local caption=$((client_y - client_x))
  local x=$((width - client_x - 2 - caption / 2)) y=$((client_x + caption / 2))
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1
  sleep 0.3
  xdotool mouseup 1
}
if [[ "$case_name" == ctrl-c ]]; then
  said="$(VELORIN_AUDIO=none "$run" "$helper" ctrl-c "$title" velorin.exe 2>&1)" || fail "end_show: $said"
  [[ "$said" == *"status 1"* ]] || fail "Ctrl+C ended the show with ${said#*status }, not 1"
  echo "PASS: $case_name"
  exit 0
fi
# ---

[[ "$case_name" == missing-picture ]] && rm imagenes/kiwi.jpg
VELORIN_AUDIO=none "$run" velorin.exe >"$work/out.txt" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT

case "$case_name" in
escape)
  window="$(wait_window "the velorin demo by brask" 120)" || fail "no window titled \"$title\""
  # The GL client area is the window's one X child under Wine.
  client="$(xwininfo -id "$window" -children | awk '/^ +0x/{print $1; exit}')"
  size="$(xwininfo -id "$client" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
  [[ "$size" == 640x480 ]] || fail "client area is $size, not 640x480"
  press_until_end "$window" Escape || fail "Escape did not end the show"
  [[ $status -eq 1 ]] || fail "Escape ended with $status, not 1"
  ;;
alt-f4)
  window="$(wait_window "the velorin demo by brask" 120)" || fail "no window"
  press_until_end "$window" F4 alt || fail "Alt+F4 did not end the show"
  [[ $status -eq 1 ]] || fail "Alt+F4 ended with $status, not 1"
  ;;
missing-picture)
  wait_window ERROR 120 >/dev/null || fail "no box captioned ERROR"
  owner="$("$run" "$helper" owner ERROR | tr -d '\r')" || fail "end_show found no box captioned ERROR"
  [[ "$owner" == "$title" ]] || fail "the box is owned by \"$owner\", not by the show's window"
  hold_key Return
  wait_end 60 || fail "answering the box did not end the show"
  [[ $status -eq 1 ]] || fail "ended with $status, not 1"
  ;;
close-box)
  # The window is looked for again before every click: on a loaded machine the first
  # one found may still be an earlier case's, going away.
  for click in 1 2 3 4 5; do
    window="$(wait_window "the velorin demo by brask" 120)" || fail "no window"
    click_close_box "$window"
    wait_end 12 && break
    echo "note: click $click on the close box of window $window did not end the show"
  done
  kill -0 "$pid" 2>/dev/null && fail "the close box did not end the show"
  [[ $status -eq 1 ]] || fail "the close box ended it with $status, not 1"
  ;;
end-session)
  wait_window "the velorin demo by brask" 120 >/dev/null || fail "no window"
  said="$("$run" "$helper" session "$title" 2>&1)" || fail "end_show: $said"
  wait_end 60 || fail "the session's end did not end the show"
  [[ $status -eq 1 ]] || fail "the session's end ended it with $status, not 1"
  ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
