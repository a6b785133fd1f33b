#!/bin/sh
# Makes the small audio files of tests/data/audio/ that the sound tests read.
# Needs sox, lame, ffmpeg and openssl; the tests themselves need none of them.
#
#   sh tools/make_audio_fixtures.sh            (from the repository root)
#
# Every output is repeatable: the signal is synthesised by sox without dither, lame and
# ffmpeg (bit-exact mode) are deterministic, and the "random" bytes come from AES-CTR
# over zeros with a fixed key.
set -eu

out="$(dirname "$0")/../tests/data/audio"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Two tones under a 4 Hz tremolo: the 20 ms peak swings between ~10 % and ~80 % of full
# scale many times a second, so readings at nearby positions differ and a level taken
# from the wrong place shows. No fade at the end: the level must stay above 0 up to the
# last frame so that the playing length can be read off where it drops.
tone() { # rate channels seconds wav
    sox -D -n -r "$1" -c "$2" -b 16 "$4" synth "$3" sine 330 sine 495 \
        tremolo 4 90 vol 0.8
}

tone 44100 2 1.2 "$tmp/s44.wav"
tone 44100 1 1.2 "$tmp/m44.wav"
tone 22050 2 1.5 "$tmp/s22.wav"
tone 48000 2 1.0 "$tmp/s48.wav"

# --resample keeps each file at its source rate: at low bit rates lame would otherwise
# pick a lower one by itself, and the rates are what these files are for. No bit rate below
# 56 kbps: its first frame is too small for the LAME tag, and without the tag the
# decoder cannot trim the encoder delay and padding, so the length would come out long.
lame --quiet -b 64 --resample 44.1 "$tmp/s44.wav" "$out/cbr44_stereo.mp3"
lame --quiet -V 6 --resample 44.1 "$tmp/s44.wav" "$out/vbr44_stereo.mp3"
lame --quiet -b 56 -m m --resample 44.1 "$tmp/m44.wav" "$out/cbr44_mono.mp3"
lame --quiet -b 56 --resample 22.05 "$tmp/s22.wav" "$out/cbr22_stereo.mp3"
lame --quiet -b 64 --resample 48 "$tmp/s48.wav" "$out/cbr48_stereo.mp3"

# A small test-pattern JPEG: the cover picture of the tagged file, and on its own a
# file that is not an MP3 at all (it is full of 0xFF bytes that look like frame syncs).
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=48x48:rate=1 -frames:v 1 \
    -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$out/picture.jpg"
lame --quiet -b 64 --resample 44.1 --id3v2-only --tt "Fixture" --ta "velorin tests" \
    --ti "$out/picture.jpg" "$tmp/s44.wav" "$out/id3v2_picture.mp3"

# Files that must not open as streams.
: > "$out/empty.mp3"
head -c 10 "$out/cbr44_stereo.mp3" > "$out/truncated_to_10_bytes.mp3"
printf 'This is a text file with an .mp3 name.\nIt has no MPEG frames in it.\n' \
    > "$out/text.mp3"
head -c 4096 /dev/zero | openssl enc -aes-128-ctr -nosalt \
    -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 \
    > "$out/random_bytes.mp3"

# A file cut in the middle of its frames: it opens and plays what decodes.
size=$(wc -c < "$out/cbr44_stereo.mp3")
head -c $((size / 2)) "$out/cbr44_stereo.mp3" > "$out/truncated_half.mp3"
