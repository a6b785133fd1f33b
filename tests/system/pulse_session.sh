# Shared by the system tests that need a sound server: a private PulseAudio server with
# one null sink, "heard", and nothing else (no hardware, no other client). Sourced after
# case_work.sh ($work and pids); the caller defines fail, as for x_session.sh.

source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"

have_pulse() { command -v pulseaudio >/dev/null && command -v parec >/dev/null && command -v pactl >/dev/null; }

# pulse_env: the environment that sends every PulseAudio client (the show, the recorder)
# to the private server's socket, whether the server is up yet or not.
pulse_env() {
  mkdir -p "$work/pulse"
  export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse"
  export PULSE_SERVER="unix:$work/pulse/native"
  printf 'autospawn = no\n' > "$work/pulse/client.conf"
  export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
}

# start_pulse_server: the server, on the socket of pulse_env (again, after one has gone);
# its pid in $pulse. With faithful_monitor=yes the sink never rewinds: a sink rewinds what
# it has already mixed when a stream starts on it, and its monitor, which has passed the
# first mix on already, then holds a stretch twice or not at all, so that where a moment
# of the music lies in a recording depends on when the recorder started. Cases that
# compare two recordings' lags need that faithful monitor.
start_pulse_server() {
  local rewinds=""
  [[ ${faithful_monitor:-} == yes ]] && rewinds=" norewinds=1"
  # As root it warns that it is not meant to run so; it runs all the same.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-null-sink sink_name=heard rate=44100$rewinds" \
    -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    >>"$work/pulse.log" 2>&1 &
  pulse=$!
  pids+=("$pulse")
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; fail "PulseAudio did not start"; }
  pactl set-default-sink heard >/dev/null
}

start_pulse() {
  pulse_env
  start_pulse_server
}

# plays_on_server: some client plays on the server now (a stream on its sink).
plays_on_server() { [[ -n $(pactl list short sink-inputs 2>/dev/null) ]]; }

# start_recording NAME RATE: the sink's monitor into $work/NAME.raw at RATE; its pid in
# $recorder, and in $recorded_at the time (date +%s.%N) just before it started. On a
# faithful monitor, recordings started alone on the server just after a program's stream
# has appeared on it hold the same moment at the same distance from their start times,
# to some 30 ms here. Not one started before anything plays (the null sink hands its
# monitor nothing until a stream plays on it); and one started beside another recorder
# was seen 1.3 s off, so the cases that compare recordings run one at a time. The
# recorder asks for 10 ms fragments, so that the sink mixes no further ahead than that.
start_recording() {
  recorded_at=$(date +%s.%N)
  # The recorder must not lose what it records to the load: it runs at the sound server's
  # priority where it may (as root), as a listener's ears would.
  nice -n -11 parec --latency-msec=10 -d heard.monitor --format=s16le --rate="$2" --channels=2 >"$work/$1.raw" 2>/dev/null &
  recorder=$!
  pids+=("$recorder")
}
stop_recording() { # PID
  kill -INT "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
