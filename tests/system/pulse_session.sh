# Shared by the system tests that need a sound server: a private PulseAudio server with
# one null sink, "heard", and nothing else (no hardware, no other client). Sourced; the
# caller defines fail, $work and the array pids, as for x_session.sh.

source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"

have_pulse() { command -v pulseaudio >/dev/null && command -v parec >/dev/null && command -v pactl >/dev/null; }

start_pulse() {
  mkdir -p "$work/pulse"
  export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
  export PULSE_SERVER="unix:$work/pulse/native"
  printf 'autospawn = no\n' > "$work/pulse/client.conf"
  export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
  # As root it warns that it is not meant to run so; it runs all the same.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-null-sink sink_name=heard rate=44100" \
    -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    >"$work/pulse.log" 2>&1 &
  pulse=$!
  pids+=("$pulse")
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; fail "PulseAudio did not start"; }
  pactl set-default-sink heard >/dev/null
}
