# Shared by the system tests: a private X server, windows found on it, keys sent to them,
# and waits on conditions, never on time alone. Sourced after case_work.sh (the scratch
# folder $work, and pids, what to end at exit); the caller defines fail.

xdpyinfo_quiet() { xdpyinfo >/dev/null 2>&1; }

start_x() { # WIDTHxHEIGHT
  # The server picks a free display itself, so that cases running side by side never meet.
  # -noreset: the server stays as it is between clients, so a case that starts a second
  # program after the first has gone never meets a server in the middle of its reset.
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local n
  read -r -t "$limit" n <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$n"
  wait_for "$limit" xdpyinfo_quiet || fail "Xvfb did not answer"
}

# How long a case waits for anything it looks for: a window, a box, the show's end, a
# picture. Generous, so that the cases hold on a machine loaded far beyond its cores
# (load 10 on two); a case that passes never waits that long.
limit=${VELORIN_TEST_LIMIT:-120}

# wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds;
# fails when SECONDS pass first.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS >= until)) && return 1
    sleep 0.1
  done
}

# Finds a shown top-level window whose title contains NAME (as fixed text). Message
# boxes are found this way too; xdotool's name search misses them.
find_window() { find_shown "$1" viewable; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# Finds a shown message box whose caption contains NAME: a window that tells the window
# manager it is a dialog. The show's own window may bear the same caption ("vornel 3.0"
# until the scene is set up) and stay shown for a while after a box is answered.
find_box() { find_shown "$1" viewable_dialog; }
viewable_dialog() {
  viewable "$1" && xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG
}

# find_shown NAME TEST: the first top-level window whose title contains NAME and for
# which the command TEST holds.
find_shown() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"" | grep -F -- "$1" | awk '{print $1}'); do
    "$2" "$id" && { echo "$id"; return 0; }
  done
  return 1
}
gone() { ! viewable "$1"; }

# has_focus WINDOW: whether the server sends the keyboard to that window now.
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == $(($1)) ]]; }

# tap_until WINDOW KEY TEST...: taps KEY (pressed and released at once, as automation
# tools and remote desktops send keys) once WINDOW has the keyboard, and again every
# ten seconds until the command TEST succeeds; fails when $limit passes first. A key
# reaches only the window with the focus, which a window gets a moment after it is
# shown, later still on a busy machine; and a key sent while the program is still
# starting could reach it before it reads keys at all. Only for keys whose effect,
# once there, a further tap does not undo. Sets taps to the number of taps sent.
tap_until() {
  local window=$1 key=$2 until=$((SECONDS + limit))
  shift 2
  taps=0
  while :; do
    if has_focus "$window"; then
      xdotool key "$key"
      taps=$((taps + 1))
      wait_for 10 "$@" && return 0
    else
      "$@" && return 0
      sleep 0.1
    fi
    ((SECONDS >= until)) && return 1
  done
}

# The program under test, started by the caller as $show.
running() { kill -0 "$show" 2>/dev/null; }
ended() { ! running; }

# wait_window NAME: the id of a shown window whose title contains NAME, once there is
# one; fails when the show ends first or $limit passes. wait_box NAME: the same for a
# message box (find_box).
wait_window() { wait_shown find_window "$1"; }
wait_box() { wait_shown find_box "$1"; }
wait_shown() {
  local id="" until=$((SECONDS + limit))
  while ((SECONDS < until)); do
    id=$("$1" "$2") && { echo "$id"; return 0; }
    running || return 1
    sleep 0.1
  done
  return 1
}

# Answers a message box with its default button, as a person would with the Return key
# once the box has the keyboard (without a window manager nobody gives it the focus).
answer() {
  local box=$1 until=$((SECONDS + limit))
  while viewable "$box"; do
    ((SECONDS >= until)) && fail "the box $box was not answered within $limit s"
    has_focus "$box" || xdotool windowfocus "$box" 2>/dev/null
    if has_focus "$box"; then
      xdotool key Return
      wait_for 10 gone "$box" && return 0
    else
      sleep 0.1
    fi
  done
}
