#!/usr/bin/env bash
# The music of the Windows build as a listener hears it, and the whole show as a user
# starts it: velorin.exe from the release zip shows its window and plays the whole show
# under Wine to its own end (status 0), its sound through waveOut, which Wine hands to
# PulseAudio, on a private server with a null sink, whose monitor is recorded;
# music_sync compares the recording with the MP3, 5 s at a time
# (tests/system/music_sync.cpp).
#   speed  the music is heard from its first to its last audible moment over as long as
#          the MP3 lasts, within 3 s: it plays at its own speed (48 kHz music played as
#          44.1 kHz, or the other way round, would be 8 s off). Not to the millisecond:
#          where the sound server underruns, the rest is heard later, and where the
#          show's output misses frames, the core moves the music on (about 1 s in all
#          on this machine under its usual load)
#   sync   that, and every window's envelope correlates at 0.95 or better, and the lag of
#          the last 10 s is within 20 ms of the first 10 s's: it neither drifts nor breaks
#          up. Not a load test, but it holds on a busy machine: on two cores with two
#          busy loops on each, 0.988 and 9 ms (the sound threads raised, as below).
# With RATE, the zip's velorin.mp3 is first re-encoded at that rate (ffmpeg), so the
# music is at another rate than the 44.1 kHz device the show opens: waveOut plays it
# through its resampler, and the recording is taken at RATE for the comparison.
# VELORIN_RECORDING names a file to keep the recording in (raw stereo s16 at 44.1 kHz or
# RATE).
# Usage: music_windows.sh CHECK ZIP MUSIC_SYNC SOURCE_DIR [RATE]
# Skipped (status 77; in CI a failure) where PulseAudio is not installed.
set -uo pipefail

check=$1 zip=$2 analyse=$3 source_dir=$4 rate=${5:-}
[[ $check == speed || $check == sync ]] || { echo "unknown check $check"; exit 2; }
source "$(dirname "${BASH_SOURCE[0]}")/../system/case_work.sh"
fail() { echo "FAIL (music under Wine, $check${rate:+ at $rate Hz}): $*"; exit 1; }

source "$source_dir/tests/system/x_session.sh"
source "$source_dir/tests/system/pulse_session.sh"
have_pulse || cannot_run "PulseAudio (pulseaudio, pulseaudio-utils) is not installed"

unzip -q "$zip" -d "$work" || fail "cannot unpack $zip"
folder=$(echo "$work"/velorin-*)
music=$folder/velorin.mp3
record_rate=44100
if [[ -n $rate ]]; then
  ffmpeg -loglevel error -i "$source_dir/data/velorin.mp3" -ar "$rate" -c:a libmp3lame -b:a 192k \
    "$work/music.mp3" || fail "ffmpeg could not re-encode the music at $rate Hz"
  cp "$work/music.mp3" "$music"
  record_rate=$rate
fi

# Windows plays sound through an audio engine of its own at real-time priority, and runs
# a time-critical thread (the show's mixing thread asks for that) before every ordinary
# one. Under Wine 8.0 the engine's work is done by two threads of the show's own process,
# winepulse's timer (which hands the sound server each period) and its PulseAudio main
# loop, and no Windows priority reaches Linux: on a busy machine the show's drawing holds
# them up, and the server plays silence where a period came late. So that the recording
# hears what the show's own sound path does, these three threads get the lowest
# real-time priority, as on Windows, from the moment they exist (as root; elsewhere they
# stay as they are and the case holds only on a quiet machine).
raise_sound_threads() { # PID: the show's launcher
  local launcher=$1 p t name
  local -A raised=()
  # Read with the shell's own read: this looks through every process 20 times a second.
  while ((${#raised[@]} < 3)) && kill -0 "$launcher" 2>/dev/null; do
    for p in /proc/[0-9]*; do
      read -r name 2>/dev/null <"$p/comm" || continue
      [[ $name == velorin.exe && $(readlink "$p/cwd") == "$folder" ]] || continue
      for t in "$p"/task/[0-9]*; do
        read -r name 2>/dev/null <"$t/comm" || continue
        case $name in "winepulse_timer" | "winepulse_mainl" | "velorin mixing") ;; *) continue ;; esac
        [[ -n ${raised[$name]:-} ]] && continue
        if chrt -r -p 1 "${t##*/}" 2>/dev/null; then echo "real-time priority for $name"
        else echo "no real-time priority for $name (not root)"; fi
        raised[$name]=1
      done
    done
    sleep 0.05
  done
}

start_x 800x600
start_pulse
export WINEPREFIX="${VELORIN_WINEPREFIX:-$source_dir/build-win/wine}"
# A wineserver left from an earlier case would still hold that case's X server and sound.
wineserver -w 2>/dev/null

nice -n -11 parec -d heard.monitor --format=s16le --rate="$record_rate" --channels=2 >"$work/heard.raw" 2>/dev/null &
recorder=$!
pids+=("$recorder")
wait_for "$limit" test -s "$work/heard.raw" || fail "parec records nothing"
(cd "$folder" && exec timeout 600 "$source_dir/tests/windows/wine_run" velorin.exe) >"$work/show.txt" 2>&1 &
show=$!
raise_sound_threads "$show" >"$work/raised.txt" 2>&1 &
pids+=("$!")
# The show as a user starts it, to its end: its window, then status 0 once it has ended
# by itself.
wait_for "$limit" eval 'xdotool search --onlyvisible --name "^the velorin demo by brask" >/dev/null 2>&1' ||
  fail "no window titled \"the velorin demo by brask^zarv for solvenda '05\""
wait "$show"
status=$?
cat "$work/raised.txt"
sleep 0.5
kill -INT "$recorder"
wait "$recorder" 2>/dev/null
[[ -n ${VELORIN_RECORDING:-} ]] && cp "$work/heard.raw" "$VELORIN_RECORDING"
[[ $status == 0 ]] || { cat "$work/show.txt"; fail "the show ended with status $status, not 0"; }
grep -q "no sound device" "$work/show.txt" && fail "the show found no sound device: $(cat "$work/show.txt")"

"$analyse" "$music" "$work/heard.raw" >"$work/sync.txt" || { cat "$work/sync.txt"; fail "no figures"; }
cat "$work/sync.txt"
summary=$(tail -n 1 "$work/sync.txt")
field() { awk -v k="$1" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$summary"; }
least=$(field least-correlation) first=$(field first-lag) last=$(field last-lag)
music_span=$(field music-span) heard_span=$(field heard-span)
awk -v m="$music_span" -v h="$heard_span" 'BEGIN { d = h - m; if (d < 0) d = -d; exit !(d <= 3) }' ||
  fail "the music is heard for $heard_span s; it lasts $music_span s"
echo "heard for $heard_span s of the music's $music_span s"
if [[ $check == sync ]]; then
  [[ $first != nan && $last != nan ]] || fail "the recording does not hold the first and the last 10 s of the music"
  awk -v c="$least" 'BEGIN { exit !(c >= 0.95) }' || fail "a window correlates at $least only"
  awk -v a="$first" -v b="$last" 'BEGIN { d = b - a; if (d < 0) d = -d; exit !(d <= 20) }' ||
    fail "the lag moved from $first ms to $last ms"
  echo "least correlation $least, lag $first ms at the start and $last ms at the end"
fi
echo "PASS ($check${rate:+ at $rate Hz})"
