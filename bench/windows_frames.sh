#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, the real programs on the same X
# server ($DISPLAY) and Mesa, in a 640 x 480 window with VELORIN_AUDIO=none: the time to
# the first frames and the frame time in the cube phase. Run by bench/run; prints one row
# per program and a ratio row, in bench/run's columns.
#
# Neither program reports its frames, so Mesa does it for both: its heads-up display,
# hidden (GALLIUM_HUD_VISIBLE=false), writes the frame rate over each period into a file
# (GALLIUM_HUD_DUMP_DIR); with a period of a millisecond that is one line a frame, from
# the second frame on. The time to the first frames is from the spawn to that file's
# first line (polled every 10 ms: the second frame presented); the frame time is over
# the frames from 4 s to 14 s after it (the cube phase), as median and mean. The runs
# alternate between the programs, three each, and the rows give the median of the
# three runs' figures.
# Usage: windows_frames.sh <zip> <velorin> <source dir>
set -uo pipefail
zip=$(realpath "$1") velorin=$(realpath "$2") source_dir=$(realpath "$3")
work=$(mktemp -d)
show=""
cleanup() {
  [[ -n $show ]] && kill -9 "$show" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
title="the velorin demo by brask^zarv for solvenda '05"
run="$source_dir/tests/windows/wine_run"
end_show="$source_dir/build-win/tests/windows/end_show.exe"

mkdir -p "$work/wine"
unzip -q "$zip" -d "$work/wine"
wine_folder=$(echo "$work"/wine/velorin-*)
cp -r "$source_dir/data" "$work/linux"
printf 'alto 480\nancho 640\nbits 32\npantalla 0\n' >"$work/linux/config.ini"

# one_run KIND N: one run of the program, its figures into $work/KIND-N.txt as
# "first_ms median_ms mean_ms frames".
one_run() {
  local kind=$1 n=$2 hud="$work/hud-$1-$2"
  mkdir -p "$hud"
  local -a hud_env=(GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$hud" GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.001
                    VELORIN_AUDIO=none)
  local started
  started=$(date +%s%N)
  if [[ $kind == wine ]]; then
    (cd "$wine_folder" && exec env "${hud_env[@]}" "$run" velorin.exe) >/dev/null 2>&1 &
  else
    (cd "$work/linux" && exec env "${hud_env[@]}" "$velorin") >/dev/null 2>&1 &
  fi
  show=$!
  local first=""
  for _ in $(seq 6000); do
    if [[ -s $hud/fps ]]; then first=$((($(date +%s%N) - started) / 1000000)); break; fi
    kill -0 "$show" 2>/dev/null || break
    sleep 0.01
  done
  [[ -n $first ]] || { echo "$kind: no frame within a minute" >&2; return 1; }
  # Until 15 s of frames are written, or a minute.
  for _ in $(seq 600); do
    awk '{ t += 1 / $1 } END { exit !(t >= 15) }' "$hud/fps" 2>/dev/null && break
    sleep 0.1
  done
  if [[ $kind == wine ]]; then
    "$run" "$end_show" session "$title" >/dev/null 2>&1
  else
    kill -INT "$show" 2>/dev/null
  fi
  for _ in $(seq 300); do kill -0 "$show" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$show" 2>/dev/null
  wait "$show" 2>/dev/null
  show=""
  awk '$1 > 0 { t += 1 / $1; if (t >= 4 && t < 14) print 1000 / $1 }' "$hud/fps" | sort -g |
    awk -v first="$first" '{ ms[++n] = $1; s += $1 }
      END { if (n == 0) exit 1; printf "%d %.2f %.2f %d\n", first, ms[int((n + 1) / 2)], s / n, n }' >"$work/$kind-$n.txt"
}

for n in 1 2 3; do
  for kind in linux wine; do
    one_run "$kind" "$n" || exit 1
  done
done

# median_of KIND COLUMN: the median over the three runs.
median_of() { cat "$work/$1"-*.txt | awk -v c="$2" '{ print $c }' | sort -g | sed -n 2p; }
row() { printf "%-30s %-30s %s\n" "$1" "$2" "$3"; }
for kind in linux wine; do
  label="Linux build"
  [[ $kind == wine ]] && label="Windows build, Wine"
  row "real program, 640x480" "$label" "$(printf '%s ms to the first frames; frames %s ms median, %s ms mean (each the median of 3 runs; per run: %s)' \
    "$(median_of "$kind" 1)" "$(median_of "$kind" 2)" "$(median_of "$kind" 3)" \
    "$(cat "$work/$kind"-*.txt | awk '{ printf "%s%s/%s/%s ms", (NR > 1 ? ", " : ""), $1, $2, $3 }')")"
done
awk -v lf="$(median_of linux 1)" -v wf="$(median_of wine 1)" -v lm="$(median_of linux 2)" -v wm="$(median_of wine 2)" \
  'BEGIN { printf "%-30s %-30s first frames %.2f x, frame time %.2f x\n", "real program, 640x480", "Wine / Linux", wf / lf, wm / lm }'
