# Sourced by the end-to-end scripts that capture live: a private PulseAudio
# server with one null sink, tvk, whose monitor is the default source, on the
# socket $work/native (PULSE_SERVER names it). Needs $work and fail(); sets
# server to the server's PID, disowned so that the shell says nothing when a
# cleanup kills it.
start_sound_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --disable-shm=yes -L "module-null-sink sink_name=tvk" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    >>"$work/pulseaudio.log" 2>&1 &
  server=$!
  disown "$server"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && { pactl set-default-source tvk.monitor >/dev/null 2>&1; break; }
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
}
