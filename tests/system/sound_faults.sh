#!/usr/bin/env bash
# The real show against a sound server that stops answering, goes away or comes late: a
# private PulseAudio server stopped with SIGSTOP, while the show plays or before it
# starts; killed while the show plays and started again; started only once the show
# plays. Whatever the server does, the show must end as it always does, and promptly,
# and the music must be heard again where the show has got to once a server answers.
# Usage: sound_faults.sh CASE VELORIN SEND_CLOSE SOURCE_DIR [MUSIC_SYNC]
#   frozen-while-playing   stopped once the show plays on it; SIGTERM, then the close box
#   frozen-at-start        stopped before the show starts; SIGTERM
#   frozen-missing-picture stopped before the show starts, with a picture missing: its box
#   server-restarts        killed (SIGKILL) 8 s into the show, started again on the same
#                          socket 2 s later
#   server-late            started 4 s after the show
# Each ending is timed and printed; the case fails when the show has not ended 10 s after
# it was asked to (a generous limit for a busy machine: unfrozen it ends in well under one).
# The last two time the music's return, record it (MUSIC_SYNC compares the recording with
# the MP3) and print the figures.
# Skipped (77; in CI a failure) without PulseAudio.
set -uo pipefail

case_name=$1 velorin=$2 send_close=$3 source_dir=$4 analyse=${5:-}
source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"
pulse=""
fail() { echo "FAIL ($case_name): $*"; [[ -f $work/out.txt ]] && cat "$work/out.txt"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/pulse_session.sh"
have_pulse || cannot_run "PulseAudio (pulseaudio, pulseaudio-utils) is not installed"

title="the velorin demo by brask^zarv for solvenda '05"

start_show() {
  cp -r "$source_dir/data" "$work/data"
  printf 'alto 240\nancho 320\nbits 32\npantalla 0\n' >"$work/data/config.ini"
  "$@"
  (cd "$work/data" && SDL_AUDIODRIVER=pulseaudio exec "$velorin") >"$work/out.txt" 2>&1 &
  show=$!
  pids+=("$show")
}

# Until the show has a stream on the server (its sound device is open and playing).
wait_playing() {
  wait_for "$limit" eval '[[ -n $(pactl list short sink-inputs 2>/dev/null) ]] || ! kill -0 "$show" 2>/dev/null' ||
    fail "the show never played on the server"
  kill -0 "$show" 2>/dev/null || fail "the show ended before it played"
}

said_in_show() { grep -qF -- "$1" "$work/out.txt"; }

# ended_within SECONDS WHAT: the show has ended since $asked (date +%s.%N); sets $status.
ended_within() {
  wait_for "$1" ended || fail "$2: the show had not ended $1 s later"
  wait "$show"
  status=$?
  echo "$2: ended after $(awk -v t0="$asked" -v now="$(date +%s.%N)" 'BEGIN { printf "%.2f", now - t0 }') s, status $status"
}

# now: the time, as date +%s.%N gives it. elapsed SINCE: the seconds since then.
now() { date +%s.%N; }
elapsed() { awk -v t0="$1" -v t="$(now)" 'BEGIN { printf "%.2f", t - t0 }'; }

# figures NAME FROM TO: music_sync's summary of the recording NAME, the music looked for
# at a lag between FROM and TO ms; the windows go to $work/NAME.sync.
figures() {
  "$analyse" "$source_dir/data/velorin.mp3" "$work/$1.raw" "$2" "$3" >"$work/$1.sync" ||
    { cat "$work/$1.sync"; fail "$1: no figures"; }
  tail -n 1 "$work/$1.sync"
}
field() { awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$1"; }

# heard_in_step NAME PREDICTED MARGIN: the recording NAME, made after the music came
# back, holds it in step with the show's clock: every window correlates at 0.9 or better,
# the lag moves by 20 ms at most, and it is within MARGIN ms of PREDICTED (the lag the
# show's clock gives). Music heard again where it stopped would be off by the time the
# server was away (2 s and more), music started anew by the whole show so far. The music
# is looked for within a second of PREDICTED: it repeats itself every bar (2 s), and a
# wider search could find the bar before.
heard_in_step() {
  local name=$1 predicted=$2 margin=$3 summary
  summary=$(figures "$name" "$((predicted - 1000))" "$((predicted + 1000))")
  cat "$work/$name.sync"
  local least first spread
  least=$(field "$summary" least-correlation) first=$(field "$summary" first-lag) spread=$(field "$summary" lag-spread)
  echo "$name: predicted lag $predicted ms, heard at $first ms, spread $spread ms, least correlation $least"
  awk -v c="$least" 'BEGIN { exit !(c >= 0.9) }' || fail "$name: a window correlates at $least only"
  ((spread <= 20)) || fail "$name: the lag moved by $spread ms"
  awk -v a="$first" -v p="$predicted" -v m="$margin" 'BEGIN { d = a - p; if (d < 0) d = -d; exit !(d <= m) }' ||
    fail "$name: heard at a lag of $first ms where the show's clock says $predicted ms"
}

# How far a recording's start may lie from the time taken just before its recorder was
# started: 10 to 45 ms here on a quiet machine, more where a loaded one is slow to start
# the recorder. Music heard again where it stopped would be off by seconds.
recorder_margin=400

start_x 800x600
[[ $case_name == server-* ]] && faithful_monitor=yes
if [[ $case_name == server-late ]]; then pulse_env; else start_pulse; fi

case $case_name in
frozen-while-playing)
  for ending in sigterm close; do
    start_show
    id=$(wait_window "$title") || fail "no window"
    wait_playing
    kill -STOP "$pulse"
    sleep 1  # the show plays on while the server stands still
    kill -0 "$show" || fail "the show ended when the server stopped"
    asked=$(date +%s.%N)
    if [[ $ending == sigterm ]]; then kill -TERM "$show"; else "$send_close" "$id"; fi
    ended_within 10 "$ending with the server stopped"
    [[ $status == 1 ]] || fail "$ending: exit status $status, not 1"
    kill -CONT "$pulse"
    rm -rf "$work/data"
  done
  ;;
frozen-at-start)
  kill -STOP "$pulse"
  start_show
  wait_window "$title" >/dev/null || fail "no window while the server is stopped"
  asked=$(date +%s.%N)
  kill -TERM "$show"
  ended_within 10 "SIGTERM with the server stopped from the start"
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  ;;
frozen-missing-picture)
  kill -STOP "$pulse"
  asked=$(date +%s.%N)
  start_show rm "$work/data/imagenes/estatica.jpg"
  box=$(wait_box "ERROR") || fail "no box for the missing picture"
  echo "the box came after $(awk -v t0="$asked" -v now="$(date +%s.%N)" 'BEGIN { printf "%.2f", now - t0 }') s"
  answer "$box"
  asked=$(date +%s.%N)
  ended_within 10 "the box answered"
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  ;;
server-restarts)
  # The server dies 8 s into the show (a crash: SIGKILL) and a new one starts on the same
  # socket 2 s later. The show says so, plays on silently, and is heard again on the new
  # server where its clock has got to: the recording made there holds the music at the
  # lag that one made before the loss gives, less the time between their starts.
  [[ -x $analyse ]] || fail "no music_sync given"
  start_show
  started=$(now)
  wait_window "$title" >/dev/null || fail "no window"
  wait_playing
  start_recording before 44100
  before_at=$recorded_at before_pid=$recorder
  sleep 7  # the music plays on the first server
  kill -9 "$pulse"
  wait "$pulse" 2>/dev/null
  stop_recording "$before_pid"
  wait_for "$limit" said_in_show "the sound device was lost" || fail "the loss is not said"
  sleep 2  # no server: the show plays on silently
  kill -0 "$show" 2>/dev/null || fail "the show ended without its server"
  start_pulse_server
  up=$(now)
  wait_playing
  echo "the music came back $(elapsed "$up") s after the server did ($(elapsed "$started") s into the show)"
  start_recording after 44100
  after_at=$recorded_at after_pid=$recorder
  wait_for "$limit" said_in_show "the sound device is open" || fail "the return is not said"
  sleep 12  # the music on the new server
  stop_recording "$after_pid"
  asked=$(now)
  kill -TERM "$show"
  ended_within 10 "SIGTERM after the server came back"
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  summary=$(figures before -20000 20000)
  cat "$work/before.sync"
  lag=$(field "$summary" last-lag)
  [[ $lag != nan ]] || fail "the recording before the loss holds no music"
  predicted=$(awk -v l="$lag" -v a="$before_at" -v b="$after_at" 'BEGIN { printf "%d", l - (b - a) * 1000 }')
  margin=$recorder_margin
  heard_in_step after "$predicted" "$margin"
  ;;
