#!/usr/bin/env bash
# The real executable meeting faults from outside: ending signals at awkward moments,
# files that are not files, a display that dies, a closed standard error, no data.
# Usage: faults.sh CASE VELORIN SOURCE_DIR
# Every case waits on conditions (a window, a line, the process's end), never on a
# fixed time, and ends everything it started.
set -uo pipefail

case_name=$1 velorin=$2 source_dir=$3
source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"

fail() { echo "FAIL ($case_name): $*"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

title="the velorin demo by brask^zarv for solvenda '05"

# A working folder like data/ at $work/data, with the given config.ini.
make_folder() {
  rm -rf "$work/data"
  cp -r "$source_dir/data" "$work/data"
  printf '%b' "$1" >"$work/data/config.ini"
}

# start_show [ENV...]: the show in $work/data, its output in $work/out.txt.
start_show() {
  (cd "$work/data" && exec env "$@" "$velorin") >"$work/out.txt" 2>&1 &
  show=$!
  pids+=("$show")
}

# until_true SECONDS COMMAND...: polls COMMAND a tenth of a second apart; false when
# SECONDS pass first or the show has ended.
until_true() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    kill -0 "$show" 2>/dev/null || { "$@"; return; }
    sleep 0.1
  done
  return 1
}

shown_window() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"" | grep -F -- "$1" | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}
said() { grep -qF -- "$1" "$work/out.txt"; }
cpu_spent_over() { # SECONDS: the show's user and system time, all its threads
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$show/stat" 2>/dev/null) || return 1
  ((ticks > $1 * $(getconf CLK_TCK)))
}

# wait_exit SECONDS: sets status; the bound is far beyond what an ending takes, and far
# short of what the faults took.
wait_exit() {
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$show" 2>/dev/null; then wait "$show"; status=$?; return 0; fi
    sleep 0.1
  done
  fail "the show did not end within $1 s: $(cat "$work/out.txt")"
}

case $case_name in
not-regular)
  # A FIFO nobody writes to, or /dev/zero, under the name of a file the show reads: each
  # is refused with a line naming it, never read, and an ending signal still ends the
  # show at once, with status 1.
  start_x 1024x768
  settings='alto 240\nancho 320\nbits 32\npantalla 0\n'
  for file in config.ini:fifo config.ini:zero imagenes/vel.jpg:fifo imagenes/kiwi.jpg:zero velorin.mp3:fifo; do
    name=${file%%:*} kind=${file##*:}
    make_folder "$settings"
    rm -f "$work/data/$name"
    if [[ $kind == fifo ]]; then mkfifo "$work/data/$name"; else ln -s /dev/zero "$work/data/$name"; fi
    start_show
    [[ $kind == fifo ]] && what="a FIFO" || what="a character device"
    until_true 30 grep -q "$name: .*not a regular file but $what" "$work/out.txt" ||
      fail "$name as $kind: no line naming it: $(cat "$work/out.txt")"
    kill -TERM "$show"
    wait_exit 5
    [[ $status == 1 ]] || fail "$name as $kind: exit status $status after SIGTERM, not 1"
  done
  ;;
music-lines)
  # Music that cannot be played: one line names velorin.mp3 and says why, and the show
  # plays on without it; never a box.
  start_x 1024x768
  for kind in empty wav ogg tag-only; do
    make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
    music=$work/data/velorin.mp3
    case $kind in
    empty) : >"$music"; why="velorin.mp3: empty" ;;
    wav)
      ffmpeg -loglevel error -y -t 2 -i "$source_dir/data/velorin.mp3" -f wav "$work/music" && mv "$work/music" "$music" ||
        fail "ffmpeg made no WAV"
      why="velorin.mp3: a WAV file, not MP3" ;;
    ogg)
      ffmpeg -loglevel error -y -t 2 -i "$source_dir/data/velorin.mp3" -c:a libvorbis -f ogg "$work/music" &&
        mv "$work/music" "$music" || fail "ffmpeg made no Ogg"
      why="velorin.mp3: an Ogg file, not MP3" ;;
    tag-only)
      # An ID3v2 tag of 1000 bytes and no audio after it.
      { printf 'ID3\003\000\000\000\000\007\150'; head -c 1000 /dev/zero; } >"$music"
      why="velorin.mp3: no audio in it" ;;
    esac
    start_show VELORIN_AUDIO=none
    until_true 60 shown_window "$title" || fail "$kind: no window: $(cat "$work/out.txt")"
    grep -q "^velorin: $why.*; the show plays without music$" "$work/out.txt" || fail "$kind: not said: $(cat "$work/out.txt")"
    lines=$(grep -c "velorin.mp3" "$work/out.txt")
    ((lines == 1)) || fail "$kind: $lines lines name the music: $(cat "$work/out.txt")"
    find_box "ERROR" >/dev/null || find_box "vornel" >/dev/null && fail "$kind: a box"
    kill -TERM "$show"
    wait_exit 5
    [[ $status == 1 ]] || fail "$kind: exit status $status after SIGTERM, not 1"
  done
  ;;
