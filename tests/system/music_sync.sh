#!/usr/bin/env bash
# The music as a listener hears it: the real show plays on a private PulseAudio server
# into a null sink, whose monitor is recorded for the whole show; music_sync then compares
# the recording with the MP3, 5 s at a time (see music_sync.cpp).
#
# Usage: music_sync.sh VELORIN MUSIC_SYNC SOURCE_DIR [MODE]
#   test (the default)  the show with two busy loops per core beside it; fails unless every
#                       window correlates at 0.8 or better and the lag of the last 10 s is
#                       within 40 ms of the first 10 s's.
#   bench               prints the same figures for the show and for paplay, each on a quiet
#                       machine and under that load.
#   resampled           the music re-encoded at 48 kHz (ffmpeg), through the PulseAudio
#                       output opened at 44.1 kHz, for 30 s of the show in a small window,
#                       beside whatever else runs: fails unless every window correlates at
#                       0.9 or better and the lag moves by 5 ms at most.
# Skipped (status 77; in CI a failure) where PulseAudio is not installed.
set -uo pipefail

velorin=$1 analyse=$2 source_dir=$3 mode=${4:-test}
source "$(dirname "${BASH_SOURCE[0]}")/case_work.sh"
loops=()
undo_case() {
  for p in "${loops[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
}
fail() { echo "FAIL (music-sync): $*"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/pulse_session.sh"
have_pulse || cannot_run "PulseAudio (pulseaudio, pulseaudio-utils) is not installed"

load_on() {
  for _ in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    loops+=("$!")
  done
}
load_off() {
  for p in "${loops[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
  loops=()
}

# record NAME COMMAND...: the sink's monitor, from before COMMAND starts until it ends, at
# $record_rate (the MP3's rate); sets $status to COMMAND's exit status.
record_rate=44100
record() {
  local name=$1
  shift
  # The recorder must not lose what it records to the load: it runs at the sound server's
  # priority where it may (as root), as a listener's ears would.
  nice -n -11 parec -d heard.monitor --format=s16le --rate="$record_rate" --channels=2 >"$work/$name.raw" 2>/dev/null &
  local recorder=$!
  pids+=("$recorder")
  # The recording must hold the silence before the music: the player starts only once the
  # recorder's stream is on the server (on a busy machine that can take seconds).
  wait_for "$limit" eval '[[ -n $(pactl list short source-outputs 2>/dev/null) ]]' ||
    fail "$name: the recorder never reached the server"
  sleep 0.5
  "$@"
  status=$?
  sleep 0.5
  kill -INT "$recorder"
  wait "$recorder" 2>/dev/null
}

run_show() {
  (cd "$work/data" && SDL_AUDIODRIVER=pulseaudio timeout 300 "$velorin") >"$work/show.txt" 2>&1
}
run_paplay() { timeout 300 paplay "$work/music.wav"; }

# figures NAME [FROM TO]: music_sync's summary of the recording NAME (of a part of the
# music, looked for at a lag between FROM and TO ms, when they are given).
music=$source_dir/data/velorin.mp3
figures() {
  "$analyse" "$music" "$work/$1.raw" "${@:2}" >"$work/$1.sync" || { cat "$work/$1.sync"; fail "$1: no figures"; }
  tail -n 1 "$work/$1.sync"
}

field() { awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$1"; }

start_x 800x600
start_pulse
cp -r "$source_dir/data" "$work/data"
printf 'alto 480\nancho 640\nbits 32\npantalla 0\n' > "$work/data/config.ini"

case $mode in
test)
  load_on
  record show run_show
  load_off
  [[ $status == 0 ]] || { cat "$work/show.txt"; fail "the show ended with status $status, not 0"; }
  summary=$(figures show)
  cat "$work/show.sync"
  least=$(field "$summary" least-correlation)
  first=$(field "$summary" first-lag) last=$(field "$summary" last-lag)
  [[ $first != nan && $last != nan ]] || fail "the recording does not hold the first and the last 10 s of the music"
  awk -v c="$least" 'BEGIN { exit !(c >= 0.8) }' || { cat "$work/show.txt"; fail "a window correlates at $least only"; }
  awk -v a="$first" -v b="$last" 'BEGIN { d = b - a; if (d < 0) d = -d; exit !(d <= 40) }' ||
    { cat "$work/show.txt"; fail "the lag moved from $first ms to $last ms"; }
  ;;
bench)
  command -v ffmpeg >/dev/null || fail "ffmpeg is needed to give paplay the music as WAV"
  ffmpeg -loglevel error -i "$source_dir/data/velorin.mp3" "$work/music.wav" || fail "ffmpeg"
  printf '%-8s %-6s %s\n' player load figures
  for load in quiet busy; do
    [[ $load == busy ]] && load_on
    record paplay run_paplay
    printf '%-8s %-6s %s\n' paplay "$load" "$(figures paplay)"
    record show run_show
    printf '%-8s %-6s %s\n' show "$load" "$(figures show)"
    load_off
  done
  ;;
resampled)
  # The PulseAudio output opens at 44.1 kHz; the core converts the 48 kHz music. A
  # converter that loses a fraction of a frame at every buffer plays the music fast, and
  # the keeping to the clock then pulls it back in jumps (it once went from -104 to
  # -115 ms over 17 s, then back, again and again).
  command -v ffmpeg >/dev/null || cannot_run "ffmpeg is needed to re-encode the music at 48 kHz"
  ffmpeg -loglevel error -y -i "$source_dir/data/velorin.mp3" -ar 48000 -c:a libmp3lame -b:a 192k \
    "$work/data/velorin.mp3" || fail "ffmpeg could not re-encode the music at 48 kHz"
  music=$work/data/velorin.mp3 record_rate=48000
  printf 'alto 240\nancho 320\nbits 32\npantalla 0\n' > "$work/data/config.ini"
  # 30 s of the show: its window, its sound, then SIGTERM.
  part_of_show() {
    (cd "$work/data" && SDL_AUDIODRIVER=pulseaudio exec "$velorin") >"$work/show.txt" 2>&1 &
    local show=$!
    pids+=("$show")
    sleep 30
    kill -TERM "$show"
    wait "$show"
    [[ $? == 1 ]]
  }
  record show part_of_show
  [[ $status == 0 ]] || { cat "$work/show.txt"; fail "the show did not end with status 1 at SIGTERM"; }
  summary=$(figures show -20000 20000)
  cat "$work/show.sync"
  least=$(field "$summary" least-correlation) spread=$(field "$summary" lag-spread)
  windows=$(field "$summary" windows)
  ((windows >= 5)) || fail "only $windows windows of the music were heard"
  awk -v c="$least" 'BEGIN { exit !(c >= 0.9) }' || { cat "$work/show.txt"; fail "a window correlates at $least only"; }
  ((spread <= 5)) || { cat "$work/show.txt"; fail "the lag moved by $spread ms"; }
  ;;
*) fail "unknown mode $mode" ;;
esac
