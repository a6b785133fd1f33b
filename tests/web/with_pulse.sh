#!/usr/bin/env bash
# Runs a command (a page case) with a sound server of its own: a private PulseAudio server
# with one null sink, "heard", as the browsers' sound output (tests/system/pulse_session.sh),
# its address in PULSE_SERVER for the command and the browsers it starts. The server ends
# with the command, whose status this returns. Skipped (77; in CI a failure) where
# PulseAudio is not installed.
#
# Usage: with_pulse.sh COMMAND [ARGUMENT]...
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../system/case_work.sh"
fail() { echo "FAIL: $*"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/../system/pulse_session.sh"
have_pulse || cannot_run "PulseAudio (pulseaudio, pulseaudio-utils) is not installed"
start_pulse
"$@"
status=$?
exit "$status"
