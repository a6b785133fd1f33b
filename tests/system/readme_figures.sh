#!/usr/bin/env bash
# The figures the README gives about the sound, against the constants in the code they
# describe: the PulseAudio output's queue and buffers, SDL's buffers, the sample ring's
# size and how often a lost device is tried again. A figure changed in one place and not
# the other fails here (the README once said half a second where the code kept two).
# Usage: readme_figures.sh SOURCE_DIR
set -uo pipefail
here=$1
readme=$here/README.md
failed=0

# constant FILE NAME: the number a constant of that name is set to in FILE.
constant() { sed -n "s/.*\b$2 = \(std::chrono::milliseconds(\)\?\([0-9]*\).*/\2/p" "$here/$1" | head -n 1; }

# says TEXT: the README holds TEXT, its lines joined (a figure may fall across a line).
says() {
  if ! tr '\n' ' ' <"$readme" | sed 's/  */ /g' | grep -qF -- "$1"; then
    echo "FAIL: the README does not say \"$1\""
    failed=1
  fi
}

# Milliseconds in the README's words.
in_words() {
  case $1 in
  500) echo "half a second" ;;
  1000) echo "one second" ;;
  2000) echo "two seconds" ;;
  *) echo "$1 ms" ;;
  esac
}

queue=$(constant platform/pulse/sound_output_pulse.cpp kQueueMilliseconds)
buffer=$(constant platform/pulse/sound_output_pulse.cpp kBufferMilliseconds)
sdl=$(constant platform/sdl/sound_output_sdl.cpp kBufferFrames)
retry=$(constant sound/sound_core.cpp kRetry)
ring=$(sed -n 's/.*kFrames = uint64_t(1) << \([0-9]*\);.*/\1/p' "$here/sound/sound_tables.h")
for v in queue buffer sdl retry ring; do
  [[ -n ${!v} ]] || { echo "FAIL: no $v constant found in the code"; exit 1; }
done

says "keeps $(in_words "$queue") queued at the server, topping it up $buffer ms at a time"
says "buffers of $(((sdl * 1000 + 22050) / 44100)) ms ($sdl frames at 44.1 kHz)"
ring_frames=$((1 << ring))
says "about $((ring_frames * 4 / 1048576)) MiB of decoded sound ($(((ring_frames + 22050) / 44100)) s)"
case $retry in
500) tries="twice a second" ;;
1000) tries="once a second" ;;
*) tries="every $retry ms" ;;
esac
says "opens the sound again in the background $tries"

((failed == 0)) && echo "PASS: the README's sound figures are the code's"
exit $failed