huge-frame)
  # Frames of 16384 x 16384 pixels take seconds each here (3 to 28 s from SIGTERM to
  # the end, when the loop had to finish its frame): the ending must not wait for the
  # frame. What tells is the drawing done after SIGTERM, not the time the ending takes:
  # on a busy machine (a load of 13 to 15 on two cores) a process holding gigabytes of
  # frame took over 6 s to be gone, most of it the system giving the memory back, while
  # one that finishes its frame draws on for seconds of processor time on every core.
  # The show's watchdog lets the tear-down run a third of a second at most: at most that
  # much drawing on each of its threads. Mesa draws on a thread for every core, so the
  # show gets two drawing threads here, whatever the machine (with fifteen, a loaded
  # machine read 1.8 s within the watchdog's time): three threads in all, a second of
  # drawing at most, and the rest of the bound for the exit itself.
  start_x 1024x768
  make_folder 'alto 16384\nancho 16384\nbits 32\npantalla 0\n'
  start_show VELORIN_AUDIO=none LP_NUM_THREADS=2
  until_true 120 shown_window "$title" || fail "no window: $(cat "$work/out.txt")"
  # Well into its frames: eight seconds of processor time spent (the set-up takes one).
  until_true 280 cpu_spent_over 8 || fail "the show spent no time drawing"
  user_ticks() { awk '{print $14}' "/proc/$show/stat" 2>/dev/null; }
  before=$(user_ticks)
  kill -TERM "$show"
  # The user time of all its threads, read until the process has gone.
  last=$before
  for _ in $(seq 600); do
    now=$(user_ticks) || break
    [[ -n $now ]] || break
    last=$now
    sleep 0.1
  done
  wait_exit 60
  [[ $status == 1 ]] || fail "exit status $status after SIGTERM, not 1"
  drawn=$(awk -v t=$((last - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
  echo "processor time drawing after SIGTERM: $drawn s"
  awk -v d="$drawn" 'BEGIN { exit !(d <= 1.5) }' || fail "the show drew on for $drawn s of processor time after SIGTERM"
  ;;
display-dies)
  # The X server goes away in the middle of the show: the show says so and ends through
  # its own tear-down with status 1, never through Xlib's exit or an abort.
  for audio in none default; do
    start_x 1024x768
    server=${pids[-1]}
    make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
    start_show VELORIN_AUDIO=$audio
    until_true 60 shown_window "$title" || fail "no window: $(cat "$work/out.txt")"
    kill -TERM "$server"
    wait_exit 10
    [[ $status == 1 ]] || fail "sound $audio: exit status $status when the display died, not 1: $(cat "$work/out.txt")"
    said "the connection to the display was lost" || fail "sound $audio: nothing said: $(cat "$work/out.txt")"
    said "XIO" && fail "sound $audio: Xlib's own exit ran: $(cat "$work/out.txt")"
    said "terminate called" && fail "sound $audio: aborted: $(cat "$work/out.txt")"
    rm -f "$work/displayfd"
  done
  ;;
closed-stderr)
  # Standard error is a pipe whose reader has gone before the show writes its first
  # line (a missing picture's): the write fails, the show goes on to its box.
  start_x 1024x768
  make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
  rm "$work/data/imagenes/vel.jpg"
  exec {pipe}> >(exit 0)
  wait $!
  (cd "$work/data" && exec "$velorin") >/dev/null 2>&"$pipe" &
  show=$!
  pids+=("$show")
  exec {pipe}>&-
  until_true 60 shown_window "ERROR" || fail "no box for the missing picture: the show ended"
  kill -TERM "$show"
  wait_exit 5
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  ;;
picture-lines)
  # Every picture that cannot be used is named, with why, on a line of its own; so is
  # one that is cut short, which plays after libjpeg's warning.
  start_x 1024x768
  for file in missing unreadable loop cut; do
    make_folder 'alto 240\nancho 320\nbits 32\npantalla 0\n'
    picture="$work/data/imagenes/estatica.jpg"
    case $file in
    missing) rm "$picture"; why="No such file or directory" ;;
    unreadable) chmod 000 "$picture"; why="Permission denied" ;;
    loop) rm "$picture"; ln -s estatica.jpg "$picture"; why="Too many levels of symbolic links" ;;
    cut) head -c 5000 "$source_dir/data/imagenes/estatica.jpg" >"$picture" ;;
    esac
    # Root reads any file: that case has nothing to show there.
    if [[ $file == unreadable && -r $picture ]]; then continue; fi
    line="imagenes/estatica.jpg: cannot be opened (${why:-})"
    [[ $file == cut ]] && line="imagenes/estatica.jpg: Premature end of JPEG file"
    start_show VELORIN_AUDIO=none
    until_true 60 said "$line" || fail "$file: no line naming the picture: $(cat "$work/out.txt")"
    if [[ $file == cut ]]; then
      until_true 60 shown_window "$title" || fail "$file: the show did not play: $(cat "$work/out.txt")"
    else
      until_true 30 shown_window "ERROR" || fail "$file: no box"
    fi
    kill -TERM "$show"
    wait_exit 5
    [[ $status == 1 ]] || fail "$file: exit status $status, not 1"
    [[ $(grep -c 'estatica\.jpg' "$work/out.txt") == 1 ]] || fail "$file: not one line about the picture: $(cat "$work/out.txt")"
  done
  ;;
