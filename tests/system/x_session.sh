# Shared by the system tests: a private X server and a key pressed on it. Sourced; the
# caller defines fail, $work (a scratch folder) and the array pids (what to end at exit).

start_x() { # WIDTHxHEIGHT
  # The server picks a free display itself, so that cases running side by side never meet.
  # -noreset: the server stays as it is between clients, so a case that starts a second
  # program after the first has gone never meets a server in the middle of its reset.
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local n
  read -r -t 20 n <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "Xvfb did not answer"
}

# A key held for a moment as a person presses it: the show reads keys between frames,
# so a press and release that arrive together would go unseen, as on any platform. Held
# for 0.4 s: long enough for a slow frame (a sanitized build under load takes well over
# 0.15 s a frame), short of the server's key repeat, which starts after 0.66 s.
press() {
  xdotool keydown "$1"
  sleep 0.4
  xdotool keyup "$1"
}
