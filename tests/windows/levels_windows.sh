#!/usr/bin/env bash
# The level meter of the Windows build against the Linux build's, at the same times: the
# meter's reading every tenth of a second of the music (web_native_levels, built for both:
# the file decoded as playback decodes it, by the ACM codec under Wine and by libmpg123
# here, fed to the level table). The two decoders differ by at most a sample step or two
# (windows.acm_samples), so no reading may differ by more than two steps (800).
# Usage: levels_windows.sh LEVELS_EXE LEVELS MP3 SOURCE_DIR
set -euo pipefail
wine_levels=$1 linux_levels=$2 mp3=$3 source=$4
fail() { echo "FAIL: $*"; exit 1; }

positions=()
for k in $(seq 1 1000); do positions+=($((k * 4410))); done   # 0.1 s to 100 s at 44.1 kHz

linux=$("$linux_levels" "$mp3" "${positions[@]}") || fail "the Linux levels"
wine=$("$source/tests/windows/wine_run" "$wine_levels" "$mp3" "${positions[@]}" | tr -d '\r') || fail "the Windows levels"

paste <(echo "$linux") <(echo "$wine") | awk -v n=${#positions[@]} '
  { d = $1 - $2; if (d < 0) d = -d; if (d > worst) { worst = d; at = NR }
    if ($1 >= 86 * 25600) loud++; if ($1 < 20 * 25600) quiet++ }
  NR % 100 == 0 { printf "%6.1f s  linux %9d  wine %9d\n", NR / 10, $1, $2 }
  END {
    printf "%d readings, largest difference %d (at %.1f s)\n", NR, worst, at / 10
    if (NR != n) { print "FAIL: " NR " readings, not " n; exit 1 }
    if (!loud || !quiet) { print "FAIL: the meter has no loud or no quiet moment to compare"; exit 1 }
    if (worst > 800) { print "FAIL: readings differ by more than two sample steps"; exit 1 }
    print "PASS" }'