no-data)
  # Started where no data is: one line says where it looked, nothing is left behind,
  # with or without a display.
  mkdir "$work/empty"
  for display in none x; do
    without=(-u WAYLAND_DISPLAY -u DISPLAY)
    if [[ $display == x ]]; then start_x 1024x768; without=(-u WAYLAND_DISPLAY); fi
    (cd "$work/empty" && exec env "${without[@]}" "$velorin") >"$work/out.txt" 2>&1 &
    show=$!
    pids+=("$show")
    wait_exit 10
    [[ $status == 1 ]] || fail "$display: exit status $status, not 1"
    [[ $(wc -l <"$work/out.txt") == 1 ]] || fail "$display: not one line: $(cat "$work/out.txt")"
    said "$work/empty holds no velorin.mp3 and imagenes/" || fail "$display: where it looked is not said: $(cat "$work/out.txt")"
    [[ -z $(ls -A "$work/empty") ]] || fail "$display: left behind: $(ls -A "$work/empty")"
  done
  ;;
wayland-only)
  # SDL_VIDEODRIVER asks for Wayland alone, and only an X server is there: the line says
  # that no Wayland server answers, not that no X server does.
  start_x 1024x768
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  mkdir -m 700 "$work/runtime"
  # SDL's Wayland driver starts D-Bus, whose leak the sanitizer pass suppresses: it must
  # not list the suppression after the line.
  start_show -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" SDL_VIDEODRIVER=wayland VELORIN_AUDIO=none \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  [[ $(wc -l <"$work/out.txt") == 1 ]] || fail "not one line: $(cat "$work/out.txt")"
  said "no display to open a window on (no Wayland server answers" || fail "not said: $(cat "$work/out.txt")"
  ;;
no-display-quiet)
  # No display and no XDG_RUNTIME_DIR: the one line, and nothing from Wayland's probe.
  make_folder 'alto 480\nancho 640\nbits 32\npantalla 0\n'
  (cd "$work/data" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$velorin") >"$work/out.txt" 2>&1 &
  show=$!
  pids+=("$show")
  wait_exit 10
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  [[ $(wc -l <"$work/out.txt") == 1 ]] || fail "not one line: $(cat "$work/out.txt")"
  said "no display to open a window on" || fail "nothing said: $(cat "$work/out.txt")"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS ($case_name)"