server-late)
  # No server when the show starts: it says so and plays silently; one starts 4 s later,
  # and the show is heard on it where its clock has got to. The music starts before the
  # show's window is shown and after its process is: the lag lies between the two.
  [[ -x $analyse ]] || fail "no music_sync given"
  started=$(now)
  start_show
  wait_window "$title" >/dev/null || fail "no window"
  shown=$(now)
  wait_for "$limit" said_in_show "no sound device could be opened" || fail "the missing device is not said"
  sleep 4  # no server yet
  start_pulse_server
  up=$(now)
  wait_playing
  echo "the music was heard $(elapsed "$up") s after the server started ($(elapsed "$started") s into the show)"
  start_recording after 44100
  after_at=$recorded_at after_pid=$recorder
  sleep 12
  stop_recording "$after_pid"
  asked=$(now)
  kill -TERM "$show"
  ended_within 10 "SIGTERM with the late server"
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  # Half-way between the two bounds, with half of their distance as the margin, and the
  # recorder's.
  predicted=$(awk -v s="$started" -v w="$shown" -v r="$after_at" 'BEGIN { printf "%d", ((s + w) / 2 - r) * 1000 }')
  margin=$(awk -v s="$started" -v w="$shown" -v m="$recorder_margin" 'BEGIN { printf "%d", (w - s) / 2 * 1000 + m }')
  heard_in_step after "$predicted" "$margin"
  ;;
*) fail "unknown case" ;;
esac
