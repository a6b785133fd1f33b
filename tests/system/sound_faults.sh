#!/usr/bin/env bash
# The real show against a sound server that stops answering: a private PulseAudio server
# stopped with SIGSTOP, while the show plays or before it starts. Whatever the server
# does, the show must end as it always does, and promptly.
# Usage: sound_faults.sh CASE VELORIN SEND_CLOSE SOURCE_DIR
#   frozen-while-playing   stopped once the show plays on it; SIGTERM, then the close box
#   frozen-at-start        stopped before the show starts; SIGTERM
#   frozen-missing-picture stopped before the show starts, with a picture missing: its box
# Each ending is timed and printed; the case fails when the show has not ended 10 s after
# it was asked to (a generous limit for a busy machine: unfrozen it ends in well under one).
# Skipped (77; in CI a failure) without PulseAudio.
set -uo pipefail

case_name=$1 velorin=$2 send_close=$3 source_dir=$4
work=$(mktemp -d)
pids=()
pulse=""
cleanup() {
  [[ -n $pulse ]] && kill -CONT "$pulse" 2>/dev/null
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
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

# ended_within SECONDS WHAT: the show has ended since $asked (date +%s.%N); sets $status.
ended_within() {
  wait_for "$1" ended || fail "$2: the show had not ended $1 s later"
  wait "$show"
  status=$?
  echo "$2: ended after $(awk -v t0="$asked" -v now="$(date +%s.%N)" 'BEGIN { printf "%.2f", now - t0 }') s, status $status"
}

start_x 800x600
start_pulse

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
*) fail "unknown case" ;;
esac
